/*
 * Builds a mod folder and a base game folder beside it, lists their textures through the CLI and
 * compares the text and JSON output. The picture sizes differ from file to file, so the listed
 * size shows which copy was chosen.
 */
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

using testutil::RunCli;
using testutil::TempDir;
using testutil::WritePk3;
namespace fs = std::filesystem;

namespace {

// Makes an uncompressed 24-bit TGA: an 18-byte header with width and height stored low byte first,
// then three bytes a pixel. A 16 x 32 picture has 18 + 1536 = 1554 bytes.
std::string Tga(int width, int height) {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = char(width & 0xFF);
    t[13] = char(width >> 8);
    t[14] = char(height & 0xFF);
    t[15] = char(height >> 8);
    t[16] = 24;
    return t + std::string(size_t(width * height * 3), '\x40');
}

TEST(CliTextures, ListsLooseAndArchivedTexturesAsTheWindowWould) {
    TempDir dir;
    const fs::path work = dir / "mymod";
    fs::create_directories(work / "textures/rock");
    testutil::WriteFile(work / "textures/rock/Granite.tga", Tga(8, 4));
    // The archived granite differs only in case from the loose file, which wins with 8x4. Files in
    // deeper folders aren't listed.
    WritePk3(work / "pak0.pk3", {{"textures/rock/granite.tga", Tga(2, 2)},
                                 {"textures/rock/notes.txt", "not a texture"},
                                 {"textures/rock/broken.tga", "xx"},
                                 {"textures/rock/deeper/hidden.tga", Tga(2, 2)}});
    WritePk3(dir / "baseq3/pak0.pk3", {{"textures/sand/Dune.TGA", Tga(16, 32)}});

    auto all = RunCli({"textures", "--mod", work.string()});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "textures/rock/Granite.tga  8x4  work\n"
                       "textures/sand/Dune.TGA  16x32  base/pak0.pk3\n");
    EXPECT_NE(all.err.find("broken.tga left out"), std::string::npos) << all.err;

    auto json = RunCli({"textures", "--mod", work.string(), "--folder", "SAND", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n  {\"path\": \"textures/sand/Dune.TGA\", \"width\": 16, \"height\": 32, \"bytes\": " +
                  std::to_string(Tga(16, 32).size()) + ", \"from\": \"base/pak0.pk3\"}\n]\n");

    EXPECT_EQ(RunCli({"textures", "--mod", (dir / "absent").string()}).status, 1);
}

} // namespace
