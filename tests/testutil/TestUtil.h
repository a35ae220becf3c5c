// Shared helpers for the tests: temporary folders, running moraine-cli, reading files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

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

// A stand-in for q3map2 or a game engine, written as a shell script dir/name: it records its arguments
// in dir/name.args (one a line, a "=" line after each run) and prints a few lines; when one argument
// equals failOn it prints failText and exits with 1, otherwise it prints okText and exits with 0 (a run
// with -meta then writes NAME.bsp beside the NAME.map it names last).
std::filesystem::path WriteFakeProgram(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& failOn = "", const std::string& failText = "",
                                       const std::string& okText = "");
// The runs a fake program recorded: one argument list per run.
std::vector<std::vector<std::string>> Runs(const std::filesystem::path& argsFile);

} // namespace testutil

} // namespace moraine
