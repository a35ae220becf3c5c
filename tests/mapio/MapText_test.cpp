/*
 * Holds the map writer's number formatting to the C library: floating-point values printed without
 * decimals, and ints, must match snprintf or std::to_string character for character. FormatFixed0,
 * WriteFixed0 and MapTextWriter give the actual text, over hand-picked edge values, random bit
 * patterns and dense ranges. The random generators have fixed seeds, so a failing value comes up
 * again on the next run.
 */
#include "mapio/MapText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

using namespace moraine;

namespace {

// The largest double has 309 digits before the point, so 512 bytes hold its sign, digits and
// terminator.
std::string Printf(double value) {
    char text[512];
    std::snprintf(text, sizeof(text), "%1.0f", value);
    return text;
}

TEST(MapText, Fixed0PrintsWhatPrintfPrints) {
    // Ties go to the even neighbour under the default rounding mode: 0.5 gives 0, while 1.5 and
    // 2.5 both give 2. The double just below 0.5 catches code that adds a half and truncates,
    // since that sum rounds up to 1. -0.4 must keep its sign and print as -0.
    const double special[] = {0.0,
                              -0.0,
                              0.5,
                              -0.5,
                              1.5,
                              -1.5,
                              2.5,
                              -2.5,
                              0.49999999999999994,
                              -0.4,
                              10.7,
                              -10.7,
                              1e15 + 0.5,
                              4503599627370495.5,
                              4503599627370496.0,
                              9007199254740993.0,
                              -4503599627370497.0,
                              1e300,
                              -1e300,
                              3.4028234663852886e38,
                              -3.4028234663852886e38,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              2147483647.5,
                              -2147483648.5,
                              9.2233720368547758e18};
    for (double value : special)
        EXPECT_EQ(moraine::FormatFixed0(value), Printf(value)) << value;

    // Every float the export can print comes from a float: walk random bit patterns, and all halves.
    std::mt19937 random(12345);
    for (int i = 0; i < 400000; ++i) {
        uint32_t bits = random();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        ASSERT_EQ(moraine::FormatFixed0(f), Printf(f)) << f;
        // The string takes its extent from what WriteFixed0 returns, so the text needs no
        // terminator.
        char text[moraine::kFixed0FloatChars];
        ASSERT_EQ(std::string(text, moraine::WriteFixed0(text, f)), Printf(f)) << f;
    }
    // -3.4028235e38 takes 40 characters, a sign and 39 digits, the longest finite float there is.
    for (float f :
         {3.4028235e38f, -3.4028235e38f, -0.5f, -0.0f, 1e-45f, std::numeric_limits<float>::infinity()}) {
        char text[moraine::kFixed0FloatChars];
        EXPECT_EQ(std::string(text, moraine::WriteFixed0(text, f)), Printf(f)) << f;
    }
    for (int i = -100000; i <= 100000; ++i) {
        double half = i + 0.5;
        ASSERT_EQ(moraine::FormatFixed0(half), Printf(half)) << half;
        double scaled = i * 0.01;
        ASSERT_EQ(moraine::FormatFixed0(scaled), Printf(scaled)) << scaled;
    }
}

TEST(MapText, IntPrintsWhatPrintfPrints) {
    std::mt19937 random(7);
    // Negating the smallest int overflows, so a writer that prints a sign and then the negated
    // value fails on it.
    const int fixed[] = {0, -1, 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    for (int value : fixed) {
        moraine::MapTextWriter writer;
        writer.PutInt(value);
        EXPECT_EQ(writer.Text(), std::to_string(value));
    }
    for (int i = 0; i < 200000; ++i) {
        int value = static_cast<int>(random());
        moraine::MapTextWriter writer;
        writer.PutInt(value);
        char text[32];
        std::snprintf(text, sizeof text, "%d", value);
        ASSERT_EQ(writer.Text(), text);
    }
}

} // namespace
