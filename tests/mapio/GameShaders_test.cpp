#include "mapio/GameShaders.h"
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

TEST(GameShaders, NamesStandOutsideEveryBlock) {
    const std::string script =
        "// skies/commented { }\r\nskies/q3dm0\r\n{\r\n  qer_editorimage env/x.tga\r\n"
        "  {\r\n    map $lightmap\r\n  }\r\n}\r\n/* textures/hidden */ textures/a/b{ }";
    EXPECT_EQ(moraine::ShaderNamesInScript(script),
              (std::vector<std::string>{"skies/q3dm0", "textures/a/b"}));
    // A search stops at its match: nothing after it is read.
    std::vector<std::string> seen;
    EXPECT_FALSE(moraine::ForEachShaderName(script + " never/reached { }", [&seen](std::string_view name) {
        seen.emplace_back(name);
        return name != "textures/a/b";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"skies/q3dm0", "textures/a/b"}));
}

// The sky is looked up in every source of the game files: loose scripts of the work folder, and the
// base game beside it with its archives (OpenArena keeps skies/ in pak0.pk3). A face's "skies/q3dm0"
// is the script's "textures/skies/q3dm0": a shader named without that prefix is another shader.
TEST(GameShaders, SkyFoundInTheWorkFolderOrTheBaseGameAndItsArchives) {
    testutil::TempDir game;
    const fs::path work = game / "mymod", base = game / "baseoa";
    fs::create_directories(work / "scripts");
    fs::create_directories(base / "scripts");
    testutil::WriteFile(base / "scripts" / "other.shader", "textures/skies/other { }\nskies/q3dm0 { }");
    const auto sky = [&] {
        moraine::Vfs files;
        std::vector<std::string> warnings;
        files.OpenGame(work, {}, warnings);
        return std::pair{moraine::GameHasShader(files, "skies/q3dm0"),
                         moraine::DefaultSkyShader(files, false)};
    };
    EXPECT_EQ(sky(), std::pair(false, std::string("common/caulk")));
    // IsQuake3 keeps naming the Quake III sky.
    EXPECT_EQ(moraine::DefaultSkyShader(moraine::Vfs(), true), "skies/q3dm0");

    testutil::WritePk3(base / "pak0.pk3", {{"Scripts/Sky.SHADER", "TEXTURES/SKIES/Q3DM0\n{\n}\n"}});
    EXPECT_EQ(sky(), std::pair(true, std::string("skies/q3dm0")));
    fs::remove(base / "pak0.pk3");
    testutil::WriteFile(work / "scripts" / "mine.shader", "textures/skies/q3dm0 { }");
    EXPECT_EQ(sky(), std::pair(true, std::string("skies/q3dm0")));
    // A shader list naming other scripts does not hide a script from the lookup.
    testutil::WriteFile(work / "scripts" / "shaderlist.txt", "other\n");
    EXPECT_EQ(sky(), std::pair(true, std::string("skies/q3dm0")));
}

// The export's "Sky :" offers every shader with skyparms, loose or archived, as a face names it, and
// knows which cast sunlight; a name a map value cannot hold is not offered.
TEST(GameShaders, SkiesAreTheShadersWithSkyparms) {
    const std::string script =
        "textures/skies/blue\n{\n  q3map_sun 1 1 1 100 45 60\n  skyParms env/blue 512 -\n}\n"
        "textures/skies/grey { skyparms - 512 - }\n"
        "textures/rock/wall { { map $lightmap } }\n"
        "skies/bare { skyparms - 512 - }\n"
        "textures/skies/blue { skyparms - 256 - }\n"
        "// textures/skies/commented { skyparms - 512 - }\n"
        "textures/skies/dusk { q3map_sunExt 1 1 1 100 45 60 2 16 { map $lightmap } skyparms - 512 - }";
    EXPECT_EQ(moraine::SkyShadersInScript(script),
              (std::vector<moraine::GameSkyShader>{
                  {"skies/blue", true}, {"skies/grey", false}, {"skies/dusk", true}}));

    testutil::TempDir game;
    const fs::path work = game / "mymod", base = game / "baseoa";
    fs::create_directories(work / "scripts");
    fs::create_directories(base);
    testutil::WriteFile(work / "scripts" / "mine.shader", "textures/skies/zebra { skyparms - 512 - }\n"
                                                          "textures/skies/bad\"name { skyparms - 512 - }");
    testutil::WritePk3(base / "pak0.pk3", {{"scripts/sky.shader", script}});
    moraine::Vfs files;
    std::vector<std::string> warnings;
    files.OpenGame(work, {}, warnings);
    std::vector<std::string> names;
    for (const moraine::GameSkyShader& sky : moraine::GameSkyShaders(files))
        names.push_back(sky.name);
    EXPECT_EQ(names, (std::vector<std::string>{"skies/blue", "skies/dusk", "skies/grey", "skies/zebra"}));
    EXPECT_EQ(moraine::GameSkyShaders(files, 2).size(), 2u);
}

} // namespace
