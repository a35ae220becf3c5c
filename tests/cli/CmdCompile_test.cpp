// End to end through moraine-cli: compile runs a compiler (a small fake script, or the real q3map2 when
// it is installed) on a map in a work folder, and run starts an engine on the compiled map.
#include "mapio/MapCompile.h"
#include "testutil/TestUtil.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::RunCli;
using testutil::Runs;
using testutil::TempDir;
using testutil::WriteFakeProgram;

// Runs the compile and run commands on a small mod tree, with shell scripts standing in for q3map2
// and the engine. SetUp lays out a base folder oa holding baseoa and mymod, with valley.map in the
// mod's maps folder. A fake program notes the arguments of each start in a .args file beside it,
// and Runs reads them back, so a test can check how often and with what arguments it was started.
// Exit status and output text tell the rest.
class CompileCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Expected arguments are compared as text with paths under root, so links in the temporary
        // folder's path are resolved first.
        root = fs::canonical(dir.path());
        fs::create_directories(root / "oa" / "baseoa");
        fs::create_directories(root / "oa" / "mymod" / "maps");
        map = root / "oa" / "mymod" / "maps" / "valley.map";
        testutil::WriteFile(map, "{\n\"classname\" \"worldspawn\"\n}\n");
    }
    TempDir dir;
    fs::path root, map;
};

// No mod or base folder is given: both must be worked out from the map's own path,
// oa/mymod/maps/valley.map.
TEST_F(CompileCli, FullCompileRunsEveryStageWithTheGamesPaths) {
    const fs::path fake = WriteFakeProgram(root, "q3map2");
    auto r = RunCli({"compile", map.string(), "--full", "--q3map2", fake.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> common = {"-game",    "quake3", "-fs_basepath", (root / "oa").string(),
                                             "-fs_game", "mymod",  "-fs_game",     "baseoa"};
    const std::vector<std::vector<std::string>> tails = {{"-meta"}, {"-vis"}, {"-light", "-fast"}};
    const auto runs = Runs(root / "q3map2.args");
    ASSERT_EQ(runs.size(), 3u);
    // The three starts differ only between the shared options and the map path, which comes last:
    // the second ends with -vis and then the map. The order of the runs is checked too.
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> expected = common;
        expected.insert(expected.end(), tails[i].begin(), tails[i].end());
        expected.push_back(map.string());
        EXPECT_EQ(runs[i], expected);
    }
    // The compiler's own output comes through as it runs.
    EXPECT_NE(r.out.find("--- stage -vis ---"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("compiled " + (root / "oa" / "mymod" / "maps" / "valley.bsp").string()),
              std::string::npos);
    // A compile without problems must leave standard error empty, so that any text there means a
    // warning or an error.
    EXPECT_EQ(r.err, "");
}

TEST_F(CompileCli, KnownFailuresStopTheCompileWithPlainMessages) {
    struct Case {
        const char* what;
        // failOn names the stage at which the fake compiler fails, printing failText; empty means
        // no stage fails. okText is what it prints when it succeeds, for problems that the exit
        // status of q3map2 does not show.
        std::string failOn, failText, okText;
        // The status expected from moraine-cli, which can be 1 although the compiler ended with 0,
        // as for a leak.
        int status;
        size_t runs;      // stages started out of three
        const char* says; // on standard error
    };
    const Case cases[] = {
        {"no sky box", "-meta", "************ ERROR ************ Backwards tree volume\n", "", 1, 1,
         "\"Backwards tree volume\": nothing closes the map in"},
        {"a leak, though q3map2 succeeds", "", "", "******* leaked *******\n", 1, 1, "The map leaks"},
        {"a large PCX", "-meta", "************ ERROR ************\nBad pcx file /x/big.pcx\n", "", 1, 1,
         "PCX alphamap /x/big.pcx"},
        {"vis fails for no known reason", "-vis", "************ ERROR ************\nno portal file\n", "", 1,
         2, "the VIS stage failed (q3map2 exit status 1)"},
        {"missing images only warn", "", "", "WARNING: Couldn't find image for shader textures/m/rock\n", 0,
         3, "no image for 1 shader (textures/m/rock)"},
        {"an unknown game, though q3map2 succeeds", "", "", "WARNING: Game \"oa\" is unknown.\n", 1, 1,
         "does not know the game \"oa\""},
        {"missing models only warn", "", "", "ERROR: Unable to open file \"models/m/tree.md3\".\n", 0, 3,
         "could not open 1 file the map uses (models/m/tree.md3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake adds a record for each start, so records left from the case before would be
        // counted again.
        fs::remove(root / "q3map2.args");
        const fs::path fake = WriteFakeProgram(root, "q3map2", c.failOn, c.failText, c.okText);
        auto r = RunCli({"compile", map.string(), "--full", "--q3map2", fake.string()});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(Runs(root / "q3map2.args").size(), c.runs);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Started by a parent that ignores SIGCHLD (the disposition is inherited), moraine-cli must still learn
// how q3map2 ended: a failed stage is not passed off as a compiled map.
TEST_F(CompileCli, ExitStatusIsReadWhenStartedWithChildSignalsIgnored) {
    struct Case {
        const char* failOn;
        int status;
    };
    // The failing case must give 1 and the good one 0; together they rule out a fixed answer when
    // the status cannot be read.
    for (const Case& c : {Case{"-meta", 1}, Case{"", 0}}) {
        SCOPED_TRACE(c.failOn);
        const fs::path fake = WriteFakeProgram(root, "q3map2", c.failOn, "no reason given\n");
        std::vector<std::string> args = {MORAINE_CLI, "compile", map.string(), "--q3map2", fake.string()};
        // argv points into the strings of args, so args must not change or go away before execv.
        // Both are built before the fork, which leaves little for the child to do.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // A fork is used here so that the signal setting applies to the child alone. An ignored
        // signal stays ignored across execv, and with SIGCHLD ignored the system discards the
        // status of ended children, so a later waitpid has nothing to return.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // If execv fails, _exit ends the child at once, without running the rest of the tests a
        // second time. Its status 127 equals neither expected value, so the failure shows.
        if (pid == 0) {
            std::signal(SIGCHLD, SIG_IGN);
            FILE* out = std::freopen("/dev/null", "w", stdout);
            FILE* err = std::freopen("/dev/null", "w", stderr);
            (void)out, (void)err;
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The exit status has a meaning only if the process ended by itself and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
}

// q3map2 ending well is not enough: the compile says "compiled" only for a .bsp this run wrote.
TEST_F(CompileCli, SuccessNeedsANewCompiledMap) {
    const fs::path bsp = root / "oa" / "mymod" / "maps" / "valley.bsp";
    const fs::path noBsp = root / "q3map2";
    // This script reports success and writes no .bsp, which separates the exit status from the
    // result on disk.
    testutil::WriteFile(noBsp, "#!/bin/sh\necho 'Q3Map (fake) writing nothing'\nexit 0\n");
    ::chmod(noBsp.c_str(), 0755);
    auto r = RunCli({"compile", map.string(), "--q3map2", noBsp.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("wrote no " + bsp.string()), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("compiled"), std::string::npos) << r.out;

    // Now a .bsp exists, but it is an hour old. The compiler again writes nothing, so the old file
    // must not count as the result; an hour is far beyond the coarseness of file times.
    testutil::WriteFile(bsp, "IBSP");
    fs::last_write_time(bsp, fs::file_time_type::clock::now() - std::chrono::hours(1));
    r = RunCli({"compile", map.string(), "--q3map2", noBsp.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("older than this compile"), std::string::npos) << r.err;
}

// q3map2 holds its output back in blocks when it writes into a pipe: it must see a terminal.
TEST_F(CompileCli, CompilerWritesToATerminal) {
    const fs::path fake = root / "q3map2";
    // The script prints its line only if both standard output and standard error are terminals. It
    // then creates the .bsp that a successful compile needs, taking its name from the last
    // argument: valley.map becomes valley.bsp.
    testutil::WriteFile(fake, "#!/bin/sh\nif [ -t 1 ] && [ -t 2 ]; then echo 'on a terminal'; fi\n"
                              "for a in \"$@\"; do last=$a; done\n: > \"${last%.map}.bsp\"\n");
    ::chmod(fake.c_str(), 0755);
    auto r = RunCli({"compile", map.string(), "--q3map2", fake.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Line ends come through as written, not as the terminal's "\r\n".
    EXPECT_NE(r.out.find("\non a terminal\n"), std::string::npos) << r.out;
}

// The compiler given here works, except in the first case where its path does not exist, so the
// other refusals come from the map argument. A missing argument ends with 2, the others with 1.
TEST_F(CompileCli, RefusesWhatItCannotCompile) {
    const fs::path fake = WriteFakeProgram(root, "q3map2");
    testutil::WriteFile(root / "oa" / "mymod" / "loose.map", "{\n}\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"compile", map.string(), "--q3map2", (root / "none").string()}, 1, "q3map2 was not found at"},
        {{"compile", (root / "oa" / "mymod" / "loose.map").string(), "--mod",
          (root / "oa" / "mymod").string(), "--q3map2", fake.string()},
         1,
         "is not in the maps folder"},
        {{"compile", (root / "oa" / "mymod" / "maps" / "none.map").string(), "--q3map2", fake.string()},
         1,
         "does not exist"},
        {{"compile", "--q3map2", fake.string()}, 2, "one MAP is needed"},
    };
    for (const Case& c : cases) {
        auto r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // None of the refusals may come after a stage was started, so the fake must have recorded
    // nothing.
    EXPECT_FALSE(fs::exists(root / "q3map2.args"));
}

TEST_F(CompileCli, RunStartsTheEngineOnTheCompiledMap) {
    const fs::path engine = WriteFakeProgram(root, "engine");
    // No .bsp exists yet, so the engine must not be started.
    auto r = RunCli({"run", map.string(), "--engine", engine.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("compile the map first"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "engine.args"));

    // Four bytes are enough: run needs the file to be there and leaves its contents to the engine.
    testutil::WriteFile(root / "oa" / "mymod" / "maps" / "valley.bsp", "IBSP");
    r = RunCli({"run", map.string(), "--engine", engine.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto runs = Runs(root / "engine.args");
    ASSERT_EQ(runs.size(), 1u);
    // The map is passed by its bare name, without folder or extension, because the engine looks it
    // up in the maps folder of the mod.
    EXPECT_EQ(runs[0],
              (std::vector<std::string>{"+set", "fs_basepath", (root / "oa").string(), "+set", "fs_game",
                                        "mymod", "+set", "sv_pure", "0", "+devmap", "valley"}));

    // A name the engine would read as more commands is refused; compiling it still works.
    fs::remove(root / "engine.args");
    // The engine splits its command line at plus signs, so +devmap a+quit would run quit as a
    // second command. q3map2 takes the path as one argument and is not affected.
    const fs::path odd = root / "oa" / "mymod" / "maps" / "a+quit.map";
    testutil::WriteFile(odd, "{\n\"classname\" \"worldspawn\"\n}\n");
    const fs::path fake = WriteFakeProgram(root, "q3map2");
    // Compiling first gives the odd map its .bsp, so the refusal that follows is about the name
    // and not about a missing file.
    r = RunCli({"compile", odd.string(), "--q3map2", fake.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"run", odd.string(), "--engine", engine.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("more commands"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "engine.args"));
}

// The real compiler on an exported demo terrain: it compiles with the sky box, and stops at the
// missing hull without it. Skipped where q3map2 is not installed (Q3MAP2, else q3map2 on the PATH).
TEST(CompileRealQ3Map2, ExportedTerrainCompiles) {
    const char* env = std::getenv("Q3MAP2");
    const char* pathList = std::getenv("PATH");
    // A non-empty Q3MAP2 wins over the PATH. getenv returns null for an unset variable, so an
    // empty search path is passed instead.
    const fs::path q3map2 = env && *env ? fs::path(env) : FindProgram("q3map2", pathList ? pathList : "");
    if (q3map2.empty() || !fs::exists(q3map2)) GTEST_SKIP() << "q3map2 is not installed (set Q3MAP2)";
    TempDir dir;
    const fs::path work = dir / "q3" / "mymod";
    auto r = RunCli({"demo-mod", work.string(), "--texture-size", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = (work / "maps" / "demo.mrn").string();
    // The sky box closes the terrain in, which q3map2 needs to build its tree.
    r = RunCli({"export-map", project, "--mod", work.string(), "--map", (work / "maps" / "demo.map").string(),
                "--template", "basic", "--skybox", "--player-start", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"compile", (work / "maps" / "demo.map").string(), "--q3map2", q3map2.string()});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(fs::is_regular_file(work / "maps" / "demo.bsp"));

    // The same project is exported again without --skybox to a map of its own, so the demo.bsp
    // made above cannot be taken for its result.
    r = RunCli({"export-map", project, "--mod", work.string(), "--map", (work / "maps" / "open.map").string(),
                "--template", "basic", "--no-metashader", "--no-alphamap"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"compile", (work / "maps" / "open.map").string(), "--q3map2", q3map2.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Backwards tree volume"), std::string::npos) << r.err;
}

} // namespace
