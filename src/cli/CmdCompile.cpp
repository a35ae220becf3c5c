// moraine-cli compile and run: q3map2 on an exported map with its log streamed through, and the game
// started on the compiled map. Programs are started with an argument list, never through a shell.
#include "cli/Cli.h"
#include "common/Settings.h"
#include "common/Terminal.h"
#include "mapio/MapCompile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace moraine::cli {

namespace {

namespace fs = std::filesystem;

// Starts program with args and waits for it. With onOutput, its standard output and error come through
// one pseudo-terminal (so that it prints line by line; a pipe where none can be had) to onOutput as they
// arrive; without, they stay ours. Returns the exit status (128 + the signal when it was killed), or -1
// with error filled when it could not be started.
int RunProgram(const fs::path& program, const std::vector<std::string>& args,
               const std::function<void(std::string_view)>& onOutput, std::string& error) {
    int pipeFds[2] = {-1, -1};
    moraine::PseudoTerminal terminal;
    if (onOutput) {
        if (terminal.Open().empty()) {
            pipeFds[0] = terminal.master();
            pipeFds[1] = terminal.slave();
        } else if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return -1;
        }
    }
    const bool onTerminal = onOutput && pipeFds[0] == terminal.master();
    auto closeWrite = [&] {
        if (onTerminal)
            terminal.CloseSlave();
        else if (onOutput)
            ::close(pipeFds[1]);
    };
    auto closeRead = [&] {
        if (onOutput && !onTerminal) ::close(pipeFds[0]);
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (onOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    std::vector<std::string> argvStrings = {program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // With SIGCHLD ignored (a disposition inherited from whoever started us) the kernel reaps the child
    // itself and waitpid can never see its exit status: take the default back while it runs.
    struct sigaction defaultChild = {}, previousChild = {};
    defaultChild.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultChild.sa_mask);
    ::sigaction(SIGCHLD, &defaultChild, &previousChild);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeWrite();
    if (spawned != 0) {
        ::sigaction(SIGCHLD, &previousChild, nullptr);
        closeRead();
        error = "cannot start " + program.string() + ": " + std::strerror(spawned);
        return -1;
    }
    if (onOutput) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A terminal whose other end is closed answers EIO: the end of the output.
            if (n <= 0) break;
            onOutput(std::string_view(buffer, static_cast<size_t>(n)));
        }
        closeRead();
    }
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    const int waitError = errno;
    ::sigaction(SIGCHLD, &previousChild, nullptr);
    // Without its status nobody knows how the program ended: never report that as success.
    if (waited < 0) {
        error = "cannot learn how " + program.string() + " ended: " + std::strerror(waitError);
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

CSettings LoadSettings() {
    CSettings settings;
    settings.SetExeFolder();
    settings.Load(settings.SettingsPath());
    return settings;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args)
        out += " " + a;
    return out;
}

// The map's work folder: --mod DIR, else the folder holding the map's maps folder, else the setting.
fs::path WorkFolderFor(const std::optional<std::string>& mod, const fs::path& map,
                       const CSettings& settings) {
    if (mod) return *mod;
    if (fs::path work = moraine::WorkFolderOfMap(fs::absolute(map)); !work.empty()) return work;
    return settings.GameBasePath;
}

int RunCompile(cli::Args& args) {
    auto q3map2 = args.take1("--q3map2");
    auto mod = args.take1("--mod");
    const bool full = args.flag("--full");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one MAP is needed");

    const CSettings settings = LoadSettings();
    const std::string wanted = q3map2                        ? *q3map2
                               : settings.Q3Map2Path.empty() ? "q3map2"
                                                             : settings.Q3Map2Path;
    const char* pathList = std::getenv("PATH");
    const fs::path program = moraine::FindProgram(wanted, pathList ? pathList : "");
    if (program.empty())
        return cli::Fail(wanted == "q3map2"
                             ? "q3map2 was not found on the PATH: pass --q3map2 PATH or set "
                               "Q3Map2Path in Moraine.ini (Preferences in the editor)"
                             : "q3map2 was not found at " + wanted + " (not an executable file)");

    moraine::CompileSetup setup;
    const fs::path map = rest[0];
    if (moraine::Result r =
            moraine::PrepareCompile(map, WorkFolderFor(mod, map, settings), settings.BaseGameFolder, setup);
        !r)
        return cli::Fail(r.message);

    moraine::CompileLog log;
    int failed = 0;
    // A .bsp left by an earlier compile is no result of this one.
    const auto started = fs::file_time_type::clock::now();
    for (const moraine::CompileStep& step : moraine::CompileSteps(setup, full)) {
        std::cout << "--- " << step.name << ": " << program.string() << Joined(step.args) << std::endl;
        std::string error;
        const int status = RunProgram(
            program, step.args,
            [&log](std::string_view chunk) {
                std::cout.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                std::cout.flush();
                log.Feed(chunk);
            },
            error);
        log.Finish();
        if (status < 0) return cli::Fail(error);
        if (status != 0) {
            std::cerr << "moraine-cli: the " << step.name << " stage failed (q3map2 exit status " << status
                      << ")\n";
            failed = 1;
            break;
        }
        // A leaked map compiles "successfully" into one nobody can play: the later stages would only
        // spend time on it.
        if (log.HasFailure()) break;
    }
    for (const std::string& message : log.Messages())
        std::cerr << "moraine-cli: " << message << "\n";
    if (!failed && log.HasFailure()) failed = 1;
    const fs::path bsp = moraine::CompiledMapPath(setup.map);
    if (!failed) {
        if (std::string why = moraine::CheckCompiledMap(bsp, started); !why.empty()) {
            std::cerr << "moraine-cli: " << why << "\n";
            failed = 1;
        }
    }
    if (!failed) std::cout << "compiled " << bsp.string() << "\n";
    return failed;
}

int RunRun(cli::Args& args) {
    auto engine = args.take1("--engine");
    auto mod = args.take1("--mod");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one MAP is needed");

    const CSettings settings = LoadSettings();
    const std::string wanted = engine ? *engine : settings.EnginePath;
    if (wanted.empty())
        return cli::Fail("No game engine is set: pass --engine PATH or set EnginePath in Moraine.ini "
                         "(Preferences in the editor)");
    const char* pathList = std::getenv("PATH");
    const fs::path program = moraine::FindProgram(wanted, pathList ? pathList : "");
    if (program.empty()) return cli::Fail("The game engine was not found at " + wanted);

    // The map may be named by its .map or its .bsp: the game needs the compiled one.
    const fs::path map = rest[0];
    const fs::path bsp = moraine::CompiledMapPath(map);
    if (std::string why = moraine::CheckEngineMapName(bsp.stem().string()); !why.empty())
        return cli::Fail(why);
    std::error_code ec;
    if (!fs::is_regular_file(bsp, ec))
        return cli::Fail("The compiled map " + bsp.string() + " does not exist: compile the map first");
    moraine::CompileSetup setup;
    if (moraine::Result r =
            moraine::PrepareCompile(bsp, WorkFolderFor(mod, bsp, settings), settings.BaseGameFolder, setup);
        !r)
        return cli::Fail(r.message);
    const std::vector<std::string> engineArgs = moraine::EngineArguments(setup);
    std::cout << program.string() << Joined(engineArgs) << std::endl;
    std::string error;
    const int status = RunProgram(program, engineArgs, nullptr, error);
    if (status < 0) return cli::Fail(error);
    if (status != 0) return cli::Fail("The game ended with exit status " + std::to_string(status));
    return 0;
}

const cli::CliRegistrar compile({"compile", "MAP [--full] [--q3map2 PATH] [--mod DIR]",
                                 "compile an exported map with q3map2 (BSP with -meta; --full adds -vis and "
                                 "-light -fast) and explain its known failures; MAP lies in WORK/maps/",
                                 RunCompile});
const cli::CliRegistrar
    run({"run", "MAP [--engine PATH] [--mod DIR]",
         "start the game on a compiled map: +set fs_basepath, fs_game, sv_pure 0, +devmap NAME", RunRun});

} // namespace

} // namespace moraine::cli
