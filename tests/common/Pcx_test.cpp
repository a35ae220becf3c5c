/*
 * Tests the PCX encoder and decoder in memory, without touching the disk. Generated 8-bit pictures
 * go through EncodePcx, and the bytes are then read twice: by StrictDecode, a separate reader that
 * enforces the line rules, and by DecodePcx. That way an error shared by encoder and decoder
 * cannot hide. Hand-built bytes cover the 24-bit layout, and damaged copies of a good file must be
 * refused with the target left alone.
 */
#include "common/Image.h"
#include "common/Pcx.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace moraine;

using moraine::Image;

namespace {

// A palette image whose rows mix long runs (longer than one packet), single bytes and bytes with the
// top two bits set, which must never be written as literals.
Image MakeIndexImage(int width, int height, unsigned seed) {
    Image image;
    EXPECT_TRUE(image.Create(width, height, 8));
    // The standard fixes the output of mt19937, and plain % is used instead of a distribution, so
    // a seed gives the same picture on every platform.
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            // Runs are 1 to 80 pixels long, while a packet's six-bit count ends at 63, so the
            // longer ones must be split. The loop below cuts a run at the end of its row.
            int run = int(rng() % 80) + 1;
            auto value = uint8_t(rng() % 3 == 0 ? 0xC0 + rng() % 64 : rng() % 256);
            for (int k = 0; k < run && x < width; ++k)
                image.SetIndexForPixel(x++, y, value);
        }
    }
    // The mask is needed because the product outgrows 24 bits: 255 * 0x010203 is 0x10100FD, which
    // is kept as 0x0100FD.
    for (int i = 0; i < 256; ++i)
        image.SetColorForIndex(i, uint32_t(i * 0x010203u) & 0xFFFFFFu);
    return image;
}

// Decodes the way the map compiler does: packets per scan line, a run past the line's bytes is an error.
struct StrictResult {
    bool ok = true;
    std::string why;
    // Row after row, width bytes each; the padding is checked but not stored.
    std::vector<uint8_t> pixels;
};

StrictResult StrictDecode(const std::vector<uint8_t>& b) {
    StrictResult r;
    // Returns a copy of r with the reason filled in, so a check can leave the function in one
    // statement.
    auto fail = [&](std::string why) {
        r.ok = false;
        r.why = std::move(why);
        return r;
    };
    // The smallest possible file: a 128-byte header and, at the end, a marker byte with 256
    // entries of 3 bytes.
    if (b.size() < 128 + 769) return fail("short");
    if (b[0] != 0x0A || b[1] != 5 || b[2] != 1 || b[3] != 8 || b[65] != 1) return fail("header");
    // The header stores the first and last column and row, both inclusive, hence the + 1.
    const int width = (b[8] | (b[9] << 8)) - (b[4] | (b[5] << 8)) + 1;
    const int height = (b[10] | (b[11] << 8)) - (b[6] | (b[7] << 8)) + 1;
    const int bpl = b[66] | (b[67] << 8);
    // Bytes per line must be the smallest even number that holds the width: 34 for a width of 33,
    // and 64 for 64.
    if (bpl % 2 != 0 || bpl < width || bpl > width + 1) return fail("bytes per line");
    if (b[b.size() - 769] != 0x0C) return fail("palette marker");
    size_t pos = 128;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            uint8_t v = b[pos++];
            int run = 1;
            // With the top two bits set, the byte is a count in its low six bits and the value
            // follows. That is why a single pixel of 0xC0 or more needs a run of one.
            if ((v & 0xC0) == 0xC0) {
                run = v & 0x3F;
                v = b[pos++];
            }
            // The limit is the width, not bytes per line, so a run may not swallow the padding
            // byte either.
            if (x + run > width) return fail("run past line end at row " + std::to_string(y));
            for (int k = 0; k < run; ++k)
                r.pixels.push_back(v);
            x += run;
        }
        for (int pad = width; pad < bpl; ++pad) {
            if (b[pos++] != 0) return fail("padding is not a literal zero packet");
        }
    }
    // Decoding must end exactly at the palette marker, with no bytes left between the two.
    if (pos != b.size() - 769) return fail("trailing data");
    return r;
}

class PcxWidths : public ::testing::TestWithParam<int> {};

TEST_P(PcxWidths, WritesStrictLinesAndReadsBackIdentically) {
    const int width = GetParam();
    Image image = MakeIndexImage(width, 7, unsigned(width));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(moraine::EncodePcx(image, bytes, error)) << error;

    StrictResult strict = StrictDecode(bytes);
    // Must stop here on failure, since a decode that was cut short leaves fewer pixels than the
    // loop below indexes.
    ASSERT_TRUE(strict.ok) << strict.why;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(strict.pixels[size_t(y * width + x)], image.GetIndexFromPixel(x, y)) << x << "," << y;

    Image back;
    ASSERT_TRUE(moraine::DecodePcx(bytes, back, error)) << error;
    ASSERT_EQ(back.Width(), width);
    ASSERT_EQ(back.Height(), 7);
    EXPECT_EQ(back.BitsPerPixel(), 8);
    EXPECT_EQ(back.Palette(), image.Palette());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(back.GetIndexFromPixel(x, y), image.GetIndexFromPixel(x, y));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PcxWidths, ::testing::Values(1, 2, 33, 63, 64, 127, 1025));

TEST(Pcx, OddWidthPadsWithOneLiteralZero) {
    Image image;
    ASSERT_TRUE(image.Create(3, 1, 8));
    for (int x = 0; x < 3; ++x)
        image.SetIndexForPixel(x, 0, 0);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(moraine::EncodePcx(image, bytes, error));
    // The padding is not merged with the row although both are zero; C4 00 would be a run past the
    // line end.
    EXPECT_EQ(bytes[66], 4);                                                  // bytes per line even
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 128, bytes.begin() + 131), // run of 3 zeros, then pad
              (std::vector<uint8_t>{0xC3, 0x00, 0x00}));
    EXPECT_EQ(bytes.size(), 128u + 3u + 769u);
}

TEST(Pcx, Reads24BitThreePlaneImages) {
    // 2 x 1 image, bytes per line 2, planes R, G, B written raw (encoding 0).
    std::vector<uint8_t> bytes(128, 0);
    bytes[0] = 0x0A, bytes[1] = 5, bytes[2] = 0, bytes[3] = 8, bytes[8] = 1, bytes[65] = 3, bytes[66] = 2;
    for (uint8_t v : {10, 20, 30, 40, 50, 60})
        bytes.push_back(v);
    // Pixel 0 takes the first byte of each plane (10, 30, 50) and pixel 1 the second. The file has
    // no palette block, so the decoder must not demand one for three planes.
    Image image;
    std::string error;
    ASSERT_TRUE(moraine::DecodePcx(bytes, image, error)) << error;
    EXPECT_EQ(image.BitsPerPixel(), 24);
    EXPECT_EQ(image.GetColorFromPixel(0, 0), 10u | (30u << 8) | (50u << 16));
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 20u | (40u << 8) | (60u << 16));
}

struct BadPcx {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

class PcxRefuses : public ::testing::TestWithParam<BadPcx> {};

TEST_P(PcxRefuses, DamagedFile) {
    Image image = MakeIndexImage(40, 30, 7);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(moraine::EncodePcx(image, bytes, error));
    GetParam().damage(bytes);
    Image out;
    ASSERT_TRUE(out.Create(2, 2, 8));
    EXPECT_FALSE(moraine::DecodePcx(bytes, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out.Width(), 2); // untouched
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxRefuses,
    ::testing::Values(BadPcx{"ShortHeader", [](auto& b) { b.resize(60); }},
                      BadPcx{"PaletteCut", [](auto& b) { b.resize(b.size() - 10); }},
                      BadPcx{"DataCut",
                             [](auto& b) {
                                 // The palette is put back after the cut, so the only thing wrong
                                 // is that 20 bytes cannot fill 40 x 30 pixels.
                                 std::vector<uint8_t> palette(b.end() - 769, b.end());
                                 b.resize(128 + 20);
                                 b.insert(b.end(), palette.begin(), palette.end());
                             }},
                      BadPcx{"HugeSize",
                             [](auto& b) { b[8] = b[9] = b[10] = b[11] = 0xFF, b[66] = b[67] = 0xFF; }},
                      BadPcx{"RunMarkerAtEnd",
                             [](auto& b) {
                                 std::vector<uint8_t> palette(b.end() - 769, b.end());
                                 b.resize(128);
                                 // 19 runs of 63 give 1197 of the 1200 pixels, so data is still
                                 // wanted when the lone count arrives.
                                 for (int i = 0; i < 19; ++i)
                                     b.push_back(0xFF), b.push_back(1);
                                 b.push_back(0xC5); // a run count with no value
                                 b.insert(b.end(), palette.begin(), palette.end());
                             }},
                      BadPcx{"LyingSize",
                             [](auto& b) {
                                 // 0x0F9F is 3999, the last column and row, hence 4000 a side.
                                 // Bytes per line is set to 4000 to match, so that the header
                                 // agrees with itself.
                                 b[8] = b[10] = 0x9F,
                                 b[9] = b[11] = 0x0F; // 4000 x 4000 from a few hundred bytes
                                 b[66] = 0xA0, b[67] = 0x0F;
                             }},
                      BadPcx{"BytesPerLineBelowWidth", [](auto& b) { b[66] = 2, b[67] = 0; }},
                      BadPcx{"FourBitPlanes", [](auto& b) { b[3] = 1, b[65] = 4; }},
                      BadPcx{"NotPcx", [](auto& b) { b[0] = 0x42; }}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
