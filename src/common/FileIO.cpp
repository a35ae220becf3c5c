#include "common/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace moraine {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Reason(int err) {
    return std::strerror(err);
}

} // namespace

WriteError WriteFileAtomic(const fs::path& path, const std::function<bool(const ByteSink&)>& produce) {
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::random_device rd;
    // Built step by step: GCC 12 warns falsely (-Wrestrict) on the one-expression form once inlined.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    name += std::to_string(rd() % 1000000);
    fs::path temp = folder / name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "Cannot write " + path.string() + ": " + Reason(errno);
    int writeError = 0;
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
    if (writeError != 0 || !produced) {
        ::close(fd);
        ::unlink(temp.c_str());
        return "Cannot write " + path.string() + ": " +
               (writeError != 0 ? Reason(writeError) : std::string("the content could not be produced"));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return "Cannot write " + path.string() + ": " + Reason(err);
    }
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

bool ReadFileBytes(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
    FILE* f = OpenRegularFile(path, error);
    if (!f) return false;
    std::vector<uint8_t> data;
    // The reported size is only a hint, but reserving it spares the regrowth copies of a large file.
    std::error_code ec;
    const auto hint = fs::file_size(path, ec);
    if (!ec && hint > 0) data.reserve(static_cast<size_t>(std::min<uint64_t>(hint, maxBytes)));
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (data.size() + n > maxBytes) {
            std::fclose(f);
            error = "File too large: " + path.string();
            return false;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "Cannot read " + path.string();
        return false;
    }
    bytes = std::move(data);
    return true;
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

fs::path FindFileNoCase(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path current = path.is_absolute() ? path.root_path() : fs::path(".");
    bool first = true;
    for (const auto& part : path.relative_path()) {
        fs::path exact = first && !path.is_absolute() ? part : current / part;
        first = false;
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        std::string wanted = Lower(part.string());
        fs::path found;
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            if (Lower(it->path().filename().string()) == wanted) {
                found = it->path();
                break;
            }
        }
        if (found.empty()) return {};
        current = found;
    }
    return current;
}

} // namespace moraine
