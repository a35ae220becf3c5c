// Small .pk3 (zip) archives written by tests, with the option to store entries uncompressed so that
// a test can then damage their headers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

namespace testutil {

struct Pk3Entry {
    std::string name;
    std::string content;
    bool stored = false; // uncompressed
};

void WritePk3(const std::filesystem::path& path, const std::vector<Pk3Entry>& entries);

} // namespace testutil

} // namespace moraine
