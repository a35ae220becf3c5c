/*
 * Checks how shader scripts are made from three templates: one for single textures, one for
 * texture pairs and one for the vertex remap shader. The first tests pass template text straight
 * to BuildMetashader and compare the whole result; later ones go through GenerateMetashader, which
 * reads the templates from a folder and strips their comments first. The last of those runs on the
 * templates in data/templates and looks for the names and stages a blend needs. Path shortening,
 * comment removal and name cleaning are also tested alone.
 */
#include "mapio/Metashader.h"
#include "mapio/TerrainExport.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace {

const std::filesystem::path kShippedTemplates =
    std::filesystem::path(MORAINE_FIXTURES) / "../../data/templates";

// Texture i is 256 * (i + 1) wide and 128 high, so widths differ between entries: tex0 has 256 and
// tex1 has 512.
std::vector<CMetashaderTexture> Palette(int n) {
    std::vector<CMetashaderTexture> palette;
    for (int i = 0; i < n; ++i)
        palette.push_back(
            {"/q3/baseq3/textures/mymap/tex" + std::to_string(i) + ".jpg", 256u * unsigned(i + 1), 128});
    return palette;
}

std::string Build(int n, const char* noblend, const char* blend, const char* remap) {
    CTextBuffer out;
    BuildMetashader(out, "folder", "name", Palette(n), CMetashaderGridInfo{}, noblend, blend, remap);
    return out.Str();
}

TEST(Metashader, BlocksComeInIndexThenPairOrder) {
    EXPECT_EQ(Build(3, "N%I%%J%", "B%I%%J%", "R%I%%J%"),
              "N0-1\r\n\r\nN1-1\r\n\r\nN2-1\r\n\r\nB01\r\n\r\nB02\r\n\r\nB12\r\n\r\nR-1-1");
    // One texture has no partner, so the pair template leaves no trace, not even a separator.
    EXPECT_EQ(Build(1, "N%I%", "B%I%%J%", "R"), "N0\r\n\r\nR");
    // A template without tokens is copied unchanged once per block.
    EXPECT_EQ(Build(2, "plain", "plain", "plain"), "plain\r\n\r\nplain\r\n\r\nplain\r\n\r\nplain");
}

TEST(Metashader, EveryTokenGetsItsValue) {
    CMetashaderGridInfo grid;
    grid.cellWidthX = 256;
    grid.cellWidthY = 128;
    grid.widthX = 3072;
    // The fraction shows that mesh widths are printed as whole numbers: 1536.4 must come out as
    // 1536.
    grid.widthY = 1536.4f;
    grid.stepS = 1;
    grid.stepT = 2;
    grid.tileU = 512;
    grid.tileV = 384;
    // The paths mix both kinds of separator, and the sizes differ from entry to entry, so a value
    // taken from the wrong texture shows up in the comparison.
    std::vector<CMetashaderTexture> palette = {{"C:\\q3\\baseq3\\textures\\rocks\\granite.jpg", 256, 64},
                                               {"/q3/baseq3/textures/grass/short.tga", 128, 32},
                                               {"/q3/baseq3/textures/sand/dune.png", 512, 1024}};
    const char* all =
        "%METASHADER_NAME%|%I%|%J%|%TEXTURE_0_MAP%|%TEXTURE_0_SIZEX%|%TEXTURE_0_SIZEY%|"
        "%TEXTURE_0_SGEN%|%TEXTURE_0_TGEN%|%TEXTURE_0_TCMOD%|%TEXTURE_I_MAP%|%TEXTURE_I_SIZEX%|"
        "%TEXTURE_I_SIZEY%|%TEXTURE_J_MAP%|%TEXTURE_J_SIZEX%|%TEXTURE_J_SIZEY%|%MESH_DIVWIDTHX%|"
        "%MESH_DIVWIDTHY%|%MESH_WIDTHX%|%MESH_WIDTHY%";
    CTextBuffer out;
    BuildMetashader(out, "f", "n", palette, grid, "", all, "");
    const std::string common = "f/n|";
    // The TEXTURE_0 values belong to palette entry 0 in all blocks, even in the pair 1|2 where
    // that entry takes no part. 512 and 384 are tileU and tileV, placed on the first and second
    // axis.
    const std::string tex0 = "textures/rocks/granite.jpg|256|64|512 0 0|0 384 0|0.125 0.125|";
    const std::string mesh = "256|128|3072|1536";
    // The three empty single blocks still get their separators, which gives the six line ends in
    // front. The separator at the very end stands before the empty remap block.
    EXPECT_EQ(out.Str(), "\r\n\r\n\r\n\r\n\r\n\r\n" + common + "0|1|" + tex0 +
                             "textures/rocks/granite.jpg|256|64|textures/grass/short.tga|128|32|" + mesh +
                             "\r\n\r\n" + common + "0|2|" + tex0 +
                             "textures/rocks/granite.jpg|256|64|textures/sand/dune.png|512|1024|" + mesh +
                             "\r\n\r\n" + common + "1|2|" + tex0 +
                             "textures/grass/short.tga|128|32|textures/sand/dune.png|512|1024|" + mesh +
                             "\r\n\r\n");
    // Where no J takes part its texture values stay empty.
    BuildMetashader(out, "f", "n", palette, grid, "", "", all);
    EXPECT_NE(out.Str().find("f/n|-1|-1|" + tex0 + "||||||" + mesh), std::string::npos);
}

TEST(Metashader, ShaderPathIsLastFolderAndFileName) {
    // The last folder and the file name survive behind "textures/", whichever separator the path
    // uses. Dots in a folder or file name must not cut anything off, and a bare file name gets the
    // prefix alone.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\quake3\\baseq3\\textures\\mymap\\rock.jpg", "textures/mymap/rock.jpg"},
        {"/home/me/q3/baseq3/textures/My.Maps/rock.face.tga", "textures/My.Maps/rock.face.tga"},
        {"/q3/textures/mymap/noext", "textures/mymap/noext"},
        {"rock.jpg", "textures/rock.jpg"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(TextureShaderPath(path), expected) << path;
}

TEST(Metashader, CommentsRunThroughTheLineFeed) {
    // The line end goes with the comment, so the next line moves up: "; comment\r\nnext" leaves
    // "next" on the line before it. Blanks in front of the semicolon stay, and a comment without a
    // line feed runs to the end of the text.
    const std::pair<const char*, const char*> cases[] = {
        {"q3map_alphaMod dotproduct2 ; comment\r\nnext", "q3map_alphaMod dotproduct2 next"},
        {"; whole line\nkept\n", "kept\n"},
        {"a ; to the end", "a "},
        {"no comment\r\n", "no comment\r\n"},
        {";;\n;\nx", "x"},
    };
    for (const auto& [text, expected] : cases) {
        CTextBuffer buffer(text);
        StripComments(buffer);
        EXPECT_EQ(buffer.Str(), expected) << text;
    }
}

TEST(Metashader, MissingTemplateIsNamedAndKeepsTheText) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "t_noblend.shader", "N ; c\n");
    testutil::WriteFile(dir / "t_vertexremap.shader", "R");
    CTextBuffer out("previous");
    std::string error;
    EXPECT_FALSE(GenerateMetashader(out, error, dir.path(), "t", "f", "n", Palette(2), {}));
    EXPECT_EQ(error, "ERROR. Couldn't find:\n\n" + (dir / "t_blend.shader").string());
    // A failed call must leave the caller's text alone; once the missing template exists, the next
    // call replaces "previous" instead of adding to it.
    EXPECT_EQ(out.Str(), "previous");
    testutil::WriteFile(dir / "t_blend.shader", "B%I%%J%");
    ASSERT_TRUE(GenerateMetashader(out, error, dir.path(), "t", "f", "n", Palette(2), {}));
    EXPECT_EQ(out.Str(), "N \r\n\r\nN \r\n\r\nB01\r\n\r\nR");
}

// The shipped templates must give the map compiler complete shaders under the names it derives from
// the terrain entity, with a vertex-alpha blend in every pair shader, and name the remap shader they define.
TEST(Metashader, ShippedTemplatesMakeBlendingShaders) {
    std::vector<std::string> names = ReadTemplateList(kShippedTemplates);
    ASSERT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        CTextBuffer out;
        std::string error;
        ASSERT_TRUE(
            GenerateMetashader(out, error, kShippedTemplates, name, "mymap", "terrain", Palette(3), {}))
            << error;
        const std::string& text = out.Str();
        // A percent sign left over would be a token that got no value, and a semicolon a comment
        // that was not stripped.
        EXPECT_EQ(text.find('%'), std::string::npos) << name;
        EXPECT_EQ(text.find(';'), std::string::npos) << name;
        EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'))
            << name;
        // The line end is part of the search text, so that "terrain_0" is not found inside
        // "terrain_0to1".
        for (const char* shader : {"textures/mymap/terrain_0\r\n", "textures/mymap/terrain_2\r\n",
                                   "textures/mymap/terrain_0to1\r\n", "textures/mymap/terrain_1to2\r\n"})
            EXPECT_NE(text.find(shader), std::string::npos) << name << " " << shader;
        size_t pair = text.find("textures/mymap/terrain_1to2");
        // The shader ends at the first closing brace in column one. Stage braces therefore have to
        // be indented in the templates, or the block is cut short and the searches below miss
        // their lines.
        std::string block = text.substr(pair, text.find("\r\n}", pair) - pair);
        EXPECT_NE(block.find("map textures/mymap/tex1.jpg"), std::string::npos);
        EXPECT_NE(block.find("map textures/mymap/tex2.jpg"), std::string::npos);
        EXPECT_NE(block.find("alphaGen vertex"), std::string::npos);
        EXPECT_NE(block.find("blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA"), std::string::npos);
        EXPECT_NE(block.find("map $lightmap"), std::string::npos);
        EXPECT_NE(block.find("q3map_tcGen ivector ( "), std::string::npos);
        const std::string remap = VertexRemapShader(kShippedTemplates, name, "mymap", "terrain");
        EXPECT_EQ(remap, "textures/mymap/terrain.vertex");
        // Finding the name is not enough: the opening brace on the next line shows that the shader
        // is defined there and not just mentioned.
        EXPECT_NE(text.find(remap + "\r\n{"), std::string::npos) << name;
    }
}

} // namespace

TEST(Metashader, ShaderSafeNameGivesOneUnderscoreALetter) {
    // Two inputs use octal escapes because a hex escape has no length limit: in "\x8bb" the letter
    // b would be read as another hex digit.
    const struct {
        std::string in, out;
    } cases[] = {
        {"valley-2_b", "valley-2_b"},
        {"Gel\xc3\xa4nde Ost", "Gel_nde_Ost"}, // two-byte letter
        {"\xe5\xb1\xb1", "_"},                 // three bytes
        {"a\360\237\214\213b", "a_b"},         // four bytes
        {"a\303b", "a_b"},                     // lead byte cut short
        {"\xa4\xa4", "__"},                    // stray continuation bytes, one each
        {"x\xe5\xb1", "x__"},                  // cut by the end: byte by byte
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShaderSafeName(c.in), c.out) << c.in;
}
