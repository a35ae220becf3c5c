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
    testutil::WriteFile(root / work / "maps" / "valley.map", "{\n}\n");
    return root / work / "maps" / "valley.map";
}

TEST(MapCompile, GameAndPathsFollowTheWorkFolder) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    struct Case {
        const char* what;
        std::string work;
        std::initializer_list<const char*> bases;
        Args expected; // everything before the stage switch
    };
    const std::string r = root.string();
    const Case cases[] = {
        {"a mod beside Quake III's baseq3",
         "q3/mymod",
         {"q3/baseq3"},
         {"-game", "quake3", "-fs_basepath", r + "/q3", "-fs_game", "mymod"}},
        {"a mod beside OpenArena's baseoa",
         "oa/mymod",
         {"oa/baseoa"},
         {"-game", "oa", "-fs_basepath", r + "/oa", "-fs_game", "mymod"}},
        {"OpenArena's base folder itself", "oa2/baseoa", {}, {"-game", "oa", "-fs_basepath", r + "/oa2"}},
        {"no base game beside it",
         "lone/mymod",
         {},
         {"-game", "quake3", "-fs_basepath", r + "/lone", "-fs_game", "mymod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path map = MakeGame(root, c.work, c.bases);
        CompileSetup setup;
        moraine::Result result = moraine::PrepareCompile(map, root / c.work, {}, setup);
        ASSERT_TRUE(result) << result.message;
        const auto steps = moraine::CompileSteps(setup, false);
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
    ASSERT_TRUE(moraine::PrepareCompile(map, root / "oa/mymod/", {}, setup));
    const auto steps = moraine::CompileSteps(setup, true);
    ASSERT_EQ(steps.size(), 3u);
    const Args common = {"-game", "oa", "-fs_basepath", (root / "oa").string(), "-fs_game", "mymod"};
    const Args tails[] = {{"-meta"}, {"-vis"}, {"-light", "-fast"}};
    for (size_t i = 0; i < 3; ++i) {
        Args expected = common;
        expected.insert(expected.end(), tails[i].begin(), tails[i].end());
        expected.push_back(map.string());
        EXPECT_EQ(steps[i].args, expected) << steps[i].name;
    }
    EXPECT_EQ(moraine::EngineArguments(setup), (Args{"+set", "fs_basepath", (root / "oa").string(), "+set",
                                                     "fs_game", "mymod", "+devmap", "valley"}));
}

TEST(MapCompile, BaseGameSettingElsewhereIsASecondBasePath) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "data" / "baseoa");
    const fs::path map = MakeGame(root, "work/mymod", {});
    CompileSetup setup;
    ASSERT_TRUE(moraine::PrepareCompile(map, root / "work/mymod", root / "data" / "baseoa", setup));
    EXPECT_EQ(moraine::CompileSteps(setup, false)[0].args,
              (Args{"-game", "oa", "-fs_basepath", (root / "work").string(), "-fs_basepath",
                    (root / "data").string(), "-fs_game", "mymod", "-meta", map.string()}));
}

TEST(MapCompile, MapsOutsideTheWorkFoldersMapsAreRefused) {
    TempDir dir;
    const fs::path work = dir / "q3" / "mymod";
    MakeGame(dir.path(), "q3/mymod", {"q3/baseq3"});
    fs::create_directories(work / "maps" / "sub");
    testutil::WriteFile(work / "maps" / "sub" / "deep.map", "{\n}\n");
    testutil::WriteFile(work / "loose.map", "{\n}\n");
    struct Case {
        fs::path map;
        fs::path work;
        const char* message;
    };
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
    EXPECT_EQ(moraine::WorkFolderOfMap(work / "Maps" / "valley.map"), work);
    EXPECT_EQ(moraine::WorkFolderOfMap(work / "loose.map"), fs::path());
}

TEST(MapCompile, ProgramsAreFoundByPathOrOnThePathList) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    testutil::WriteFile(dir / "bin" / "q3map2", "#!/bin/sh\n");
    testutil::WriteFile(dir / "bin" / "plain", "not a program");
    ::chmod((dir / "bin" / "q3map2").c_str(), 0755);
    const std::string list = "/nonexistent::" + (dir / "bin").string();
    EXPECT_EQ(moraine::FindProgram("q3map2", list), dir / "bin" / "q3map2");
    EXPECT_EQ(moraine::FindProgram((dir / "bin" / "q3map2").string(), ""), dir / "bin" / "q3map2");
    EXPECT_EQ(moraine::FindProgram("plain", list), fs::path());
    EXPECT_EQ(moraine::FindProgram((dir / "bin" / "plain").string(), list), fs::path());
    EXPECT_EQ(moraine::FindProgram("q3map2", "/nonexistent"), fs::path());
    EXPECT_EQ(moraine::FindProgram("", list), fs::path());
}

TEST(CompileLogTest, KnownFailuresBecomePlainMessages) {
    struct Case {
        std::string log;
        unsigned problems;
        bool failure;
        const char* says; // a piece of the one message
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        CompileLog log;
        log.Feed(c.log);
        log.Finish();
        EXPECT_EQ(log.problems(), c.problems);
        EXPECT_EQ(log.HasFailure(), c.failure);
        const auto messages = log.Messages();
        if (!c.says) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
    }
}

TEST(CompileLogTest, LinesSplitAcrossPiecesAndOverlongLines) {
    CompileLog log;
    const std::string text = "WARNING: Couldn't find image for shader textures/x/y\r\n******* lea";
    for (char c : text)
        log.Feed(std::string_view(&c, 1));
    log.Feed("ked ****");
    log.Finish(); // the last line had no line end
    EXPECT_EQ(log.problems(), unsigned(CompileLog::kMissingImages | CompileLog::kLeak));
    EXPECT_NE(log.Messages()[1].find("(textures/x/y)"), std::string::npos) << log.Messages()[1];

    // A stream without line ends is cut, not kept whole; what follows is still read.
    CompileLog flood;
    flood.Feed(std::string(3 * CompileLog::kMaxLine, 'x'));
    flood.Feed("\nBackwards tree volume\n");
    EXPECT_EQ(flood.problems(), unsigned(CompileLog::kNoHull));
}

} // namespace
