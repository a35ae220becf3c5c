// Whole-file helpers shared by every reader and writer. Writes go to a temporary file in the target's
// folder and are renamed over the target only when every byte is on disk, so a failed write never leaves
// a half-written file behind; every failure comes back as a message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

// Empty on success, otherwise a message naming the file and the reason.
using WriteError = std::string;

WriteError WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);
WriteError WriteFileAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Reads a whole file, refusing files larger than maxBytes. False with a message on failure.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t maxBytes = uint64_t(1) << 31);

// Finds a file the way Quake III engines do on Linux: each path component is matched without regard
// to case when the exact name does not exist. Returns the existing path, or an empty path.
std::filesystem::path FindFileNoCase(const std::filesystem::path& path);

} // namespace moraine
