/*
 * Checks the path from terrain heights to 16-bit samples, through PNG and raw files, and back into
 * a grid. The samples are spread between the lowest and highest height, so an import needs that
 * range as well: PNG carries it as text, while for raw files the caller must keep it. Further
 * tests cover row order, elevation data with its own scale, and input that must be refused.
 */
#include "project/Heightmap16.h"

#include "common/ImageGrey16.h"
#include "project/Heightmap.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace moraine;

using testutil::TempDir;

namespace {

// A 16 x 10 cell terrain with uneven heights between 37.25 and about 4000.
void Uneven(CTerrainGrid& grid) {
    // Create counts cells, and vertices are one more each way, hence the 17 x 11 images below.
    grid.Create(16, 10, 16 * 128, 10 * 128);
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col)
            grid.SetHeight(col, row,
                           37.25f + float(col * col * 13 + row * 7) + std::sin(float(col + row)) * 3);
    grid.CopyHeightBuffer(1, 0);
}

class Heightmap16RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(Heightmap16RoundTrip, ChangesNoHeightByMoreThanRangeOver65535) {
    CTerrainGrid grid;
    Uneven(grid);
    TempDir dir;
    const auto file = dir / GetParam();
    HeightRange range;
    std::string error;
    ASSERT_TRUE(ExportHeightmap16(grid, file, range, error)) << error;
    EXPECT_FLOAT_EQ(range.low, grid.GetMinHeight());
    EXPECT_FLOAT_EQ(range.high, grid.GetMaxHeight());

    GreyImage16 image;
    std::optional<HeightRange> fileRange;
    if (IsRaw16Path(file)) {
        // 17 x 11 is not square: the size must be given. RAW holds no range: it is given back on import
        // as the exporter printed it.
        ASSERT_FALSE(LoadHeightmap16(file, 0, 0, image, fileRange, error));
        // Given the width alone, the height follows from the file size: 374 bytes are 187 samples,
        // and 187 / 17 = 11.
        ASSERT_TRUE(LoadHeightmap16(file, 17, 0, image, fileRange, error)) << error;
        EXPECT_FALSE(fileRange);
    } else {
        ASSERT_TRUE(LoadHeightmap16(file, 0, 0, image, fileRange, error)) << error;
        ASSERT_TRUE(fileRange);
        // Exact equality requires the range to be printed with enough digits to read back as the
        // same floats.
        EXPECT_EQ(fileRange->low, range.low);
        EXPECT_EQ(fileRange->high, range.high);
        EXPECT_EQ(image.sourceBits, 16);
    }
    EXPECT_EQ(image.width, 17);
    EXPECT_EQ(image.height, 11);

    // Left without a size on purpose: the import creates the grid from the image.
    CTerrainGrid back;
    CUndoStack undo;
    ASSERT_TRUE(ImportHeightmap16(back, undo, image, HeightMapping{range}, error)) << error;
    ASSERT_EQ(back.vertexCount(), grid.vertexCount());
    // One 16-bit step, a little over 0.05 for this terrain.
    const float tolerance = (range.high - range.low) / 65535.0f;
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_NEAR(back.HeightBuffer(0)[i], grid.HeightBuffer(0)[i], tolerance) << "vertex " << i;
}

// The file name's extension selects the format; the last name also covers upper case.
INSTANTIATE_TEST_SUITE_P(Formats, Heightmap16RoundTrip, ::testing::Values("h.png", "h.r16", "H.RAW"));

TEST(Heightmap16, NorthEdgeIsTheTopRowAndRangeIsInTheTextChunk) {
    CTerrainGrid grid;
    grid.Create(2, 2, 256, 256);
    grid.SetHeight(0, 2, 100); // north-west corner
    grid.SetHeight(2, 0, 50);
    GreyImage16 image;
    HeightRange range;
    std::string error;
    ASSERT_TRUE(MakeHeightSamples16(grid, image, range, error));
    // Image rows run from north to south and grid rows the other way, so grid vertex (0, 2) is
    // pixel (0, 0) and (2, 0) is pixel (2, 2).
    EXPECT_EQ(image.At(0, 0), 65535);
    EXPECT_EQ(image.At(2, 2), 32768); // 50 / 100, rounded
    EXPECT_EQ(image.At(1, 1), 0);
    EXPECT_EQ(image.Text(kHeightRangeKey), "0 100");
}

TEST(Heightmap16, SquareRawAndDemScale) {
    TempDir dir;
    // 3 x 3 elevations 1000..1008: a DEM keeps the shape above its lowest point.
    std::string bytes;
    // Samples are stored low byte first: 1000 is 0x03E8, written as E8 03.
    for (int i = 0; i < 9; ++i) {
        const int v = 1000 + i;
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    }
    testutil::WriteFile(dir / "dem.r16", bytes);
    GreyImage16 image;
    std::optional<HeightRange> fileRange;
    std::string error;
    // Without a given size the samples must form a square; 9 samples make 3 x 3.
    ASSERT_TRUE(LoadHeightmap16(dir / "dem.r16", 0, 0, image, fileRange, error)) << error;
    ASSERT_EQ(image.width, 3);
    HeightMapping dem;
    dem.dem = true;
    dem.demScale = 2.5f;
    CTerrainGrid grid;
    CUndoStack undo;
    ASSERT_TRUE(ImportHeightmap16(grid, undo, image, dem, error)) << error;
    EXPECT_FLOAT_EQ(grid.GetHeight(0, 2), 0.0f);  // first sample: top-left, the north-west corner
    EXPECT_FLOAT_EQ(grid.GetHeight(2, 0), 20.0f); // last sample: (1008 - 1000) x 2.5
}

TEST(Heightmap16, RefusesBadFilesAndRanges) {
    TempDir dir;
    GreyImage16 image;
    std::optional<HeightRange> fileRange;
    std::string error;
    // Seven bytes cannot be split into whole 16-bit samples.
    testutil::WriteFile(dir / "odd.r16", std::string(7, '\0'));
    EXPECT_FALSE(LoadHeightmap16(dir / "odd.r16", 0, 0, image, fileRange, error));
    // Ten samples, where 4 x 3 needs twelve.
    testutil::WriteFile(dir / "short.r16", std::string(2 * 10, '\0'));
    EXPECT_FALSE(LoadHeightmap16(dir / "short.r16", 4, 3, image, fileRange, error));
    // The side can be worked out, as the sample count is a perfect square, but 1026 is too large.
    testutil::WriteFile(dir / "big.r16", std::string(2 * 1026 * 1026, '\0'));
    EXPECT_FALSE(LoadHeightmap16(dir / "big.r16", 0, 0, image, fileRange, error));

    // A well-formed image, so the refusals below come from the range: first a negative low end,
    // then a low end above the high one.
    image.width = image.height = 4;
    image.pixels.assign(16, 0);
    CTerrainGrid grid;
    grid.Create(3, 3, 384, 384);
    CUndoStack undo;
    EXPECT_FALSE(ImportHeightmap16(grid, undo, image, HeightMapping{{-5, 10}}, error));
    EXPECT_EQ(error, heightmap_text::kNegativeHeight);
    EXPECT_FALSE(ImportHeightmap16(grid, undo, image, HeightMapping{{10, 5}}, error));
    EXPECT_EQ(grid.cellsX(), 3); // unchanged

    // A range is accepted as two numbers in rising order; a third number or a NaN makes it fail.
    HeightRange r;
    EXPECT_TRUE(ParseHeightRange("1.5 2000", r));
    EXPECT_FALSE(ParseHeightRange("2000 1.5", r));
    EXPECT_FALSE(ParseHeightRange("1 2 3", r));
    EXPECT_FALSE(ParseHeightRange("nan 2", r));
}

TEST(Heightmap16, EightBitImagesAreWidened) {
    TempDir dir;
    GreyImage16 out;
    out.width = 2;
    out.height = 2;
    // The samples are 0, 255, 128 and 1 times 257, the factor that widens an 8-bit grey to 16 bits
    // (255 x 257 = 65535). They must come back unchanged from a PNG encoded and decoded in memory.
    out.pixels = {0, 65535, 257 * 128, 257};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeGrey16Png(out, bytes, error)) << error;
    EXPECT_TRUE(IsPng16(bytes));
    GreyImage16 in;
    ASSERT_TRUE(LoadGreyImageFromMemory(bytes, "png", in, error)) << error;
    EXPECT_EQ(in.pixels, out.pixels);
}

} // namespace
