/*
 * Checks 8-bit height maps in both directions. Export scales the highest vertex to grey 255 and
 * puts north on top; import sizes the grid from the image, one vertex per pixel, and scales grey
 * 255 to the height given by the caller. An accepted import adds one undo step, while a refused
 * one must leave both grid and undo stack untouched.
 */
#include "project/Heightmap.h"

#include "common/Image.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

using testutil::TempDir;

namespace {

// Builds a plain image of one palette index. The check on Create is an EXPECT because ASSERT
// cannot be used in a function that returns a value.
moraine::Image Grey(int w, int h, uint8_t value) {
    moraine::Image image;
    EXPECT_TRUE(image.Create(w, h, 8));
    // Multiplying by 0x010101 repeats the index in all three colour bytes: 200 becomes 0xC8C8C8.
    for (int i = 0; i < 256; ++i)
        image.SetColorForIndex(i, uint32_t(i) * 0x010101u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetIndexForPixel(x, y, value);
    return image;
}

TEST(HeightmapExport, GreyBmpNorthOnTop) {
    CTerrainGrid grid;
    grid.Create(12, 12, 3072, 3072);
    grid.HeightBuffer(0)[grid.VertexIndex(0, 12)] = 510; // north-west corner
    grid.HeightBuffer(0)[grid.VertexIndex(3, 0)] = 255;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(ExportHeightmap(grid, (dir / "h.bmp").string(), error)) << error;
    const auto bytes = testutil::ReadBytes(dir / "h.bmp");
    // Guards the fixed byte offsets read below.
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[28], 8); // bits per pixel
    moraine::Image image;
    ASSERT_TRUE(moraine::LoadImage(dir / "h.bmp", image, error));
    EXPECT_EQ(image.Width(), 13);
    EXPECT_EQ(image.Height(), 13);
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFFFFFFu);
    // 255 of 510 scales to 127.5, which is cut to 127 and not rounded up. Grid row 0 is the bottom
    // image row, 12.
    EXPECT_EQ(image.GetColorFromPixel(3, 12), 127u * 0x010101u);
    EXPECT_EQ(image.GetColorFromPixel(5, 5), 0u);
}

TEST(HeightmapExport, FailedWriteIsReported) {
    CTerrainGrid grid;
    grid.Create(2, 2, 256, 256);
    TempDir dir;
    std::string error;
    // The folder "no" does not exist, so the file cannot be created.
    EXPECT_FALSE(ExportHeightmap(grid, (dir / "no" / "h.bmp").string(), error));
    EXPECT_FALSE(error.empty());
}

TEST(HeightmapImport, RoundTripAndExactTopValue) {
    CTerrainGrid grid;
    grid.Create(4, 3, 512, 384);
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.HeightBuffer(0)[v] = float(v * 10);
    moraine::Image image;
    std::string error;
    ASSERT_TRUE(MakeHeightmapImage(grid, image, error));
    CUndoStack undo;
    undo.SetCapacity(4);
    CTerrainGrid back;
    // Starts at another size to show that the import replaces the dimensions.
    back.Create(1, 1, 128, 128);
    // The highest of the 20 vertices, 19 x 10 = 190. Export drops the original scale, so the
    // import must be given it again.
    const float top = float((grid.vertexCount() - 1) * 10);
    ASSERT_TRUE(ImportHeightmap(back, undo, &image, top, error)) << error;
    EXPECT_EQ(undo.Count(), 1);
    EXPECT_EQ(back.cellsX(), 4);
    EXPECT_EQ(back.cellsY(), 3);
    EXPECT_FLOAT_EQ(back.widthX(), 512);
    EXPECT_EQ(back.HeightBuffer(0)[back.VertexIndex(4, 3)], top); // 255 gives exactly H
    // One grey step is the allowed loss, 190 / 255 or about 0.75.
    for (int v = 0; v < grid.vertexCount(); ++v)
        EXPECT_NEAR(back.HeightBuffer(0)[v], grid.HeightBuffer(0)[v], top / 255.0f) << v;
}

// One refused import; with image false, a null pointer is passed in place of the image.
struct Refusal {
    int w, h;
    float height;
    bool image;
    const char* message;
};

class HeightmapRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HeightmapRefusal, ChangesNothing) {
    const Refusal r = GetParam();
    CTerrainGrid grid;
    grid.Create(5, 5, 640, 640);
    // A marker height that would be lost if the grid were rebuilt before the checks.
    grid.HeightBuffer(0)[3] = 7;
    CUndoStack undo;
    undo.SetCapacity(4);
    moraine::Image image = Grey(r.w, r.h, 255);
    std::string error;
    EXPECT_FALSE(ImportHeightmap(grid, undo, r.image ? &image : nullptr, r.height, error));
    EXPECT_EQ(error, r.message);
    EXPECT_EQ(undo.Count(), 0);
    EXPECT_EQ(grid.cellsX(), 5);
    EXPECT_EQ(grid.HeightBuffer(0)[3], 7);
}

// Each case breaks a single rule, so the expected message is unambiguous.
INSTANTIATE_TEST_SUITE_P(Cases, HeightmapRefusal,
                         ::testing::Values(Refusal{1026, 4, 256, true, heightmap_text::kTooLarge},
                                           Refusal{4, 1026, 256, true, heightmap_text::kTooLarge},
                                           Refusal{1, 4, 256, true, heightmap_text::kTooSmall},
                                           Refusal{4, 4, -1, true, heightmap_text::kNegativeHeight},
                                           Refusal{4, 4, 256, false, heightmap_text::kNoImage}));

TEST(HeightmapImport, BrightestGreyIsExactlyH) {
    CTerrainGrid grid;
    CUndoStack undo;
    moraine::Image image = Grey(3, 3, 255);
    std::string error;
    // Values such as 0.1 and 333.3 have no exact float form, so scaling by a rounded 1 / 255 could
    // miss them by a last digit; the comparison is exact.
    for (float h : {0.1f, 256.0f, 333.3f, 1e-7f, 12345.678f}) {
        ASSERT_TRUE(ImportHeightmap(grid, undo, &image, h, error));
        EXPECT_EQ(grid.HeightBuffer(0)[4], h);
    }
}

TEST(HeightmapImport, LargestAndZeroHeight) {
    CTerrainGrid grid;
    CUndoStack undo;
    // The limits from the accepted side: 1025 pixels make 1024 cells, and 2 pixels are enough for
    // one.
    moraine::Image image = Grey(1025, 2, 200);
    std::string error;
    // Zero is a valid height and gives flat ground, whatever the grey.
    ASSERT_TRUE(ImportHeightmap(grid, undo, &image, 0, error));
    EXPECT_EQ(grid.cellsX(), 1024);
    EXPECT_EQ(grid.GetMaxHeight(), 0);
    moraine::Image wide = Grey(129, 65, 0);
    ASSERT_TRUE(ImportHeightmap(grid, undo, &wide, 256, error));
    // Imported cells are 128 units wide: 129 pixels make 128 cells, or 16384 units.
    EXPECT_FLOAT_EQ(grid.widthX(), 16384);
    EXPECT_FLOAT_EQ(grid.widthY(), 8192);
}

TEST(HeightmapImport, InfoText) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(moraine::SaveImage(dir / "hm.bmp", Grey(7, 5, 1), moraine::ImageFormat::Bmp, error));
    moraine::Image image;
    std::string info;
    ASSERT_TRUE(LoadHeightmapImage((dir / "hm.bmp").string(), image, info, error));
    // The text holds the bare file name without its folder, and each line ends in CR LF.
    EXPECT_EQ(info, "FILENAME : hm.bmp\r\nSIZE : 7 x 5\r\nBBP : 8\r\n");
    EXPECT_FALSE(LoadHeightmapImage((dir / "none.bmp").string(), image, info, error));
}

} // namespace
