// Whole-file helpers shared by every reader and writer. Writes go to a temporary file in the target's
// folder and are renamed over the target only when every byte is on disk, so a failed write never leaves
// a half-written file behind; every failure comes back as a message.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

// Empty on success, otherwise a message naming the file and the reason.
using WriteError = std::string;

// Every writer below replaces the file a link names, never the link, and gives the new file the old
// one's permission bits (0644 for a new file).

// The file a write to path replaces: path itself, or the end of its chain of links (a relative link is
// taken from its own folder). Empty with a message for a link to nothing or a loop of links.
std::filesystem::path ResolveWriteTarget(const std::filesystem::path& path, std::string& error);

// Whether a file name is one of the hidden temporaries these writers make beside a target.
bool IsOwnTemporaryName(std::string_view name);
// Removes from folder the temporaries a killed session left (recognised by name, not changed for minAge,
// so a write in progress elsewhere is left alone). Returns how many went. Writers call it before they
// write beside them.
int RemoveStaleTemporaries(const std::filesystem::path& folder,
                           std::chrono::seconds minAge = std::chrono::hours(1));

WriteError WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);
WriteError WriteFileAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The same for content produced piece by piece, so that large files need no buffer of their whole size:
// produce calls write as often as it likes; a failed write (write returns false) or produce returning
// false leaves the target as it was.
using ByteSink = std::function<bool(std::string_view bytes)>;
WriteError WriteFileAtomic(const std::filesystem::path& path,
                           const std::function<bool(const ByteSink& write)>& produce);

// Several files replaced as one (an export's map, script and image): each is first written to a
// temporary file beside its target, and the targets are replaced only once every one is written. Until
// Commit, or when it fails, every target and folder stays as it was; the destructor removes what is left.
class FileGroup {
public:
    FileGroup() = default;
    ~FileGroup();
    FileGroup(const FileGroup&) = delete;
    FileGroup& operator=(const FileGroup&) = delete;

    // Reserves the temporary file for target (making the folders it needs) and returns the path to write
    // the content to; it keeps the target's extension, since image writers choose the format by it.
    // Empty with a message naming the target when it cannot be written there.
    std::filesystem::path Add(const std::filesystem::path& target, std::string& error);
    // Renames every temporary file over its target. A rename that fails puts back the targets already
    // replaced (from hard-linked copies where the file system allows them) and returns the message.
    WriteError Commit();

private:
    struct Entry {
        std::filesystem::path target, temp, backup;
        bool existed = false;
    };
    void Discard();
    std::vector<Entry> m_entries;
    std::vector<std::filesystem::path> m_madeFolders; // outermost first
};

// Why target cannot be written before anything is tried: a folder in its place, a missing folder (when
// the folder may not be made) or a file where a folder should be. Empty when nothing stands in the way.
std::string CheckWriteTarget(const std::filesystem::path& target, bool mayMakeFolder);

// Asks for huge pages for a large buffer about to be filled (a whole file or grid array), where the system
// grants them on request: some thousands of page faults fewer for a 40 MB project. Small buffers are left.
void AdviseHugePages(const void* data, size_t bytes);

// Opens a file for reading only when it is a regular file: a FIFO would block every read, a device
// (/dev/zero) never ends. Null with a message otherwise; the caller closes the stream.
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& error);

// Reads a whole file, refusing files larger than maxBytes. False with a message on failure.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t maxBytes = uint64_t(1) << 31);

// True when the file exists and starts with the Moraine project magic ("MORAINE" and a NUL).
bool IsProjectFile(const std::filesystem::path& path);
// Exports write images, maps and scripts: none of them may replace a project. Empty when path may be
// written, otherwise the message refusing it.
std::string RefuseProjectOverwrite(const std::filesystem::path& path);

// Finds a file the way Quake III engines do on Linux: each path component is matched without regard
// to case when the exact name does not exist. Returns the existing path, or an empty path.
std::filesystem::path FindFileNoCase(const std::filesystem::path& path);

} // namespace moraine
