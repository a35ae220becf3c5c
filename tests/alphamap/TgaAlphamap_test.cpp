/*
 * Writes alphamap indices to a grey TGA and reads them back, checking the grey values, the stored
 * bytes and the refusals. An index becomes a red value through TgaAlphamapRed, and a reader gets
 * it back as red * layers / 256, capped at layers - 1. The layer count is not taken from the file,
 * so the reader must be given the same number as the writer's palette had.
 */
#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "common/Settings.h"
#include "terrain/TerrainGrid.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

// The parameter is the number of layers.
class TgaAlphamapLayers : public ::testing::TestWithParam<int> {};

// Every index of 2, 5 and 256 layers goes out as grey and comes back, through q3map2's reading rule.
TEST_P(TgaAlphamapLayers, EveryIndexReadsBackAsQ3map2ReadsIt) {
    const int layers = GetParam();
    CTerrainGrid grid;
    grid.Create(16, 16, 1024, 1024); // 17 x 17 = 289 vertices, enough for 256 indices
    CAlphamapMan palette;
    std::vector<uint32_t> colours;
    for (int i = 0; i < layers; ++i)
        colours.push_back(moraine::PackColour(i, 1, 2));
    palette.SetEntries(colours);
    // Indices repeat along the vertices, so each layer is used at least once; with 256 layers
    // vertex 256 starts again at 0.
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.SetAlphaIndex(v, v % layers);

    for (int i = 0; i < layers; ++i) {
        const int red = TgaAlphamapRed(i, layers);
        // For index 2 of 5 layers the smallest red is 103: 103 * 5 / 256 gives 2, while 102 * 5 /
        // 256 gives 1.
        EXPECT_EQ(std::min(red * layers / 256, layers - 1), i) << i;
        if (i > 0) {
            EXPECT_LT(std::min((red - 1) * layers / 256, layers - 1), i) << "not the smallest red";
        }
    }

    testutil::TempDir dir;
    const std::string path = (dir / "a.TGA").string();
    std::string error;
    ASSERT_TRUE(WriteAlphamapImage(grid, palette, path, error)) << error;
    // A real grey TGA (image type 3, 8 bits), the north edge in the first stored row's place.
    const std::vector<unsigned char> bytes = testutil::ReadBytes(path);
    // 18 bytes of TGA header, then one byte for each vertex.
    ASSERT_GT(bytes.size(), 18u + 289u);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[16], 8);
    // Bit 5 of the descriptor byte says that the rows are stored from the top down; the top is the
    // grid's last row.
    const bool topDown = (bytes[17] & 0x20) != 0;
    const int firstRow = topDown ? grid.vertsY() - 1 : 0;
    // bytes[0] is the length of the ID field between header and pixels; the + 1 picks the second
    // pixel of the row.
    EXPECT_EQ(bytes[18 + bytes[0] + 1], TgaAlphamapRed(grid.GetAlphaIndex(1, firstRow), layers));

    CTerrainGrid back;
    back.Create(16, 16, 1024, 1024);
    CAlphamapMan backPalette;
    ASSERT_TRUE(LoadTgaAlphamap(back, backPalette, path, layers, error)) << error;
    for (int v = 0; v < grid.vertexCount(); ++v)
        ASSERT_EQ(back.GetAlphaIndex(v), grid.GetAlphaIndex(v)) << v;
    ASSERT_EQ(backPalette.GetCount(), layers);
    // A grey file carries no palette, so the reader has to supply colours, none of them black.
    for (int i = 0; i < layers; ++i)
        EXPECT_NE(backPalette.GetColour(i), 0u);
}

INSTANTIATE_TEST_SUITE_P(TgaAlphamap, TgaAlphamapLayers, ::testing::Values(2, 5, 256));

TEST(TgaAlphamap, NamesWeCannotWriteAreRefused) {
    CTerrainGrid grid;
    grid.Create(2, 2, 128, 128);
    CAlphamapMan palette;
    palette.AddEntry(0x0000FF);
    testutil::TempDir dir;
    // The last name has no extension at all. A refusal must name .tga in its message and leave no
    // file.
    for (const char* name : {"a.jpg", "a.jpeg", "a.gif", "alphamap"}) {
        std::string error;
        EXPECT_FALSE(WriteAlphamapImage(grid, palette, (dir / name).string(), error)) << name;
        EXPECT_NE(error.find(".tga"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
}

TEST(TgaAlphamap, ReadingRefusesAWrongSizeOrLayerCount) {
    CTerrainGrid grid;
    grid.Create(2, 2, 128, 128);
    CAlphamapMan palette;
    palette.AddEntry(0x0000FF);
    testutil::TempDir dir;
    const std::string path = (dir / "a.tga").string();
    std::string error;
    ASSERT_TRUE(WriteAlphamapImage(grid, palette, path, error)) << error;
    CTerrainGrid other;
    // 3 x 2 cells have 4 x 3 vertices, but the picture holds 3 x 3.
    other.Create(3, 2, 128, 128);
    EXPECT_FALSE(LoadTgaAlphamap(other, palette, path, 1, error));
    EXPECT_FALSE(LoadTgaAlphamap(grid, palette, path, 0, error));
    EXPECT_FALSE(LoadTgaAlphamap(grid, palette, path, 257, error));
    // Refused reads leave the palette as it was.
    EXPECT_EQ(palette.GetCount(), 1);
}

} // namespace
