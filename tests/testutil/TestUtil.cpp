/*
 * Gives the tests temporary folders, file access, a way to run the command line program and a fake
 * compiler tool. RunCli catches the program's output in files inside a TempDir. WriteFakeProgram
 * writes a shell script that logs its arguments, and Runs reads that log back as one list for each
 * call.
 */
#include "TestUtil.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace moraine {

namespace testutil {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;) {
        auto candidate =
            fs::temp_directory_path() / ("moraine-test-" + std::to_string(getpid()) + "-" +
                                         std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        // False means that the folder already exists, so another name is tried; other errors
        // throw.
        if (fs::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ec);
}

CliResult RunCli(const std::vector<std::string>& args) {
    TempDir dir;
    fs::path outPath = dir / "out", errPath = dir / "err";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Files take any amount of output, whereas a full pipe would block the child while the
        // parent waits.
        FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        FILE* in = std::freopen("/dev/null", "r", stdin);
        (void)out, (void)err, (void)in;
        std::vector<char*> argv;
        std::string exe = MORAINE_CLI;
        argv.push_back(exe.data());
        // execv wants writable char pointers, so the arguments are copied; exe and copy must
        // outlive the pointers in argv.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffers inherited from
        // the parent, and 127 is the shell's status for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CliResult result;
    // A program ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// A file that cannot be opened reads as empty.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::string text = ReadFile(path);
    return {text.begin(), text.end()};
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

fs::path Fixture(const std::string& relative) {
    return fs::path(MORAINE_FIXTURES) / relative;
}

fs::path WriteFakeProgram(const fs::path& dir, const std::string& name, const std::string& failOn,
                          const std::string& failText, const std::string& okText) {
    const fs::path path = dir / name;
    // Each call appends its arguments to name.args, one a line, and closes with a line holding
    // just =, the format Runs expects.
    std::string script = "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                         (dir / (name + ".args")).string() +
                         "'\n"
                         "echo = >> '" +
                         (dir / (name + ".args")).string() +
                         "'\n"
                         "echo 'Q3Map (ydnar) - v2.5.17n (fake)'\n"
                         "last=; meta=\n"
                         "for a in \"$@\"; do last=$a; case $a in -meta) meta=1;; esac;\n"
                         "  case $a in -meta|-vis|-light) echo \"--- stage $a ---\";; esac; done\n";
    // The texts are printed from files, so that no quoting can change them.
    const fs::path failFile = dir / (name + ".fail"), okFile = dir / (name + ".ok");
    testutil::WriteFile(failFile, failText);
    testutil::WriteFile(okFile, okText);
    // With failOn empty the program never fails. Otherwise that exact argument prints failText and
    // ends with status 1 before a .bsp is made.
    if (!failOn.empty())
        script += "for a in \"$@\"; do if [ \"$a\" = '" + failOn + "' ]; then cat '" + failFile.string() +
                  "'; exit 1; fi; done\n";
    // Like q3map2, the BSP stage writes the .bsp beside the .map it names last.
    script +=
        "cat '" + okFile.string() +
        "'\nif [ -n \"$meta\" ]; then case $last in *.map) : > \"${last%.map}.bsp\";; esac; fi\nexit 0\n";
    testutil::WriteFile(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
}

// The log "-meta", "a.map", "=" gives one run of two arguments. An argument must not be = itself
// or contain a line break.
std::vector<std::vector<std::string>> Runs(const fs::path& argsFile) {
    std::vector<std::vector<std::string>> runs(1);
    std::string text = ReadFile(argsFile), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "=")
            runs.emplace_back();
        else
            runs.back().push_back(line);
        line.clear();
    }
    // Each = opens a new run, so the last one is always left over; for an empty log nothing
    // remains.
    runs.pop_back();
    return runs;
}

} // namespace testutil

} // namespace moraine
