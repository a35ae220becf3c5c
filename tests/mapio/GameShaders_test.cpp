#include "mapio/GameShaders.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(GameShaders, NamesStandOutsideEveryBlock) {
    const std::string script =
        "// skies/commented { }\r\nskies/q3dm0\r\n{\r\n  qer_editorimage env/x.tga\r\n"
        "  {\r\n    map $lightmap\r\n  }\r\n}\r\n/* textures/hidden */ textures/a/b{ }";
    EXPECT_EQ(moraine::ShaderNamesInScript(script),
              (std::vector<std::string>{"skies/q3dm0", "textures/a/b"}));
}

TEST(GameShaders, SkyFoundInTheWorkFolderOrTheBaseFolderBesideIt) {
    testutil::TempDir game;
    const fs::path work = game / "mymod", base = game / "baseoa";
    fs::create_directories(work / "scripts");
    fs::create_directories(base / "scripts");
    testutil::WriteFile(base / "scripts" / "other.shader", "skies/other { }");
    EXPECT_FALSE(moraine::GameHasShader(work.string(), "skies/q3dm0"));
    EXPECT_EQ(moraine::DefaultSkyShader(work.string(), false), "common/caulk");
    // IsQuake3 keeps naming the Quake III sky.
    EXPECT_EQ(moraine::DefaultSkyShader(work.string(), true), "skies/q3dm0");

    testutil::WriteFile(base / "scripts" / "sky.shader", "SKIES/Q3DM0\n{\n}\n");
    EXPECT_TRUE(moraine::GameHasShader(work.string(), "skies/q3dm0"));
    EXPECT_EQ(moraine::DefaultSkyShader(work.string() + "/", false), "skies/q3dm0");
    fs::remove(base / "scripts" / "sky.shader");
    testutil::WriteFile(work / "scripts" / "mine.shader", "skies/q3dm0 { }");
    EXPECT_EQ(moraine::DefaultSkyShader(work.string(), false), "skies/q3dm0");
}

} // namespace
