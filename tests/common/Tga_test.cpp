#include "common/Image.h"
#include "common/Pcx.h"
#include "common/Tga.h"

#include <gtest/gtest.h>

#include <random>

using namespace moraine;

using moraine::Image;

namespace {

std::vector<uint8_t> Header(uint8_t type, int w, int h, uint8_t bits, uint8_t descriptor) {
    return {0,          0,
            type,       0,
            0,          0,
            0,          0,
            0,          0,
            0,          0,
            uint8_t(w), uint8_t(w >> 8),
            uint8_t(h), uint8_t(h >> 8),
            bits,       descriptor};
}

TEST(Tga, ReadsRleBottomUpTrueColour) {
    // 3 x 2, bottom row first: a run of 3 red, then 3 raw pixels (blue, green, white).
    auto b = Header(10, 3, 2, 24, 0);
    for (uint8_t v : {0x82, 0, 0, 255, 0x02, 255, 0, 0, 0, 255, 0, 255, 255, 255})
        b.push_back(v);
    Image image;
    std::string error;
    ASSERT_TRUE(moraine::DecodeTga(b, image, error)) << error;
    EXPECT_EQ(image.BitsPerPixel(), 24);
    EXPECT_EQ(image.GetColorFromPixel(0, 1), 0x0000FFu); // bottom row red
    EXPECT_EQ(image.GetColorFromPixel(2, 1), 0x0000FFu);
    EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFF0000u); // top row: blue, green, white
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x00FF00u);
    EXPECT_EQ(image.GetColorFromPixel(2, 0), 0xFFFFFFu);
}

TEST(Tga, ReadsTopDownGreyAndAlpha) {
    auto grey = Header(3, 2, 2, 8, 0x20);
    for (uint8_t v : {10, 20, 30, 40})
        grey.push_back(v);
    Image image;
    std::string error;
    ASSERT_TRUE(moraine::DecodeTga(grey, image, error)) << error;
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 20u * 0x010101u); // a grey heightmap reads its level
    EXPECT_EQ(image.GetColorFromPixel(0, 1), 30u * 0x010101u);

    auto rgba = Header(2, 1, 1, 32, 0x28);
    for (uint8_t v : {1, 2, 3, 128})
        rgba.push_back(v);
    ASSERT_TRUE(moraine::DecodeTga(rgba, image, error)) << error;
    EXPECT_EQ(image.BitsPerPixel(), 32);
    EXPECT_EQ(image.ColourRow(0)[0], 0x80010203u);
}

TEST(Tga, ReadsColourMapped) {
    auto b = Header(1, 2, 1, 8, 0x20);
    b[1] = 1;
    b[5] = 2; // two map entries of 24 bits
    b[7] = 24;
    for (uint8_t v : {0, 0, 255, 0, 255, 0, 1, 0})
        b.push_back(v);
    Image image;
    std::string error;
    ASSERT_TRUE(moraine::DecodeTga(b, image, error)) << error;
    EXPECT_EQ(image.GetIndexFromPixel(0, 0), 1);
    EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x0000FFu);
}

// 8-bit images keep their pixel values: a grey ramp palette as a grey file (what heightmap readers
// expect), any other palette colour-mapped; both read back with the same indices and colours.
TEST(Tga, Writes8BitImagesAsGreyOrColourMapped) {
    for (const bool grey : {true, false}) {
        Image source;
        ASSERT_TRUE(source.Create(3, 2, 8));
        for (int i = 0; i < 256; ++i)
            source.SetColorForIndex(i, grey ? uint32_t(i) * 0x010101u : uint32_t(i) * 0x000301u + 0x400000u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                source.SetIndexForPixel(x, y, uint8_t(40 * y + 7 * x + 1));
        const std::vector<uint8_t> bytes = moraine::EncodeTga(source);
        ASSERT_GE(bytes.size(), moraine::tga::kHeaderSize);
        EXPECT_EQ(bytes[2], grey ? 3 : 1);
        EXPECT_EQ(bytes[16], 8);
        Image read;
        std::string error;
        ASSERT_TRUE(moraine::DecodeTga(bytes, read, error)) << error;
        ASSERT_EQ(read.BitsPerPixel(), 8);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(read.GetIndexFromPixel(x, y), source.GetIndexFromPixel(x, y));
                EXPECT_EQ(read.GetColorFromPixel(x, y) & 0xFFFFFFu, source.GetColorFromPixel(x, y));
            }
    }
}

TEST(Tga, RefusesWhatTheDataCannotHold) {
    Image image;
    std::string error;
    EXPECT_FALSE(moraine::DecodeTga(Header(2, 60000, 60000, 32, 0), image, error)); // lying size
    auto rle = Header(10, 4, 4, 24, 0);
    for (int i = 0; i < 4; ++i)
        rle.insert(rle.end(), {0x83, 1, 2, 3});
    rle.resize(rle.size() - 2); // last run loses its pixel
    EXPECT_FALSE(moraine::DecodeTga(rle, image, error));
    EXPECT_FALSE(moraine::DecodeTga(Header(2, 2, 2, 7, 0), image, error)); // odd depth
    EXPECT_FALSE(moraine::DecodeTga(Header(1, 2, 2, 8, 0), image, error)); // mapped, no map
    EXPECT_FALSE(moraine::DecodeTga({0, 0, 2, 0}, image, error));          // short header
    EXPECT_TRUE(image.IsNull());
}

// Damaged copies of valid files, one byte or a cut at a time: refused or read, never a crash, a hang
// or an allocation the file cannot back (the sanitizers watch this test).
TEST(ImageFuzz, MutatedFilesNeverCrash) {
    Image source;
    ASSERT_TRUE(source.Create(37, 21, 8));
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            source.SetIndexForPixel(x, y, uint8_t((x / 5 + y) * 37));
    std::mt19937 rng(1234);
    for (auto format : {moraine::ImageFormat::Pcx, moraine::ImageFormat::Tga, moraine::ImageFormat::Bmp,
                        moraine::ImageFormat::Png, moraine::ImageFormat::Jpeg}) {
        std::vector<uint8_t> good;
        std::string error;
        ASSERT_TRUE(moraine::EncodeImage(source, format, good, error)) << error;
        const char* ext = format == moraine::ImageFormat::Tga ? "tga" : "";
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bad = good;
            const int kind = round % 3;
            if (kind == 0) bad.resize(rng() % bad.size());
            const int flips = kind == 1 ? 1 : 8;
            const size_t reach =
                kind == 1 ? std::min<size_t>(bad.size(), 64) : bad.size(); // header, or anywhere
            for (int k = 0; k < flips && reach > 0; ++k)
                bad[rng() % reach] = uint8_t(rng());
            Image out;
            if (moraine::LoadImageFromMemory(bad, ext, out, error)) {
                EXPECT_GT(out.Width(), 0);
                EXPECT_LE(int64_t(out.Width()) * out.Height(), Image::kMaxPixels);
            }
        }
    }
}

} // namespace
