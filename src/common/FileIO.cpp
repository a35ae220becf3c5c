/*
 * Reads whole files and replaces files on disk by writing a hidden temporary beside the target and
 * renaming it over the target. A single write goes through the WriteFileAtomic that takes a
 * producer; the other two overloads only wrap their bytes for it. FileGroup works in steps: Add
 * reserves a temporary for each target, the caller fills it, and Commit renames them together.
 * Both ways first follow links with ResolveWriteTarget and clear old temporaries, which are known
 * by name alone, so the naming here and IsOwnTemporaryName must change together.
 */
#include "common/FileIO.h"

#include "common/TextBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moraine {

namespace fs = std::filesystem;

namespace {

std::string Reason(int err) {
    return std::strerror(err);
}

// The permission bits a replacement takes: the old file's, so a private file stays private.
mode_t ModeFor(const fs::path& target, mode_t fallback) {
    // stat follows links; anything but a regular file gets the fallback.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    return fallback;
}

} // namespace

// Follows one link per turn. symlink_status looks at the link itself, so a path that is no link
// comes back at once, even when no such file exists yet. An empty path comes back empty without a
// message, and WriteFileAtomic then supplies its own.
fs::path ResolveWriteTarget(const fs::path& path, std::string& error) {
    fs::path current = path;
    // As many links as the system itself follows before it gives up (ELOOP).
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        const fs::path to = fs::read_symlink(current, ec);
        if (ec) {
            error = "Cannot write " + path.string() + ": " + ec.message();
            return {};
        }
        // With maps/a.map linking to ../b.map the next path is maps/../b.map; taken from the
        // working folder it would name another file.
        current = to.is_absolute() ? to : current.parent_path() / to;
        if (!fs::exists(fs::symlink_status(current, ec))) {
            error = "Cannot write " + path.string() + ": it is a link to " + current.string() +
                    ", which does not exist";
            return {};
        }
    }
    error = "Cannot write " + path.string() + ": too many links";
    return {};
}

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllAlnum(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

} // namespace

// Accepts two shapes. ".base.map.tmp48213" fits the first: a name, the last ".tmp" and one to six
// digits, as the writer draws a number below 1000000. ".base.aB3xY9.map" fits the second. An
// output with a new extension needs an entry in the list, or its leftovers are not recognised.
bool IsOwnTemporaryName(std::string_view name) {
    if (name.size() < 3 || name[0] != '.') return false;
    // WriteFileAtomic: ".<name>.tmp<digits>".
    if (const size_t tmp = name.rfind(".tmp"); tmp != std::string_view::npos && tmp > 1 &&
                                               AllDigits(name.substr(tmp + 4)) && name.size() - tmp - 4 <= 6)
        return true;
    // FileGroup: ".<stem>.<six letters or digits><extension of an output>", and ".old" backups.
    const size_t dot = name.rfind('.');
    // In ".a.Xy12Zq.map" the last dot is at 9, so the inner dot is looked for at 2 and the six
    // characters start at 3.
    if (dot == std::string_view::npos || dot < 8) return false;
    const std::string ext = LowerAscii(std::string(name.substr(dot + 1)));
    static const char* const kOutputs[] = {"map", "shader", "txt", "pcx", "tga", "old", "mrn",
                                           "jpg", "png",    "bmp", "ini", "log", "bsp"};
    if (std::none_of(std::begin(kOutputs), std::end(kOutputs), [&ext](const char* e) { return ext == e; }))
        return false;
    return name[dot - 7] == '.' && AllAlnum(name.substr(dot - 6, 6));
}

int RemoveStaleTemporaries(const fs::path& folder, std::chrono::seconds minAge) {
    std::error_code ec;
    int removed = 0;
    const auto now = fs::file_time_type::clock::now();
    // ec belongs to the walk and fileError to one entry, so an unreadable file is skipped, while a
    // folder that cannot be opened ends the loop without an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // is_regular_file follows links, so links need the second test to be left alone.
        if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
        if (!IsOwnTemporaryName(it->path().filename().string())) continue;
        const auto written = it->last_write_time(fileError);
        if (fileError || now - written < minAge) continue; // possibly another session's write in progress
        if (fs::remove(it->path(), fileError)) ++removed;
    }
    return removed;
}

// The rename is the last step, so a failure before it leaves the target untouched. The temporary
// lies in the target's own folder to keep the rename within one file system.
WriteError WriteFileAtomic(const fs::path& requested, const std::function<bool(const ByteSink&)>& produce) {
    // Through a link the file it names is replaced, and the link stays.
    std::string linkError;
    const fs::path path = ResolveWriteTarget(requested, linkError);
    if (path.empty()) return linkError.empty() ? "No file name given" : linkError;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    RemoveStaleTemporaries(folder);
    std::random_device rd;
    // Built step by step: GCC 12 warns falsely (-Wrestrict) on the one-expression form once inlined.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    name += std::to_string(rd() % 1000000);
    fs::path temp = folder / name;
    // O_EXCL turns a name that is already taken into an error instead of writing into that file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "Cannot write " + path.string() + ": " + Reason(errno);
    int writeError = 0;
    // write may take fewer bytes than given, so the loop moves on by what was taken and retries an
    // interrupted call. The first real error stays in writeError and makes every later call return
    // false.
    const ByteSink sink = [&](std::string_view bytes) {
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0 && writeError == 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno != EINTR) writeError = errno;
                continue;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return writeError == 0;
    };
    const bool produced = produce(sink);
    // writeError is tested as well, so a producer that ignores a false return still cannot get a
    // cut file renamed into place.
    if (writeError != 0 || !produced) {
        ::close(fd);
        ::unlink(temp.c_str());
        return "Cannot write " + path.string() + ": " +
               (writeError != 0 ? Reason(writeError) : std::string("the content could not be produced"));
    }
    // fchmod sets the exact bits, which the umask may have trimmed at open. fsync has to come
    // before the rename, or a crash could leave the target's name on content that never reached
    // the disk.
    if (::fchmod(fd, ModeFor(path, 0644)) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return "Cannot write " + path.string() + ": " + Reason(err);
    }
    // rename swaps the name in one step, so a reader finds the old file or the new one and nothing
    // between.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return "Cannot write " + path.string() + ": " + Reason(err);
    }
    return {};
}

WriteError WriteFileAtomic(const fs::path& path, std::string_view bytes) {
    return WriteFileAtomic(path, [bytes](const ByteSink& write) { return write(bytes); });
}

WriteError WriteFileAtomic(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::FILE* OpenRegularFile(const fs::path& path, std::string& error) {
    // Non-blocking, so that opening a FIFO with no writer does not wait; reads of a regular file are
    // not affected by the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open " + path.string() + ": " + Reason(errno);
        return nullptr;
    }
    struct stat info {};
    // The open descriptor is examined rather than the path again, so what is checked is what will
    // be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "Cannot open " + path.string() + ": not a regular file";
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        error = "Cannot open " + path.string() + ": " + Reason(errno);
        ::close(fd);
    }
    return f;
}

// bytes is assigned at the very end, so a failure leaves the caller's vector as it was.
bool ReadFileBytes(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(OpenRegularFile(path, error), &std::fclose);
    if (!f) return false;
    std::vector<uint8_t> data;
    try {
        // The reported size is only a hint, but reserving it spares the regrowth copies of a large file.
        std::error_code ec;
        const auto hint = fs::file_size(path, ec);
        if (!ec && hint > 0) data.reserve(static_cast<size_t>(std::min<uint64_t>(hint, maxBytes)));
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
            // The limit is held against the bytes really read, as a file may grow or report no
            // size.
            if (data.size() + n > maxBytes) {
                error = "File too large: " + path.string();
                return false;
            }
            data.insert(data.end(), buffer, buffer + n);
        }
    } catch (const std::bad_alloc&) {
        error = "Cannot read " + path.string() + ": not enough memory";
        return false;
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    if (std::ferror(f.get()) != 0) {
        error = "Cannot read " + path.string();
        return false;
    }
    bytes = std::move(data);
    return true;
}

namespace {

// The folder a target's relative path lives in.
fs::path FolderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// A fresh hidden name beside target ending in suffix; mkstemps creates the file, so no two are alike.
fs::path MakeTempBeside(const fs::path& target, const std::string& suffix, int& err) {
    // For maps/base.map and ".map" the pattern is maps/.base.XXXXXX.map; mkstemps fills in the six
    // X in place and finds them by the suffix length.
    std::string pattern = (FolderOf(target) / ("." + target.stem().string() + ".XXXXXX" + suffix)).string();
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        err = errno;
        return {};
    }
    ::close(fd);
    return pattern;
}

} // namespace

// Changes nothing on disk. With mayMakeFolder set and only a existing, a/b/c/x.map is walked up
// from a/b/c to a, which must then be a folder.
std::string CheckWriteTarget(const fs::path& target, bool mayMakeFolder) {
    std::error_code ec;
    if (fs::is_directory(target, ec)) return "Cannot write " + target.string() + ": it is a folder";
    fs::path folder = FolderOf(target);
    if (fs::is_directory(folder, ec)) return {};
    if (!mayMakeFolder && !fs::exists(folder, ec))
        return "Cannot write " + target.string() + ": the folder " + folder.string() + " does not exist";
    // The nearest part of the path that exists must be a folder for the rest to be made in it.
    while (!fs::exists(folder, ec) && folder.has_relative_path() && folder != folder.parent_path())
        folder = folder.parent_path();
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        return "Cannot write " + target.string() + ": " + folder.string() + " is not a folder";
    return {};
}

FileGroup::~FileGroup() {
    Discard();
}

// An empty temp or backup marks a file already renamed away or never made. Both lists are cleared,
// so a second call, as from the destructor after Commit, does nothing.
void FileGroup::Discard() {
    for (const Entry& entry : m_entries) {
        if (!entry.temp.empty()) ::unlink(entry.temp.c_str());
        if (!entry.backup.empty()) ::unlink(entry.backup.c_str());
    }
    m_entries.clear();
    // Innermost first; a folder that is not empty (someone else wrote into it) stays.
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it)
        ::rmdir(it->c_str());
    m_madeFolders.clear();
}

// The returned path already exists as an empty file, which the caller fills before Commit. Folders
// made before a failure stay recorded, so Discard can still remove them.
fs::path FileGroup::Add(const fs::path& requested, std::string& error) {
    error = CheckWriteTarget(requested, true);
    if (!error.empty()) return {};
    // Through a link the file it names is replaced, and the link stays.
    const fs::path target = ResolveWriteTarget(requested, error);
    if (target.empty()) return {};
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path folder = FolderOf(target);
         !fs::exists(folder, ec) && folder.has_relative_path() && folder != folder.parent_path();
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
            error = "Cannot create folder " + it->string() + ": " + Reason(errno);
            return {};
        }
        m_madeFolders.push_back(*it);
    }
    RemoveStaleTemporaries(FolderOf(target));
    int err = 0;
    fs::path temp = MakeTempBeside(target, target.extension().string(), err);
    if (temp.empty()) {
        error = "Cannot write " + target.string() + ": " + Reason(err);
        return {};
    }
    m_entries.push_back({target, temp, {}});
    return temp;
}

WriteError FileGroup::Commit() {
    // A hard link keeps each old target under a second name until every rename has succeeded.
    std::error_code ec;
    for (Entry& entry : m_entries) {
        ::chmod(entry.temp.c_str(), ModeFor(entry.target, 0644));
        // Noted before any rename, because undoing differs: a target that was new is deleted, an
        // old one is restored from its backup.
        entry.existed = fs::exists(entry.target, ec);
        if (!fs::is_regular_file(entry.target, ec)) continue;
        int err = 0;
        // The temporary serves only to find a free name; link refuses a name that exists, so the
        // file is removed first. A backup that cannot be made does not stop the commit.
        fs::path backup = MakeTempBeside(entry.target, ".old", err);
        if (backup.empty()) continue;
        ::unlink(backup.c_str());
        if (::link(entry.target.c_str(), backup.c_str()) == 0) entry.backup = backup;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (std::rename(m_entries[i].temp.c_str(), m_entries[i].target.c_str()) == 0) {
            m_entries[i].temp.clear();
            continue;
        }
        const WriteError failure = "Cannot write " + m_entries[i].target.string() + ": " + Reason(errno);
        // Counts down from the entry before the failed one: with i at 2 it visits 1 and 0, with i
        // at 0 nothing.
        for (size_t j = i; j-- > 0;) {
            Entry& done = m_entries[j];
            if (!done.backup.empty() && std::rename(done.backup.c_str(), done.target.c_str()) == 0)
                done.backup.clear();
            else if (!done.existed)
                ::unlink(done.target.c_str());
        }
        Discard();
        return failure;
    }
    for (Entry& entry : m_entries)
        entry.temp.clear();
    m_madeFolders.clear(); // they hold the new files now
    Discard();
    return {};
}

bool IsProjectFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::string ignored;
    FILE* f = OpenRegularFile(path, ignored);
    if (!f) return false;
    char magic[8] = {};
    const bool read = std::fread(magic, 1, sizeof magic, f) == sizeof magic;
    std::fclose(f);
    return read && std::memcmp(magic, "MORAINE", 8) == 0; // the literal's NUL is the eighth byte
}

std::string RefuseProjectOverwrite(const fs::path& path) {
    if (!IsProjectFile(path)) return {};
    return "Cannot write " + path.string() + ": it is a Moraine project, which an export never replaces";
}

// Goes down one component at a time and keeps an exact name wherever it exists, without coming
// back to try another spelling. Otherwise the first match in the order the system lists the folder
// is taken.
fs::path FindFileNoCase(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path current = path.is_absolute() ? path.root_path() : fs::path(".");
    bool first = true;
    for (const auto& part : path.relative_path()) {
        // The first part of a relative path is tried bare, so an exact match does not gain a
        // leading "./".
        fs::path exact = first && !path.is_absolute() ? part : current / part;
        first = false;
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        std::string wanted = LowerAscii(part.string());
        fs::path found;
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            if (LowerAscii(it->path().filename().string()) == wanted) {
                found = it->path();
                break;
            }
        }
        if (found.empty()) return {};
        current = found;
    }
    return current;
}

void AdviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096;
    if (bytes < (uintptr_t(4) << 20)) return;
    // The start is rounded up and the end down, so only pages wholly inside the buffer are
    // advised: data at 5000 with 5000000 bytes gives 8192 to 5001216. The result is ignored, since
    // this is only advice.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace moraine
