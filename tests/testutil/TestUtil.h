// Shared helpers for the tests: temporary folders, running moraine-cli, reading files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs moraine-cli with the arguments (no shell involved) and captures its output.
CliResult RunCli(const std::vector<std::string>& args);

std::string ReadFile(const std::filesystem::path& path);
std::vector<unsigned char> ReadBytes(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

std::filesystem::path Fixture(const std::string& relative);

} // namespace testutil
