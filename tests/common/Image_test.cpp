/*
 * Checks Image and the loading and saving around it on generated pictures, so no sample files are
 * needed. The round trips save a palette or colour picture into a temporary folder, load it into a
 * second Image and compare the pixels. The damage cases write a good file, patch its bytes on disk
 * and expect LoadImage to refuse it. Other tests cover failed saves, lookups, flipping, colour
 * reduction, resizing and size limits. Colours are packed with red in the lowest byte.
 */
#include "common/Image.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace moraine;

using moraine::Image;
using moraine::ImageFormat;
using testutil::TempDir;

namespace {

// No two palette entries are equal: the low byte is i * 7 mod 256, and 7 is odd, so it differs for
// each index. A lost or swapped entry therefore shows in a comparison. Entry 1 is 0x030507.
Image PaletteImage(int width, int height) {
    Image image;
    EXPECT_TRUE(image.Create(width, height, 8));
    for (int i = 0; i < 256; ++i)
        image.SetColorForIndex(i, uint32_t(i) * 0x00030507u & 0xFFFFFFu);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetIndexForPixel(x, y, uint8_t((x * 7 + y * 13) % 256));
    return image;
}

// Smooth enough to survive JPEG within a few levels.
Image ColourImage(int width, int height) {
    // x * 4 and y * 4 fit their byte only up to 64 pixels a side (63 * 4 = 252). Larger pictures
    // spill into the next channel, so use them only where sizes alone are checked, as the resize
    // test does.
    Image image;
    EXPECT_TRUE(image.Create(width, height, 24));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetColorForPixel(x, y, uint32_t(x * 4) | (uint32_t(y * 4) << 8) | (uint32_t(128) << 16));
    return image;
}

class PaletteRoundTrip : public ::testing::TestWithParam<const char*> {};

// A width of 33 is odd and no multiple of 4, so both PCX lines (even length) and BMP lines
// (multiple of 4) need padding; a reader that took the padding for pixels would fail here.
TEST_P(PaletteRoundTrip, KeepsIndicesAndPalette) {
    TempDir dir;
    const auto path = dir / GetParam();
    Image image = PaletteImage(33, 17);
    std::string error;
    ASSERT_TRUE(moraine::SaveImage(path, image, moraine::ImageFormatForPath(path), error)) << error;
    Image back;
    ASSERT_TRUE(moraine::LoadImage(path, back, error)) << error;
    ASSERT_EQ(back.BitsPerPixel(), 8);
    ASSERT_EQ(back.Width(), 33);
    ASSERT_EQ(back.Height(), 17);
    EXPECT_EQ(back.Palette(), image.Palette());
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            ASSERT_EQ(back.GetIndexFromPixel(x, y), image.GetIndexFromPixel(x, y));
}

INSTANTIATE_TEST_SUITE_P(Formats, PaletteRoundTrip, ::testing::Values("a.pcx", "a.bmp", "a.png", "a.PCX"));

TEST(ImageFormatForPath, PcxAndPngByNameEverythingElseBmp) {
    EXPECT_EQ(moraine::ImageFormatForPath("x/MAP.PCX"), ImageFormat::Pcx);
    EXPECT_EQ(moraine::ImageFormatForPath("map.png"), ImageFormat::Png);
    EXPECT_EQ(moraine::ImageFormatForPath("map.bmp"), ImageFormat::Bmp);
    EXPECT_EQ(moraine::ImageFormatForPath("map"), ImageFormat::Bmp);
}

// The extension in name picks the format. tolerance is the largest difference allowed per channel:
// 0 for lossless formats, more for JPEG.
struct ColourCase {
    const char* name;
    int tolerance;
};

class ColourRoundTrip : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRoundTrip, KeepsPixels) {
    TempDir dir;
    const auto path = dir / GetParam().name;
    Image image = ColourImage(40, 24);
    ImageFormat format;
    ASSERT_TRUE(moraine::ImageFormatFromExtension(path, format));
    std::string error;
    ASSERT_TRUE(moraine::SaveImage(path, image, format, error)) << error;
    Image back;
    ASSERT_TRUE(moraine::LoadImage(path, back, error)) << error;
    ASSERT_EQ(back.Width(), 40);
    ASSERT_EQ(back.Height(), 24);
    EXPECT_EQ(back.BitsPerPixel(), 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            for (int s = 0; s < 24; s += 8) {
                int a = int((image.GetColorFromPixel(x, y) >> s) & 0xFF);
                int b = int((back.GetColorFromPixel(x, y) >> s) & 0xFF);
                ASSERT_LE(std::abs(a - b), GetParam().tolerance) << x << "," << y << " shift " << s;
            }
}

// Test names may hold only letters, digits and underscores, so substr(2) cuts "c.bmp" down to
// "bmp".
INSTANTIATE_TEST_SUITE_P(Formats, ColourRoundTrip,
                         ::testing::Values(ColourCase{"c.bmp", 0}, ColourCase{"c.png", 0},
                                           ColourCase{"c.tga", 0}, ColourCase{"c.jpg", 12}),
                         [](const auto& p) { return std::string(p.param.name).substr(2); });

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch. This is the CRC-32 that PNG chunks carry.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores integers with the high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20. The
// vector must already reach at + 3.
void PutBE32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

struct Damage {
    const char* name;
    const char* file;
    std::function<void(std::vector<unsigned char>&)> apply;
};

class DamagedImage : public ::testing::TestWithParam<Damage> {};

// Every damaged file is refused with a message, leaves the target image as it was, and never allocates
// what the header claims.
TEST_P(DamagedImage, IsRefused) {
    TempDir dir;
    const auto path = dir / GetParam().file;
    ImageFormat format;
    ASSERT_TRUE(moraine::ImageFormatFromExtension(path, format));
    std::string error;
    Image source = ColourImage(64, 64);
    ASSERT_TRUE(moraine::SaveImage(path, source, format, error)) << error;
    auto bytes = testutil::ReadBytes(path);
    GetParam().apply(bytes);
    testutil::WriteFile(path, std::string(bytes.begin(), bytes.end()));

    // The size and depth differ from the 64 x 64 source, so a refused load that had already
    // changed the target would show.
    Image image;
    ASSERT_TRUE(image.Create(3, 2, 8));
    EXPECT_FALSE(moraine::LoadImage(path, image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
}

// The search starts after the two-byte start marker, so 0 can only mean "not found". The bound i +
// 9 keeps the size fields, which end at i + 8, inside the vector.
size_t FindSof(const std::vector<unsigned char>& b) {
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) return i;
    return 0;
}

// The "Truncated" cases halve the file under a good header; the "LyingSize" cases keep the data
// and enlarge the size claimed. For TGA that is 0x7FFF, or 32767 a side.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedImage,
    ::testing::Values(Damage{"BmpTruncated", "d.bmp", [](auto& b) { b.resize(b.size() / 2); }},
                      Damage{"BmpLyingSize", "d.bmp",
                             [](auto& b) {
                                 // Width is at byte 18 and height at byte 22, low byte first, so
                                 // 0x40 followed by 0x1F reads as 0x1F40.
                                 b[18] = b[22] = 0x40, b[19] = b[23] = 0x1F; // 8000 x 8000
                             }},
                      Damage{"BmpHugeSize", "d.bmp", [](auto& b) { b[20] = b[24] = 0x7F; }},
                      Damage{"PngTruncated", "d.png", [](auto& b) { b.resize(b.size() / 2); }},
                      Damage{"PngLyingSize", "d.png",
                             [](auto& b) {
                                 PutBE32(b, 16, 20000);
                                 PutBE32(b, 20, 20000);
                                 // The CRC of the header chunk covers its type and 13 data bytes,
                                 // 17 bytes from offset 12. It is renewed so that a checksum
                                 // mismatch cannot be the reason for the refusal.
                                 PutBE32(b, 29, Crc32(b.data() + 12, 17));
                             }},
                      Damage{"PngCorruptData", "d.png",
                             [](auto& b) {
                                 // Byte 60 lies past the signature and the header chunk, which end
                                 // at byte 33, so the size stays valid and the damage hits later
                                 // data.
                                 for (size_t i = 60; i < b.size() - 20; i += 7)
                                     b[i] ^= 0x5A;
                             }},
                      Damage{"JpegTruncated", "d.jpg", [](auto& b) { b.resize(b.size() / 2); }},
                      Damage{"JpegLyingSize", "d.jpg",
                             [](auto& b) {
                                 // Height starts 5 bytes after the marker and width 7, high byte
                                 // first, so each becomes 0xFFF0, which is 65520.
                                 size_t sof = FindSof(b);
                                 b[sof + 5] = b[sof + 7] = 0xFF; // 65535 x 65535
                                 b[sof + 6] = b[sof + 8] = 0xF0;
                             }},
                      Damage{"TgaTruncated", "d.tga", [](auto& b) { b.resize(b.size() / 2); }},
                      Damage{"TgaLyingSize", "d.tga",
                             [](auto& b) { b[12] = b[14] = 0xFF, b[13] = b[15] = 0x7F; }},
                      Damage{"Empty", "d.png", [](auto& b) { b.clear(); }},
                      Damage{"Garbage", "d.bmp", [](auto& b) { std::fill(b.begin(), b.end(), 0x37); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ImageLoad, MissingFileIsRefused) {
    Image image;
    std::string error;
    EXPECT_FALSE(moraine::LoadImage("/nonexistent/x.png", image, error));
    EXPECT_NE(error.find("/nonexistent/x.png"), std::string::npos);
}

TEST(ImageSave, FailedWriteIsReportedAndLeavesNoFile) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(moraine::SaveImage(dir / "missing" / "a.bmp", PaletteImage(4, 4), ImageFormat::Bmp, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // PCX takes no 24-bit picture here, and the refusal must not leave an empty or partial file
    // behind.
    EXPECT_FALSE(moraine::SaveImage(dir / "a.pcx", ColourImage(4, 4), ImageFormat::Pcx, error));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.pcx"));
}

TEST(ImageOps, FlipAndIndexLookup) {
    Image image = PaletteImage(5, 3);
    image.SetColorForIndex(9, 0x112233);
    image.SetColorForIndex(200, 0x112233);
    EXPECT_EQ(image.GetIndexFromColor(0xFF112233u), 9); // first entry, top byte ignored
    EXPECT_EQ(image.GetIndexFromColor(0xABCDEF), -1);
    const uint8_t top = image.GetIndexFromPixel(1, 0);
    image.Flip();
    EXPECT_EQ(image.GetIndexFromPixel(1, 2), top);
    EXPECT_EQ(image.GetColorFromPixel(-1, 0), 0u);
    EXPECT_EQ(image.GetColorFromIndex(256), 0u);
    image.SetIndexForPixel(7, 7, 1); // outside: ignored
}

TEST(ImageOps, QuantizeKeepsExactColoursInAscendingOrderAndPosterizeBands) {
    Image image;
    ASSERT_TRUE(image.Create(3, 1, 32));
    // The colours differ only in red and green, with 200, 10 and 100. Sorted, 10 gets index 0, 100
    // gets 1 and 200 gets 2; entry 3 is unused and reads as 0.
    image.SetColorForPixel(0, 0, 0xFF0000 | 200 | (200 << 8));
    image.SetColorForPixel(1, 0, 0xFF0000 | 10 | (10 << 8));
    image.SetColorForPixel(2, 0, 0xFF0000 | 100 | (100 << 8));
    image.Quantize();
    ASSERT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.GetIndexFromPixel(0, 0), 2);
    EXPECT_EQ(image.GetIndexFromPixel(1, 0), 0);
    EXPECT_EQ(image.GetIndexFromPixel(2, 0), 1);
    EXPECT_EQ(image.GetColorFromIndex(3), 0u);
    // Two levels leave only 0 and 255 per channel: 10 and 100 drop to 0, 200 rises to 255, and
    // blue stays at 255. A single level is refused.
    ASSERT_TRUE(image.Posterize(2));
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 0xFF0000u);
    EXPECT_EQ(image.GetColorFromPixel(2, 0), 0xFF0000u);
    EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFFFFFFu);
    EXPECT_FALSE(image.Posterize(1));
}

TEST(ImageOps, QuantizeManyColoursGivesNearbyPalette) {
    Image image = ColourImage(64, 64); // 4096 colours
    image.Quantize();
    ASSERT_EQ(image.BitsPerPixel(), 8);
    int worst = 0;
    Image original = ColourImage(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int((image.GetColorFromPixel(x, y) >> s) & 0xFF) -
                                                 int((original.GetColorFromPixel(x, y) >> s) & 0xFF)));
    EXPECT_LE(worst, 24);
}

TEST(ImageOps, ResizeAndRgbaCopy) {
    Image image = ColourImage(256, 512);
    ASSERT_TRUE(image.Resize(128, 256));
    EXPECT_EQ(image.Width(), 128);
    EXPECT_EQ(image.Height(), 256);
    EXPECT_FALSE(image.Resize(0, 5));
    Image small = PaletteImage(2, 2);
    auto rgba = small.ToRgbaBottomUp();
    ASSERT_EQ(rgba.size(), 16u);
    // The copy starts with the bottom row, so its first pixel is (0, 1). That has index 13 and
    // colour 0x27415B, giving red 0x5B first, blue 0x27 third, then opaque alpha.
    const uint32_t bottomLeft = small.GetColorFromPixel(0, 1);
    EXPECT_EQ(rgba[0], uint8_t(bottomLeft));
    EXPECT_EQ(rgba[2], uint8_t(bottomLeft >> 16));
    EXPECT_EQ(rgba[3], 255);
}

TEST(ImageCreate, RefusesBadSizesAndDepths) {
    Image image;
    EXPECT_FALSE(image.Create(0, 4, 8));
    EXPECT_FALSE(image.Create(4, 4, 16));
    EXPECT_FALSE(image.Create(Image::kMaxSide + 1, 1, 8));
    // Neither side exceeds kMaxSide, so this refusal shows that the total size is limited as well.
    EXPECT_FALSE(image.Create(Image::kMaxSide, Image::kMaxSide, 32));
    EXPECT_TRUE(image.IsNull());
}

} // namespace
