/*
 * Checks how a map is handed to the q3map2 compiler and the game, and how the compiler's output is
 * turned into messages. A setup is first filled from the map, the work folder and an optional base
 * game folder; the compile steps and the engine's arguments are then derived from it and compared
 * word for word. Other tests cover what is refused before a run: bad map names, maps in the wrong
 * folder and programs that cannot be executed. The log tests feed text in pieces, finish the log
 * where its last line may be open, and then read the problems and messages.
 */
#include "mapio/MapCompile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using moraine::CompileLog;
using moraine::CompileSetup;
using testutil::TempDir;
using Args = std::vector<std::string>;

// A work folder with its maps folder and a map in it, and the base game folders asked for.
fs::path MakeGame(const fs::path& root, const std::string& work, std::initializer_list<const char*> bases) {
    for (const char* base : bases)
        fs::create_directories(root / base);
    fs::create_directories(root / work / "maps");
    // The map has to exist on disk, since preparing a compile refuses a missing one; its content
    // is not compiled here.
    testutil::WriteFile(root / work / "maps" / "valley.map", "{\n}\n");
    return root / work / "maps" / "valley.map";
}

TEST(MapCompile, GameAndPathsFollowTheWorkFolder) {
    TempDir dir;
    // The expected arguments are compared as text, so a temporary folder reached through a
    // symbolic link is resolved first.
    const fs::path root = fs::canonical(dir.path());
    struct Case {
        const char* what;
        std::string work;
        std::initializer_list<const char*> bases;
        // The order counts: base path first, then the mod, then a base game the compiler has to be
        // told about.
        Args expected; // everything before the stage switch
    };
    const std::string r = root.string();
    // The compiler's quake3 setting already implies baseq3, so that folder is not named again.
    // OpenArena's baseoa is not implied and follows as a second -fs_game, unless it is the work
    // folder itself and would be named twice.
    const Case cases[] = {
        {"a mod beside Quake III's baseq3",
         "q3/mymod",
         {"q3/baseq3"},
         {"-game", "quake3", "-fs_basepath", r + "/q3", "-fs_game", "mymod"}},
        {"a mod beside OpenArena's baseoa",
         "oa/mymod",
         {"oa/baseoa"},
         {"-game", "quake3", "-fs_basepath", r + "/oa", "-fs_game", "mymod", "-fs_game", "baseoa"}},
        {"OpenArena's base folder itself",
         "oa2/baseoa",
         {},
         {"-game", "quake3", "-fs_basepath", r + "/oa2", "-fs_game", "baseoa"}},
        {"no base game beside it",
         "lone/mymod",
         {},
         {"-game", "quake3", "-fs_basepath", r + "/lone", "-fs_game", "mymod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own parent folder (q3, oa, oa2, lone), so a base game made for one is
        // never found beside the mod of another.
        const fs::path map = MakeGame(root, c.work, c.bases);
        CompileSetup setup;
        moraine::Result result = moraine::PrepareCompile(map, root / c.work, {}, setup);
        ASSERT_TRUE(result) << result.message;
        const auto steps = moraine::CompileSteps(setup, false);
        // Without the full compile there is a single step, the BSP stage.
        ASSERT_EQ(steps.size(), 1u);
        Args bsp = c.expected;
        bsp.insert(bsp.end(), {"-meta", map.string()});
        EXPECT_EQ(steps[0].args, bsp);
    }
}

TEST(MapCompile, FullCompileRunsVisThenFastLight) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path map = MakeGame(root, "oa/mymod", {"oa/baseoa"});
    CompileSetup setup;
    // The work folder is given with a slash at its end. The last element of such a path is empty,
    // yet the mod must still be named mymod.
    ASSERT_TRUE(moraine::PrepareCompile(map, root / "oa/mymod/", {}, setup));
    const auto steps = moraine::CompileSteps(setup, true);
    ASSERT_EQ(steps.size(), 3u);
    const Args common = {"-game",    "quake3", "-fs_basepath", (root / "oa").string(),
                         "-fs_game", "mymod",  "-fs_game",     "baseoa"};
    // The stages run in this order because vis and light work on the BSP file that the first stage
    // writes.
    const Args tails[] = {{"-meta"}, {"-vis"}, {"-light", "-fast"}};
    for (size_t i = 0; i < 3; ++i) {
        // Each stage repeats the same game and path arguments, then adds its own switches, and the
        // map path comes last.
        Args expected = common;
        expected.insert(expected.end(), tails[i].begin(), tails[i].end());
        expected.push_back(map.string());
        EXPECT_EQ(steps[i].args, expected) << steps[i].name;
    }
    // The engine gets the mod as its one fs_game, without baseoa, and the map by its bare name,
    // without folder or extension. sv_pure 0 lets it load the loose files of the work folder.
    EXPECT_EQ(moraine::EngineArguments(setup),
              (Args{"+set", "fs_basepath", (root / "oa").string(), "+set", "fs_game", "mymod", "+set",
                    "sv_pure", "0", "+devmap", "valley"}));
}

TEST(MapCompile, MapNamesTheEngineWouldReadAsCommandsAreRefused) {
    // An empty answer means the name is accepted. Bytes above 127 are fine, so a UTF-8 name such
    // as the third passes.
    for (const char* name : {"valley", "dm-valley_2", "Tal\xc3\xa4"})
        EXPECT_EQ(moraine::CheckEngineMapName(name), "") << name;
    // A plus sign starts a new command on the engine's command line and a semicolon separates
    // commands; blanks and quotes would split or join words. The last name ends in a DEL control
    // character.
    for (const char* name : {"", "a+quit", "my map", "a\"b", "a'b", "a;quit", "a\tb", "a\x7f"})
        EXPECT_NE(moraine::CheckEngineMapName(name), "") << name;
}

TEST(MapCompile, OnlyABspWrittenByThisCompileCounts) {
    TempDir dir;
    const fs::path bsp = dir / "valley.bsp";
    // The start is taken from the clock of file times, so it can be compared with a file's write
    // time directly.
    const auto started = fs::file_time_type::clock::now();
    EXPECT_NE(moraine::CheckCompiledMap(bsp, started).find("wrote no"), std::string::npos);
    testutil::WriteFile(bsp, "IBSP");
    EXPECT_EQ(moraine::CheckCompiledMap(bsp, started), "");
    // Moving the file back a whole hour leaves no doubt about its age, however coarse the file
    // system's times are.
    fs::last_write_time(bsp, started - std::chrono::hours(1));
    EXPECT_NE(moraine::CheckCompiledMap(bsp, started).find("older than this compile"), std::string::npos);
}

TEST(MapCompile, BaseGameSettingElsewhereIsASecondBasePath) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // The base game lies in another tree than the mod, and nothing is created beside the work
    // folder, so it can come from the setting alone.
    fs::create_directories(root / "data" / "baseoa");
    const fs::path map = MakeGame(root, "work/mymod", {});
    CompileSetup setup;
    ASSERT_TRUE(moraine::PrepareCompile(map, root / "work/mymod", root / "data" / "baseoa", setup));
    // The setting names the game folder itself. It is split in two: its parent becomes the second
    // base path and its last element, baseoa, the second -fs_game.
    EXPECT_EQ(
        moraine::CompileSteps(setup, false)[0].args,
        (Args{"-game", "quake3", "-fs_basepath", (root / "work").string(), "-fs_basepath",
              (root / "data").string(), "-fs_game", "mymod", "-fs_game", "baseoa", "-meta", map.string()}));
}

TEST(MapCompile, MapsOutsideTheWorkFoldersMapsAreRefused) {
    TempDir dir;
    const fs::path work = dir / "q3" / "mymod";
    MakeGame(dir.path(), "q3/mymod", {"q3/baseq3"});
    // A map one level below maps is refused too: the engine is given a bare map name, which would
    // not lead to it.
    fs::create_directories(work / "maps" / "sub");
    testutil::WriteFile(work / "maps" / "sub" / "deep.map", "{\n}\n");
    testutil::WriteFile(work / "loose.map", "{\n}\n");
    struct Case {
        fs::path map;
        fs::path work;
        const char* message;
    };
    // Each case breaks one condition and leaves the others intact, so the message shows which
    // check answered.
    const Case cases[] = {
        {work / "loose.map", work, "is not in the maps folder of the work folder"},
        {work / "maps" / "sub" / "deep.map", work, "is not in the maps folder of the work folder"},
        {work / "maps" / "missing.map", work, "does not exist"},
        {work / "maps" / "valley.map", dir / "nowhere", "The work folder"},
    };
    for (const Case& c : cases) {
        CompileSetup setup;
        moraine::Result r = moraine::PrepareCompile(c.map, c.work, {}, setup);
        EXPECT_FALSE(r) << c.map;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    }
    EXPECT_EQ(moraine::WorkFolderOfMap(work / "maps" / "valley.map"), work);
    // The folder name matches in either case. No folder called Maps was made, so on a
    // case-sensitive disk the answer comes from the path's text alone.
    EXPECT_EQ(moraine::WorkFolderOfMap(work / "Maps" / "valley.map"), work);
    EXPECT_EQ(moraine::WorkFolderOfMap(work / "loose.map"), fs::path());
}

TEST(MapCompile, ProgramsAreFoundByPathOrOnThePathList) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    testutil::WriteFile(dir / "bin" / "q3map2", "#!/bin/sh\n");
    // This file never gets the execute bit, so it must not be found by name or by full path.
    testutil::WriteFile(dir / "bin" / "plain", "not a program");
    ::chmod((dir / "bin" / "q3map2").c_str(), 0755);
    // The list starts with a folder that does not exist and an empty entry; the search has to get
    // past both to reach bin.
    const std::string list = "/nonexistent::" + (dir / "bin").string();
    EXPECT_EQ(moraine::FindProgram("q3map2", list), dir / "bin" / "q3map2");
    // A name that contains a folder is taken as a path, so it is found with an empty list.
    EXPECT_EQ(moraine::FindProgram((dir / "bin" / "q3map2").string(), ""), dir / "bin" / "q3map2");
    EXPECT_EQ(moraine::FindProgram("plain", list), fs::path());
    EXPECT_EQ(moraine::FindProgram((dir / "bin" / "plain").string(), list), fs::path());
    EXPECT_EQ(moraine::FindProgram("q3map2", "/nonexistent"), fs::path());
    // An empty name joined to a folder gives the folder itself, which must not pass for a program.
    EXPECT_EQ(moraine::FindProgram("", list), fs::path());
}

TEST(CompileLogTest, KnownFailuresBecomePlainMessages) {
    struct Case {
        std::string log;
        // A set of problem bits. A failure is a problem that spoils the compile; missing images,
        // files or shaders are reported without being one.
        unsigned problems;
        bool failure;
        const char* says; // a piece of the one message
    };
    // An error's text may stand on the banner's own line or on the line after it, and both forms
    // are covered. Repeated names count once: three image warnings about two shaders say 2
    // shaders. The log that loads leaked.map and prints a LeakFile heading has no leak, so the
    // word alone must not raise one.
    const Case cases[] = {
        {"--- FloodEntities ---\n**********************\n******* leaked *******\n", CompileLog::kLeak, true,
         "The map leaks"},
        {"MAP LEAKED\n", CompileLog::kLeak, true, "player start"},
        {"Leak file written to x.lin\n", CompileLog::kLeak, true, "The map leaks"},
        {"************ ERROR ************\nBackwards tree volume\n", CompileLog::kNoHull, true,
         "\"Backwards tree volume\""},
        {"************ ERROR ************ Backwards tree volume\n", CompileLog::kNoHull, true, "sky box"},
        {"************ ERROR ************\nBad pcx file /q3/mymod/maps/big.pcx\n", CompileLog::kBadPcx, true,
         "PCX alphamap /q3/mymod/maps/big.pcx: it reads PCX images only below 640 x 480"},
        {"WARNING: Couldn't find image for shader textures/a/b\nWARNING: Couldn't find image for shader "
         "textures/a/c\nWARNING: Couldn't find image for shader textures/a/b\n",
         CompileLog::kMissingImages, false, "no image for 2 shaders (textures/a/b, textures/a/c)"},
        {"************ ERROR ************\nMAX_MAP_DRAW_SURFS (131072) exceeded\n", CompileLog::kDrawSurfaces,
         true, "-maxmapdrawsurfs"},
        {"************ ERROR ************\nLoadPCX: Couldn't read x.pcx\n", CompileLog::kOtherError, true,
         "q3map2 stopped with an error: LoadPCX: Couldn't read x.pcx"},
        {"Q3Map (ydnar) - v2.5.17n\nLoading /q3/mymod/maps/leaked.map\n--- LeakFile ---\n", 0, false,
         nullptr},
        {"WARNING: Game \"oa\" is unknown.\n", CompileLog::kUnknownGame, true,
         "does not know the game \"oa\""},
        {"ERROR: Unable to open file \"models/mapobjects/tree.md3\".\nWARNING: Unable to open file "
         "models/a.md3\nERROR: Unable to open file \"models/mapobjects/tree.md3\".\n",
         CompileLog::kMissingFiles, false,
         "could not open 2 files the map uses (models/a.md3, "
         "models/mapobjects/tree.md3)"},
        {"WARNING: Unable to load shader textures/sky/x\n", CompileLog::kMissingShaders, false,
         "could not load 1 shader (textures/sky/x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        CompileLog log;
        log.Feed(c.log);
        log.Finish();
        EXPECT_EQ(log.problems(), c.problems);
        EXPECT_EQ(log.HasFailure(), c.failure);
        const auto messages = log.Messages();
        // A null text stands for a log that must produce no message at all.
        if (!c.says) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
    }
}

TEST(CompileLogTest, OtherWarningsAreKeptForTheNotes) {
    CompileLog log;
    log.Feed(
        "Q3Map (ydnar)\nWARNING: Couldn't find image for shader textures/a/b\n  WARNING: entity#3 misc_model "
        "without a model key\nWARNING: Unknown option \"-x\"\nplain line\n");
    // The image warning has a message of its own and is not repeated here. The indented warning is
    // kept without its leading blanks.
    EXPECT_EQ(log.otherWarnings(),
              (Args{"WARNING: entity#3 misc_model without a model key", "WARNING: Unknown option \"-x\""}));
    for (size_t i = 0; i < CompileLog::kMaxWarnings + 5; ++i)
        log.Feed("WARNING: again\n");
    EXPECT_EQ(log.otherWarnings().size(), CompileLog::kMaxWarnings);
    // The list stops growing at its limit while the count goes on: the two from above and the
    // limit plus five more.
    EXPECT_EQ(log.otherWarningCount(), CompileLog::kMaxWarnings + 7);
    EXPECT_FALSE(log.HasFailure());
}

TEST(CompileLogTest, LinesSplitAcrossPiecesAndOverlongLines) {
    CompileLog log;
    // Fed one byte at a time, so words, and the CR and LF of one line end, arrive in separate
    // pieces. The leak banner is cut in the middle of its word.
    const std::string text = "WARNING: Couldn't find image for shader textures/x/y\r\n******* lea";
    for (char c : text)
        log.Feed(std::string_view(&c, 1));
    log.Feed("ked ****");
    log.Finish(); // the last line had no line end
    EXPECT_EQ(log.problems(), unsigned(CompileLog::kMissingImages | CompileLog::kLeak));
    // The leak is listed first although the image warning arrived earlier. The bracket right after
    // the name shows that the CR was not taken into it.
    EXPECT_NE(log.Messages()[1].find("(textures/x/y)"), std::string::npos) << log.Messages()[1];

    // A stream without line ends is cut, not kept whole; what follows is still read.
    CompileLog flood;
    flood.Feed(std::string(3 * CompileLog::kMaxLine, 'x'));
    // The line feed ends the overlong line. Without it the error text would belong to that line
    // and could be lost with the cut.
    flood.Feed("\nBackwards tree volume\n");
    EXPECT_EQ(flood.problems(), unsigned(CompileLog::kNoHull));
}

} // namespace
