// Whole sessions of the moraine executable: an edit, a kill, and the next start offering the edit back.
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace testutil = moraine::testutil;

namespace {

// Starts the editor copied into bin/ (so its settings file is bin/Moraine.ini, never the build's) on the
// display the tests run on, HOME in the temporary folder and a test session; standard error into errPath.
pid_t StartEditor(const testutil::TempDir& dir, const char* session, const fs::path& errPath) {
    // Everything is made before the fork: the child only redirects and executes.
    std::vector<std::string> env;
    const std::vector<std::string> own = {
        "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(),
        std::string("MORAINE_TEST_SESSION=") + session, "ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& o : own)
            replaced = replaced || entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), own.begin(), own.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = (dir / "bin" / "moraine").string();
    char* argv[] = {exe.data(), nullptr};
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        if (err >= 0) dup2(err, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    if (err >= 0) close(err);
    return pid;
}

// Waits for the process to end by itself; false (after killing it) when it is still running at the limit.
bool WaitFor(pid_t pid, int& status, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

TEST(EditorSessionTest, AnEditSurvivesAKillAndIsOfferedBackAtTheNextStart) {
    testutil::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "work");
    fs::copy_file(MORAINE_EDITOR, dir / "bin" / "moraine");
    fs::permissions(dir / "bin" / "moraine", fs::perms::owner_all, fs::perm_options::add);
    for (const char* data : {"modifiers", "templates", "entities"})
        if (fs::exists(fs::path(MORAINE_DATA_DIR) / data))
            fs::create_directory_symlink(fs::path(MORAINE_DATA_DIR) / data, dir / "bin" / data);
    testutil::WriteFile(dir / "bin" / "Moraine.ini",
                        "[general]\nGameBasePath=" + (dir / "work").string() + "\nRecoverySeconds=1\n");

    const fs::path copy = dir / "bin" / "recovery.mrn", note = dir / "bin" / "recovery.txt";
    const pid_t first = StartEditor(dir, "edit", dir / "first.txt");
    ASSERT_GT(first, 0);
    // The copy is written within a second or so of the edit; a slow start (sanitizers) takes longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    bool ended = false;
    while (!(fs::exists(copy) && fs::exists(note)) && std::chrono::steady_clock::now() < end)
        if (waitpid(first, &status, WNOHANG) == first) {
            ended = true;
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    ASSERT_FALSE(ended) << testutil::ReadFile(dir / "first.txt");
    const bool written = fs::exists(copy) && fs::exists(note);
    // Killed as a crash would end it: nothing of its own ending runs.
    kill(first, SIGKILL);
    waitpid(first, &status, 0);
    ASSERT_TRUE(written) << testutil::ReadFile(dir / "first.txt");
    ASSERT_TRUE(WIFSIGNALED(status));

    const pid_t second = StartEditor(dir, "answer", dir / "second.txt");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(WaitFor(second, status, std::chrono::seconds(90))) << testutil::ReadFile(dir / "second.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string said = testutil::ReadFile(dir / "second.txt");
    EXPECT_NE(said.find("question: Moraine did not close normally last time. A recovery copy of an untitled "
                        "project holds changes that were not saved."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("vertex 0 height 345"), std::string::npos) << said;
    // Taken back and closed normally: the copy is gone.
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace
