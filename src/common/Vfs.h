// The game's files as the engine and q3map2 see them: the loose files and the .pk3 archives of the work
// mod folder, then those of the base game folder beside it. Within a folder loose files come before
// archives and a later archive name wins over an earlier one; the first folder added wins over the next.
// Lookup ignores case in every path component; the lower-cased path with '/' is a file's identity.
// Everything is read lazily: opening indexes names and sizes only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

struct VfsFile {
    std::string path;   // as spelled in its source, '/' separated, relative to the game folder
    uint64_t size = 0;  // uncompressed size as the source states it
    int source = -1;    // index into Vfs::sources()
    int64_t entry = -1; // archive entry index; -1 for a loose file
};

struct VfsSource {
    std::filesystem::path path; // the game folder, or the archive file
    std::string label;          // "work", "base", "work/pak0.pk3", ...
    bool archive = false;
};

// The identity of a game path: lower case, '/' separated, no leading "./" or '/'.
std::string VfsKey(std::string_view path);

// Whether a game path can be written into a map's quoted value or a shader script as it is: it holds no
// '"', '{', '}' or control character (CR and LF among them), any of which would end the value or the
// block around it and let the name add text of its own.
bool IsWritableGameName(std::string_view name);

class Vfs {
public:
    // The largest file read out of the game data at once; real textures and models are far smaller.
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;
    // An archive with more entries than this is refused (the largest game archives hold a few thousand).
    static constexpr uint64_t kMaxArchiveEntries = 250'000;
    // Archive entries indexed over all archives at most: a folder of many large archives is cut short
    // with a message rather than filling the memory with names.
    static constexpr uint64_t kMaxTotalEntries = 1'000'000;
    // Archives held open at once: the rest are opened again when read, so a folder of thousands of
    // archives keeps within the process's limit of open files.
    static constexpr size_t kMaxOpenArchives = 16;
    // Loose files indexed per folder at most, so a mistaken folder (a home folder) cannot hang us.
    static constexpr size_t kMaxLooseFiles = 500'000;

    Vfs();
    ~Vfs();
    Vfs(Vfs&&) noexcept;
    Vfs& operator=(Vfs&&) noexcept;
    Vfs(const Vfs&) = delete;
    Vfs& operator=(const Vfs&) = delete;

    // Adds a game folder below those added before: its loose files, then its .pk3 archives in reverse
    // name order. Broken archives are left out with a message in warnings; the rest goes on.
    void AddGameFolder(const std::filesystem::path& folder, const std::string& label,
                       std::vector<std::string>& warnings);
    // The work folder and the base game folder beside it (see FindBaseFolder).
    void OpenGame(const std::filesystem::path& workFolder, const std::filesystem::path& baseSetting,
                  std::vector<std::string>& warnings);
    void Clear();
    bool Empty() const;
    // The archive entries indexed over all archives at most (kMaxTotalEntries unless set lower); an
    // archive that would pass it is left out with a message.
    void SetEntryBudget(uint64_t entries) { m_entryBudget = entries; }

    // The file at a game path ('/' or '\\', any case), or null.
    const VfsFile* Find(std::string_view path) const;
    // Reads a whole file; refuses files larger than maxBytes and archive entries whose stated size the
    // archive cannot hold or that do not read back as stated. Safe to call from several threads.
    bool Read(const VfsFile& file, std::vector<uint8_t>& bytes, std::string& error,
              uint64_t maxBytes = kMaxFileBytes) const;
    bool Read(std::string_view path, std::vector<uint8_t>& bytes, std::string& error,
              uint64_t maxBytes = kMaxFileBytes) const;
    // At most the first maxBytes of a file, for headers: an image's size without inflating it whole.
    // Nothing beyond those bytes is checked (the whole read still is). Safe from several threads.
    bool ReadHead(const VfsFile& file, size_t maxBytes, std::vector<uint8_t>& bytes,
                  std::string& error) const;

    // The files in a folder (recursive: also below it), ordered by identity.
    std::vector<const VfsFile*> List(std::string_view folder, bool recursive) const;
    // The folders directly below a folder, as first spelled, ordered by identity.
    std::vector<std::string> Folders(std::string_view folder) const;

    const std::vector<VfsSource>& sources() const { return m_sources; }
    // Where a file comes from, for listings: its source's label.
    const std::string& Origin(const VfsFile& file) const { return m_sources.at(size_t(file.source)).label; }
    // The file on disk for a loose file; empty for an archive entry.
    std::filesystem::path LoosePath(const VfsFile& file) const;

    // The base game folder for a work mod folder: the setting when it names a folder; otherwise the
    // sibling "baseq3", then "baseoa" (found without regard to case); empty when there is none or the
    // work folder is that folder itself.
    static std::filesystem::path FindBaseFolder(const std::filesystem::path& workFolder,
                                                const std::filesystem::path& baseSetting);

private:
    struct Archive;
    struct OpenArchives;
    void AddLoose(const std::filesystem::path& folder, int source, std::vector<std::string>& warnings);
    void AddArchive(const std::filesystem::path& file, const std::string& label,
                    std::vector<std::string>& warnings);

    std::vector<VfsSource> m_sources;
    // One per source; null for loose folders.
    std::vector<std::unique_ptr<Archive>> m_archives;
    std::map<std::string, VfsFile> m_files; // by identity
    uint64_t m_archiveEntries = 0;          // indexed so far, against m_entryBudget
    uint64_t m_entryBudget = kMaxTotalEntries;
    std::unique_ptr<OpenArchives> m_open;
};

} // namespace moraine
