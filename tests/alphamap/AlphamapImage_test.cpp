/*
 * Writes a terrain's alpha indices and palette to image files and imports them again. The fixture
 * supplies a grid and three colours, and each test works in its own temporary directory. The round
 * trip runs once for each file name; the other tests pin down the row order, the role of black as
 * the palette's end, the mapping of true colour pixels, and the refusals, where the target must
 * stay as it was.
 */
#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "common/Image.h"
#include "terrain/TerrainGrid.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

using testutil::TempDir;

namespace {

// The parameter is a file name whose extension selects the format. The TEST_F cases share the
// fixture but have no parameter, so they must not call GetParam.
class AlphamapImageTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // 32 x 20 cells have 33 x 21 vertices, and the image has one pixel for each vertex.
        grid.Create(32, 20, 4096, 2560);
        for (uint32_t c : {0x0000FFu, 0x00FF00u, 0xFF0000u})
            palette.AddEntry(c);
        // 7 leaves 1 when divided by 3, so the indices run 0, 1, 2. A row of 33 vertices starts
        // again at 0, which gives a column the same index in every row.
        for (int v = 0; v < grid.vertexCount(); ++v)
            grid.SetAlphaIndex(v, (v * 7) % 3);
    }
    CTerrainGrid grid;
    CAlphamapMan palette;
};

TEST_P(AlphamapImageTest, ExportThenImportGivesBackIndicesAndColours) {
    TempDir dir;
    const std::string path = (dir / GetParam()).string();
    std::string error;
    ASSERT_TRUE(WriteAlphamapImage(grid, palette, path, error)) << error;

    moraine::Image image;
    ASSERT_TRUE(moraine::LoadImage(path, image, error));
    // The slots after the three colours must be black, since the import takes the first black as
    // the end of the palette.
    EXPECT_EQ(image.BitsPerPixel(), 8);
    for (int i = 3; i < 256; ++i)
        ASSERT_EQ(image.GetColorFromIndex(i), 0u) << i;
    // The north edge is the top row: vertex (col, row) is pixel (col, vertsY - 1 - row).
    EXPECT_EQ(image.GetIndexFromPixel(5, 0), grid.GetAlphaIndex(5, grid.vertsY() - 1));
    EXPECT_EQ(image.GetIndexFromPixel(0, grid.vertsY() - 1), grid.GetAlphaIndex(0, 0));

    CTerrainGrid back;
    back.Create(32, 20, 4096, 2560);
    CAlphamapMan backPalette;
    // This entry must be gone afterwards: the count of 3 shows that the import replaces the
    // palette and does not append to it.
    backPalette.AddEntry(0x777777);
    ASSERT_TRUE(ImportAlphamap(back, backPalette, path, error)) << error;
    EXPECT_EQ(backPalette.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(backPalette.GetColour(i), palette.GetColour(i));
    for (int v = 0; v < grid.vertexCount(); ++v)
        ASSERT_EQ(back.GetAlphaIndex(v), grid.GetAlphaIndex(v)) << v;
}

// The upper-case name checks that the extension's case does not matter.
INSTANTIATE_TEST_SUITE_P(Formats, AlphamapImageTest, ::testing::Values("a.pcx", "a.PCX", "a.bmp", "a.png"));

TEST_F(AlphamapImageTest, BottomLeftPixelHoldsVertexZero) {
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.SetAlphaIndex(v, 0);
    // A single 2 among zeros tells the bottom row from the top one.
    grid.SetAlphaIndex(0, 0, 2);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteAlphamapImage(grid, palette, (dir / "a.pcx").string(), error));
    moraine::Image image;
    ASSERT_TRUE(moraine::LoadImage(dir / "a.pcx", image, error));
    EXPECT_EQ(image.GetIndexFromPixel(0, image.Height() - 1), 2);
    EXPECT_EQ(image.GetIndexFromPixel(0, 0), 0);
}

TEST_F(AlphamapImageTest, WrongSizeIsRefusedAndNothingChanges) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteAlphamapImage(grid, palette, (dir / "a.pcx").string(), error));
    CTerrainGrid other;
    // One column fewer than the image, with the same number of rows. Index 1 throughout and a
    // palette of one colour make even a partial import visible.
    other.Create(31, 20, 4096, 2560);
    for (int v = 0; v < other.vertexCount(); ++v)
        other.SetAlphaIndex(v, 1);
    CAlphamapMan otherPalette;
    otherPalette.AddEntry(0x123456);
    EXPECT_FALSE(ImportAlphamap(other, otherPalette, (dir / "a.pcx").string(), error));
    EXPECT_EQ(
        error,
        "Error importing the alphamap.\n\nPossible cause could be wrong width and/or height of PCX image"
        "\n\nThe image is 33 x 21 pixels; the terrain has 32 x 21 vertices.");
    EXPECT_EQ(otherPalette.GetCount(), 1);
    for (int v = 0; v < other.vertexCount(); ++v)
        ASSERT_EQ(other.GetAlphaIndex(v), 1);
    // The index import by itself refuses the size too.
    EXPECT_FALSE(LoadAlphaFromFile(other, (dir / "a.pcx").string(), error));
    EXPECT_FALSE(ImportAlphamap(other, otherPalette, (dir / "missing.pcx").string(), error));
}

TEST_F(AlphamapImageTest, PaletteStartingWithBlackImportsEmptyButKeepsPixelIndices) {
    palette.Reset();
    // Black in slot 0 ends the palette before its first entry, while the pixels still carry their
    // indices.
    palette.SetEntries({0, 0x00FF00, 0xFF0000});
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteAlphamapImage(grid, palette, (dir / "a.bmp").string(), error));
    CAlphamapMan back;
    CTerrainGrid backGrid;
    // Only the vertex counts have to match the image; the extent of 1 x 1 does not matter.
    backGrid.Create(32, 20, 1, 1);
    ASSERT_TRUE(ImportAlphamap(backGrid, back, (dir / "a.bmp").string(), error));
    EXPECT_EQ(back.GetCount(), 0);
    EXPECT_EQ(backGrid.GetAlphaIndex(1), grid.GetAlphaIndex(1));
    // Indices past the palette are reported by the pre-check.
    int col, row, index;
    EXPECT_TRUE(FindIndexOutsidePalette(backGrid, back.GetCount(), col, row, index));
}

TEST_F(AlphamapImageTest, IndexThatDoesNotFitAPixelIsRefusedAndNamed) {
    // A pixel of 8 bits holds 0 to 255, so both 300 and the -1 below must be refused, and no file
    // may be left behind.
    grid.SetAlphaIndex(3, 1, 300);
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteAlphamapImage(grid, palette, (dir / "a.pcx").string(), error));
    EXPECT_NE(error.find("(3, 1)"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.pcx"));
    grid.SetAlphaIndex(3, 1, -1);
    EXPECT_FALSE(WriteAlphamapImage(grid, palette, (dir / "a.pcx").string(), error));
}

TEST_F(AlphamapImageTest, FailedWriteIsReported) {
    TempDir dir;
    std::string error;
    // The directory "no" does not exist, so the file cannot be opened.
    EXPECT_FALSE(WriteAlphamapImage(grid, palette, (dir / "no" / "a.pcx").string(), error));
    EXPECT_FALSE(error.empty());
}

TEST_F(AlphamapImageTest, TrueColourImageMapsColoursToIndices) {
    moraine::Image image;
    ASSERT_TRUE(image.Create(grid.vertsX(), grid.vertsY(), 24));
    // Columns 0 to 9 get one colour and the rest the other, the same in every row, so the row
    // order plays no part.
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetColorForPixel(x, y, x < 10 ? 0x0000FF : 0x00FF00);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(moraine::SaveImage(dir / "t.png", image, moraine::ImageFormat::Png, error));
    CAlphamapMan back;
    ASSERT_TRUE(ImportAlphamap(grid, back, (dir / "t.png").string(), error)) << error;
    ASSERT_EQ(back.GetCount(), 2);
    // Looked up through the palette, so the test does not fix which colour gets which index;
    // columns 0 and 20 lie on either side of the border at 10.
    EXPECT_EQ(back.GetColour(grid.GetAlphaIndex(0, 0)), 0x0000FFu);
    EXPECT_EQ(back.GetColour(grid.GetAlphaIndex(20, 0)), 0x00FF00u);
    CAlphamapMan colours; // the map import's two steps agree with the one above
    ASSERT_TRUE(colours.LoadColoursFromFile((dir / "t.png").string(), error));
    EXPECT_EQ(colours.GetCount(), 2);
    EXPECT_EQ(colours.GetColour(0), back.GetColour(0));
}

} // namespace
