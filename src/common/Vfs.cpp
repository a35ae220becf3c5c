/*
 * Merges the loose files and pk3 archives of a work folder and a base folder into one index,
 * m_files, searched by normalised key. Sources are added from highest to lowest priority, and
 * emplace keeps the entry already there, so the order of the calls decides which file wins. Each
 * VfsFile carries an index into m_sources and m_archives, which grow in step, with a null archive
 * for a folder. Reads go to the disk file, or lock the archive, get its handle through
 * OpenArchives and fetch the entry by number.
 */
#include "common/Vfs.h"

#include "common/FileIO.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

namespace {

char LowerChar(char c) {
    // Changes ASCII letters only, so keys do not depend on the locale; other bytes pass through as
    // they are.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsPk3(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), LowerChar);
    return ext == ".pk3";
}

// Deflate cannot expand data by more than this factor; an entry claiming more lies about its size.
constexpr uint64_t kMaxDeflateRatio = 1032;

} // namespace

// Makes lookups blind to case and slash style: ".\Textures\Wall.TGA" becomes "textures/wall.tga".
// Names going into m_files and names searched for must both pass through here, or they will not
// meet.
std::string VfsKey(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    for (char c : path)
        key.push_back(c == '\\' ? '/' : LowerChar(c));
    while (key.starts_with("./"))
        key.erase(0, 2);
    while (!key.empty() && key.front() == '/')
        key.erase(0, 1);
    return key;
}

bool IsWritableGameName(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        // With a signed char, bytes from 0x80 up would be negative and be taken for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '"' || c == '{' || c == '}';
    });
}

// An archive is opened while it is indexed and again when read; its handle (one open file) is kept only
// while it is among the most recently read.
struct Vfs::Archive {
    fs::path file;
    zip_t* zip = nullptr; // null while closed
    // Size at indexing time. Acquire compares it on reopening, because the stored entry numbers
    // mean nothing in a replaced file.
    uint64_t fileSize = 0;
    // Value of OpenArchives::clock at the last Acquire; guarded by that struct's mutex, not by
    // this one's.
    uint64_t lastUse = 0;
    std::mutex mutex; // libzip handles are not safe for concurrent reads; guards zip
    ~Archive() { Close(); }
    void Close() {
        // Discarding closes the handle without writing anything back.
        if (zip) zip_discard(zip);
        zip = nullptr;
    }
};

// The archives with an open handle. An archive's mutex is held while it is read, so one being closed
// to make room is taken only when free (try_lock): two readers never wait on each other here.
struct Vfs::OpenArchives {
    // Guards clock, open and each lastUse. It is taken after an archive's own mutex; the opposite
    // order occurs only through try_lock, which cannot block.
    std::mutex mutex;
    uint64_t clock = 0;
    std::vector<Archive*> open;

    // Called with archive.mutex held: opens its handle when closed. False with a message otherwise.
    bool Acquire(Archive& archive, std::string& error) {
        if (!archive.zip) {
            std::error_code ec;
            const uint64_t size = fs::file_size(archive.file, ec);
            int code = 0;
            // On a size mismatch the handle stays null and code stays 0, which the message below
            // tells apart from a failed open.
            if (!ec && size == archive.fileSize)
                archive.zip = zip_open(archive.file.c_str(), ZIP_RDONLY, &code);
            if (!archive.zip) {
                error = "Cannot read " + archive.file.string() + ": " +
                        (ec                         ? ec.message()
                         : size != archive.fileSize ? "it changed since it was opened"
                         : code == ZIP_ER_OPEN      ? std::string(std::strerror(errno))
                                                    : "cannot open it again");
                return false;
            }
        }
        // Taken only after the file is open, so a slow open does not hold up readers of other
        // archives.
        std::lock_guard lock(mutex);
        archive.lastUse = ++clock;
        if (std::find(open.begin(), open.end(), &archive) == open.end()) open.push_back(&archive);
        // Closes as many as needed, since earlier calls may have left the list over the cap while
        // archives were busy.
        while (open.size() > kMaxOpenArchives && CloseOldest(archive)) {
        }
        return true;
    }

    // Called with mutex held. Closes the least recently used archive that nobody is reading; false
    // when none is free.
    bool CloseOldest(const Archive& keep) {
        std::vector<Archive*> byAge = open;
        std::sort(byAge.begin(), byAge.end(),
                  [](const Archive* a, const Archive* b) { return a->lastUse < b->lastUse; });
        for (Archive* candidate : byAge) {
            // The test for keep must come first: this thread already holds its mutex, and try_lock
            // on a std::mutex one owns is undefined.
            if (candidate == &keep || !candidate->mutex.try_lock()) continue;
            candidate->Close();
            candidate->mutex.unlock();
            open.erase(std::find(open.begin(), open.end(), candidate));
            return true;
        }
        return false; // every other one is being read: over the cap until they are done
    }
};

// The special members are defined here because Archive and OpenArchives are incomplete types in
// the header, and unique_ptr needs the full type to destroy them.
Vfs::Vfs() : m_open(std::make_unique<OpenArchives>()) {}
Vfs::~Vfs() = default;
Vfs::Vfs(Vfs&&) noexcept = default;
Vfs& Vfs::operator=(Vfs&&) noexcept = default;

void Vfs::Clear() {
    m_files.clear();
    // The open list holds plain pointers to the archives, so it is emptied before they are
    // destroyed. m_open is null in a Vfs that has been moved from. No lock is taken here, so no
    // read may be running.
    if (m_open) m_open->open.clear();
    m_archives.clear();
    m_sources.clear();
    m_archiveEntries = 0;
}

bool Vfs::Empty() const {
    return m_files.empty();
}

void Vfs::AddGameFolder(const fs::path& folder, const std::string& label,
                        std::vector<std::string>& warnings) {
    std::error_code ec;
    // A missing folder is passed over without a warning.
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    const int source = int(m_sources.size());
    m_sources.push_back({folder, label, false});
    // Keeps m_archives in step with m_sources, so one source number serves both.
    m_archives.push_back(nullptr);
    // Loose files go in before the archives and therefore win over them.
    AddLoose(folder, source, warnings);

    std::vector<fs::path> archives;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (IsPk3(it->path()) && it->is_regular_file(typeError)) archives.push_back(it->path());
    }
    // The engine loads archives in name order and a later one overrides an earlier one.
    std::sort(archives.begin(), archives.end(), [](const fs::path& a, const fs::path& b) {
        // Descending, because the first insertion wins: of pak0.pk3 and pak1.pk3, pak1 is added
        // first and keeps the names they share.
        return a.filename().string() > b.filename().string();
    });
    for (const auto& archive : archives)
        AddArchive(archive, label + "/" + archive.filename().string(), warnings);
}

void Vfs::AddLoose(const fs::path& folder, int source, std::vector<std::string>& warnings) {
    std::error_code ec;
    size_t count = 0;
    // Directory links are not followed, so a link back up cannot loop.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const fs::path relative = it->path().lexically_relative(folder);
        // Archives at the top level are indexed by AddGameFolder; a pk3 deeper down is listed as
        // an ordinary file.
        if (it.depth() == 0 && IsPk3(relative)) continue;
        // Counted before the name check, so files left out for their names use up the limit too.
        if (++count > kMaxLooseFiles) {
            warnings.push_back("Too many files in " + folder.string() + ": only the first " +
                               std::to_string(kMaxLooseFiles) + " are used");
            return;
        }
        const std::string spelled = relative.generic_string();
        if (!IsWritableGameName(spelled)) continue;
        // Entry -1 goes with a loose file, which has no number inside an archive.
        VfsFile file{spelled, uint64_t(it->file_size(typeError)), source, -1};
        // A file whose size cannot be read stays listed, with size 0.
        if (typeError) file.size = 0;
        m_files.emplace(VfsKey(spelled), std::move(file));
    }
}

void Vfs::AddArchive(const fs::path& file, const std::string& label, std::vector<std::string>& warnings) {
    auto archive = std::make_unique<Archive>();
    archive->file = file;
    std::error_code ec;
    archive->fileSize = fs::file_size(file, ec);
    int code = 0;
    // code stays 0 when the size could not be read, which leaves the general reason below in
    // place.
    archive->zip = ec ? nullptr : zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!archive->zip) {
        std::string reason = "cannot read it";
        if (code != 0) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            // The text is copied into reason before zip_error_fini releases it.
            reason = zip_error_strerror(&error);
            zip_error_fini(&error);
        }
        warnings.push_back("Archive " + file.string() + " left out: " + reason);
        return;
    }
    const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
    // From here on an early return destroys the local Archive, which closes its handle, and no
    // source has been registered yet.
    if (count < 0 || uint64_t(count) > kMaxArchiveEntries) {
        warnings.push_back("Archive " + file.string() + " left out: it claims " + std::to_string(count) +
                           " entries");
        return;
    }
    // The budget is shared by all archives since the last Clear. An archive that would pass it is
    // left out whole, not cut short.
    if (m_archiveEntries + uint64_t(count) > m_entryBudget) {
        warnings.push_back("Archive " + file.string() + " left out: its " + std::to_string(count) +
                           " entries would pass the limit of " + std::to_string(m_entryBudget) +
                           " archive entries in all");
        return;
    }
    // Adds the claimed count, so folder entries and skipped names use up budget as well.
    m_archiveEntries += uint64_t(count);
    // The number the archive will get; it holds because nothing is added to m_sources before the
    // push below.
    const int source = int(m_sources.size());
    std::vector<std::pair<std::string, VfsFile>> entries;
    size_t unwritable = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The valid bits tell which fields libzip filled in; an entry without a name or size is
        // skipped.
        if (zip_stat_index(archive->zip, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE) || !st.name)
            continue;
        std::string name = st.name;
        // Done before the folder test, so a name ending in a backslash is recognised as a folder
        // too.
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.empty() || name.back() == '/') continue; // a folder entry
        if (!IsWritableGameName(name)) {
            ++unwritable;
            continue;
        }
        std::string key = VfsKey(name);
        if (key.empty()) continue;
        // i is kept as the entry number, by which Read finds the data later without a search by
        // name.
        entries.emplace_back(std::move(key), VfsFile{name, uint64_t(st.size), source, i});
    }
    if (unwritable > 0)
        warnings.push_back("Archive " + file.string() + ": " + std::to_string(unwritable) +
                           " entries left out, their names hold a quote, a brace or a control character");
    // Indexed: the handle is given back and taken again when an entry is read.
    archive->Close();
    m_sources.push_back({file, label, true});
    m_archives.push_back(std::move(archive));
    // When two names in one archive give the same key, the first entry stays.
    for (auto& [key, entry] : entries)
        m_files.emplace(std::move(key), std::move(entry));
}

void Vfs::OpenGame(const fs::path& workFolder, const fs::path& baseSetting,
                   std::vector<std::string>& warnings) {
    Clear();
    // The work folder comes first, so its files and archives hide those of the base folder.
    AddGameFolder(workFolder, "work", warnings);
    const fs::path base = FindBaseFolder(workFolder, baseSetting);
    if (!base.empty()) AddGameFolder(base, "base", warnings);
}

// The result points into m_files and is good only until Clear or OpenGame; null when the key is
// unknown.
const VfsFile* Vfs::Find(std::string_view path) const {
    const auto it = m_files.find(VfsKey(path));
    return it == m_files.end() ? nullptr : &it->second;
}

fs::path Vfs::LoosePath(const VfsFile& file) const {
    const VfsSource& source = m_sources.at(size_t(file.source));
    // An archive entry has no path of its own on disk and gives an empty one.
    return source.archive ? fs::path() : source.path / fs::path(file.path);
}

bool Vfs::Read(std::string_view path, std::vector<uint8_t>& bytes, std::string& error,
               uint64_t maxBytes) const {
    const VfsFile* file = Find(path);
    if (!file) {
        error = "File not found: " + std::string(path);
        return false;
    }
    return Read(*file, bytes, error, maxBytes);
}

bool Vfs::Read(const VfsFile& file, std::vector<uint8_t>& bytes, std::string& error,
               uint64_t maxBytes) const {
    const VfsSource& source = m_sources.at(size_t(file.source));
    if (!source.archive) return ReadFileBytes(LoosePath(file), bytes, error, maxBytes);

    const std::string where = file.path + " in " + source.path.string();
    // Refused by the indexed size, before the archive is locked or opened.
    if (file.size > maxBytes) {
        error = "File too large: " + where + " (" + std::to_string(file.size) + " bytes)";
        return false;
    }
    Archive& archive = *m_archives.at(size_t(file.source));
    // Held until the return, so CloseOldest in another thread cannot close the handle during the
    // read.
    std::lock_guard lock(archive.mutex);
    if (!m_open->Acquire(archive, error)) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    // Asked again because the index keeps only the unpacked size.
    if (zip_stat_index(archive.zip, zip_uint64_t(file.entry), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_COMP_SIZE)) {
        error = "Cannot read " + where + ": " + zip_strerror(archive.zip);
        return false;
    }
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    // The stated size is tested before memory is reserved for it. Stored data must have equal
    // sizes, and 10 compressed bytes may claim at most 10 * 1032 + 64 = 10384. Testing comp_size
    // against the file first also bounds the product.
    if (st.comp_size > archive.fileSize || (stored && file.size != st.comp_size) ||
        file.size > st.comp_size * kMaxDeflateRatio + 64) {
        error = "Damaged archive entry: " + where + " states a size the archive cannot hold";
        return false;
    }
    zip_file_t* entry = zip_fopen_index(archive.zip, zip_uint64_t(file.entry), 0);
    if (!entry) {
        error = "Cannot read " + where + ": " + zip_strerror(archive.zip);
        return false;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(file.size);
    } catch (const std::bad_alloc&) {
        zip_fclose(entry);
        error = "Cannot read " + where + ": not enough memory";
        return false;
    }
    uint64_t got = 0;
    bool failed = false;
    // zip_fread may deliver less than asked for; 0 means the data ended early and a negative value
    // is an error.
    while (got < data.size()) {
        const zip_int64_t n = zip_fread(entry, data.data() + got, data.size() - got);
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        got += uint64_t(n);
    }
    // One byte more must not exist: an entry longer than it says is as damaged as a shorter one.
    uint8_t extra = 0;
    // This read also brings libzip to the end of the entry, where it compares the checksum, so a
    // failure counts here as well as an extra byte.
    const bool longer = !failed && got == data.size() && zip_fread(entry, &extra, 1) != 0;
    // Fetched before zip_fclose, which frees the entry and its error text.
    std::string reason = failed ? zip_file_strerror(entry) : "";
    if (zip_fclose(entry) != 0 && reason.empty()) reason = "checksum mismatch";
    if (failed || longer || got != data.size() || !reason.empty()) {
        error = "Damaged archive entry: " + where +
                (reason.empty() ? " is not the size it states" : ": " + reason);
        return false;
    }
    // The caller's bytes are replaced only after every check has passed.
    bytes = std::move(data);
    return true;
}

// Gives the first maxBytes of a larger archive entry without unpacking the rest. A loose file
// comes back whole, so the caller may get more than maxBytes, and a small entry gives fewer.
bool Vfs::ReadHead(const VfsFile& file, size_t maxBytes, std::vector<uint8_t>& bytes,
                   std::string& error) const {
    const VfsSource& source = m_sources.at(size_t(file.source));
    // Loose files are cheap to read whole, and that read keeps its regular-file and size checks.
    if (!source.archive || file.size <= maxBytes) return Read(file, bytes, error);

    const std::string where = file.path + " in " + source.path.string();
    Archive& archive = *m_archives.at(size_t(file.source));
    std::lock_guard lock(archive.mutex);
    if (!m_open->Acquire(archive, error)) return false;
    zip_file_t* entry = zip_fopen_index(archive.zip, zip_uint64_t(file.entry), 0);
    if (!entry) {
        error = "Cannot read " + where + ": " + zip_strerror(archive.zip);
        return false;
    }
    // The entry is larger than maxBytes here, so the buffer has to fill completely. Its size comes
    // from the caller and not from the archive, so the ratio test of Read is not needed.
    std::vector<uint8_t> data(maxBytes);
    size_t got = 0;
    while (got < data.size()) {
        const zip_int64_t n = zip_fread(entry, data.data() + got, data.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    zip_fclose(entry); // a checksum covers the whole entry: nothing to learn from it here
    if (got != data.size()) {
        error = "Damaged archive entry: " + where + " is not the size it states";
        return false;
    }
    bytes = std::move(data);
    return true;
}

std::vector<const VfsFile*> Vfs::List(std::string_view folder, bool recursive) const {
    std::string prefix = VfsKey(folder);
    // The closing slash keeps "maps" from matching "mapsold/a.bsp". An empty folder leaves the
    // prefix empty, which matches every key.
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    std::vector<const VfsFile*> files;
    // Keys are sorted, so those with the prefix form one run starting at lower_bound.
    for (auto it = m_files.lower_bound(prefix); it != m_files.end() && it->first.starts_with(prefix); ++it) {
        // A further slash after the prefix means the file lies in a subfolder.
        if (!recursive && it->first.find('/', prefix.size()) != std::string::npos) continue;
        files.push_back(&it->second);
    }
    return files;
}

// Derives the direct subfolders from file keys, so a folder without indexed files does not appear:
// "models/players/a.md3" under "models" yields "players".
std::vector<std::string> Vfs::Folders(std::string_view folder) const {
    std::string prefix = VfsKey(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    std::vector<std::string> folders;
    std::string lastKey;
    for (auto it = m_files.lower_bound(prefix); it != m_files.end() && it->first.starts_with(prefix); ++it) {
        const size_t slash = it->first.find('/', prefix.size());
        if (slash == std::string::npos) continue;
        std::string key = it->first.substr(prefix.size(), slash - prefix.size());
        if (key == lastKey) continue;
        // Keys of one folder sort together, so a change of key is a new folder.
        lastKey = key;
        // Cut from the spelled path to keep its upper and lower case; the first file in key order
        // decides the spelling.
        folders.push_back(it->second.path.substr(prefix.size(), slash - prefix.size()));
    }
    return folders;
}

fs::path Vfs::FindBaseFolder(const fs::path& workFolder, const fs::path& baseSetting) {
    std::error_code ec;
    // A valid setting wins over the search beside the work folder.
    if (!baseSetting.empty() && fs::is_directory(baseSetting, ec)) return baseSetting;
    if (workFolder.empty()) return {};
    fs::path work = workFolder;
    // "games/mymod/" has an empty last part. Without this step its parent would be mymod itself
    // and the search would look inside it.
    if (!work.has_filename()) work = work.parent_path();
    const fs::path root = work.parent_path();
    for (const char* name : {"baseq3", "baseoa"}) {
        const fs::path found = FindFileNoCase(root / name);
        if (found.empty() || !fs::is_directory(found, ec)) continue;
        // When the work folder is itself the base folder, an empty path keeps OpenGame from adding
        // it twice.
        if (fs::equivalent(found, work, ec)) return {};
        return found;
    }
    return {};
}

} // namespace moraine
