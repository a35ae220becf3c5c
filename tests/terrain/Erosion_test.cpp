/*
 * Runs the erosion simulation on small generated terrains and compares the heights before and
 * after. The helpers build a hilly height field and reduce a field to one number, its steepest
 * step or its total height, so that a run can be judged without storing expected heights. Erode
 * changes the field it is given, which is why the tests keep a copy from before the run. The last
 * tests cover cancelling, the settings check and writing a field back to a grid.
 */
#include "terrain/Erosion.h"

#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace moraine;

namespace {

// Ridges and a cone on a 64 x 64 cell terrain: slopes for water to run down.
HeightField Hills() {
    // 64 cells give 65 vertices a side, with cells 64 units wide. The cone falls 40 units per cell
    // and ends 37.5 cells from the middle vertex (32, 32). Beyond that only the ripple of at most
    // 200 around 300 is left, so no height starts below 100 and a negative result could only come
    // from the erosion.
    CTerrainGrid grid;
    grid.Create(64, 64, 64 * 64, 64 * 64);
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            const float dx = float(col - 32), dy = float(row - 32);
            grid.SetHeight(col, row,
                           std::max(0.0f, 1500 - 40 * std::sqrt(dx * dx + dy * dy)) +
                               200 * std::sin(float(col) * 0.4f) * std::cos(float(row) * 0.3f) + 300);
        }
    return CopyHeightField(grid);
}

// Looks at neighbours along a row only, and x + 1 stops at the row's last vertex so that the end
// of one row is not compared with the start of the next. The result is a height difference, not
// divided by the cell width, so compare only fields with the same cells.
float Steepest(const HeightField& f) {
    float most = 0;
    for (int y = 0; y < f.vertsY; ++y)
        for (int x = 0; x + 1 < f.vertsX; ++x)
            most = std::max(most, std::abs(f.heights[size_t(y * f.vertsX + x + 1)] -
                                           f.heights[size_t(y * f.vertsX + x)]));
    return most;
}

struct Case {
    const char* name;
    ErosionKind kind;
    int iterations;
    bool gentler; // the steepest step gets gentler (droplets cut gullies instead)
};

// Sums heights without the cell area, so it can only be compared between fields of the same grid.
// The sum is a double because the test below allows a relative error of just 1e-6, which a float
// sum over thousands of vertices could exceed by rounding alone.
double Volume(const HeightField& f) {
    double sum = 0;
    for (float h : f.heights)
        sum += h;
    return sum;
}

class ErosionKinds : public ::testing::TestWithParam<Case> {};

TEST_P(ErosionKinds, SameSeedSameTerrainAndHeightsStayAboveZero) {
    ErosionSettings s;
    s.kind = GetParam().kind;
    s.iterations = GetParam().iterations;
    s.seed = 7;
    HeightField a = Hills(), b = Hills();
    const HeightField before = a;
    ASSERT_TRUE(Erode(a, s));
    ASSERT_TRUE(Erode(b, s));
    // Compared without a tolerance: the same seed has to repeat the run to the last bit. The next
    // check makes sure that the two did not agree merely because nothing happened.
    EXPECT_EQ(a.heights, b.heights);
    EXPECT_NE(a.heights, before.heights);
    EXPECT_TRUE(std::all_of(a.heights.begin(), a.heights.end(), [](float h) { return h >= 0; }));
    // Material is moved or carried off the terrain, never made.
    EXPECT_LE(Volume(a), Volume(before) * (1 + 1e-6));
    if (GetParam().gentler) {
        EXPECT_LT(Steepest(a), Steepest(before));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ErosionKinds,
                         ::testing::Values(Case{"hydraulic", ErosionKind::Hydraulic, 4000, false},
                                           Case{"thermal", ErosionKind::Thermal, 20, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Erosion, AnotherSeedAnotherTerrain) {
    ErosionSettings s;
    s.iterations = 2000;
    HeightField a = Hills(), b = Hills();
    s.seed = 1;
    Erode(a, s);
    s.seed = 2;
    Erode(b, s);
    EXPECT_NE(a.heights, b.heights);
}

TEST(Erosion, WithinTheRadiusOnly) {
    for (ErosionKind kind : {ErosionKind::Hydraulic, ErosionKind::Thermal}) {
        ErosionSettings s;
        s.kind = kind;
        // Iterations count passes over the terrain for thermal erosion but droplets for hydraulic
        // erosion, hence the very different numbers.
        s.iterations = kind == ErosionKind::Thermal ? 20 : 3000;
        s.within = true;
        s.x = -600; // terrain coordinates: the grid is centred on 0
        s.y = 400;
        // The grid spans -2048 to 2048 on both axes, so this circle, x from -1100 to -100 and y
        // from -100 to 900, lies wholly on the terrain.
        s.radius = 500;
        HeightField f = Hills();
        const HeightField before = f;
        ASSERT_TRUE(Erode(f, s));
        int changed = 0;
        for (int y = 0; y < f.vertsY; ++y)
            for (int x = 0; x < f.vertsX; ++x) {
                const size_t i = size_t(y * f.vertsX + x);
                const float px = f.originX + float(x) * f.cellWidthX,
                            py = f.originY + float(y) * f.cellWidthY;
                // A vertex exactly on the rim counts as outside and has to keep its height bit for
                // bit.
                if (std::hypot(px - s.x, py - s.y) >= s.radius)
                    ASSERT_EQ(f.heights[i], before.heights[i]) << x << " " << y;
                else if (f.heights[i] != before.heights[i])
                    ++changed;
            }
        // Without this, a run that changed nothing at all would pass.
        EXPECT_GT(changed, 0);
    }
}

// The default run on a small steep terrain cuts gullies into a hill without wearing it down: a 700-unit
// hill on 24 x 24 cells keeps most of its height, and the droplets still change the slopes.
TEST(Erosion, DefaultRunKeepsASmallSteepHill) {
    CTerrainGrid grid;
    grid.Create(24, 24, 24 * 128, 24 * 128);
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            const float dx = float(col - 12), dy = float(row - 12);
            grid.SetHeight(col, row,
                           std::max(0.0f, 700 - 70 * std::sqrt(dx * dx + dy * dy)) +
                               40 * std::sin(float(col) * 1.3f) * std::sin(float(row) * 0.9f) + 40);
        }
    const HeightField before = CopyHeightField(grid);
    ErosionSettings s;
    s.iterations = DefaultDroplets(before.vertsX, before.vertsY);
    EXPECT_EQ(s.iterations, 1000);
    HeightField f = before;
    ASSERT_TRUE(Erode(f, s));
    const float top = *std::max_element(before.heights.begin(), before.heights.end());
    const float after = *std::max_element(f.heights.begin(), f.heights.end());
    int carved = 0;
    // Each comparison adds 0 or 1, so this counts the vertices that lost more than 5 units.
    for (size_t i = 0; i < f.heights.size(); ++i)
        carved += before.heights[i] - f.heights[i] > 5;
    EXPECT_GT(after, top * 0.85f);
    EXPECT_GT(carved, 10);
    EXPECT_LT(Volume(f), Volume(before));
    EXPECT_GT(Volume(f), Volume(before) * 0.9);
    // Three thousand droplets still leave the hill standing.
    s.iterations = 3000;
    // Starts again from the untouched hill, otherwise the 3000 droplets would come on top of the
    // first 1000.
    f = before;
    ASSERT_TRUE(Erode(f, s));
    EXPECT_GT(*std::max_element(f.heights.begin(), f.heights.end()), top * 0.85f);
}

TEST(Erosion, CancelLeavesTheHeightsAsTheyWere) {
    ErosionSettings s;
    s.iterations = 100000;
    HeightField f = Hills();
    const HeightField before = f;
    int64_t seen = 0;
    // Returning false from the callback stops the run. Progress may arrive in steps larger than
    // one droplet, so the last value seen is only required to have reached 5000, not to equal it.
    EXPECT_FALSE(Erode(f, s, [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 100000);
        seen = done;
        return done < 5000;
    }));
    EXPECT_GE(seen, 5000);
    EXPECT_EQ(f.heights, before.heights);
}

TEST(Erosion, SettingsAreChecked) {
    ErosionSettings s;
    EXPECT_EQ(CheckErosionSettings(s), "");
    s.iterations = 0;
    EXPECT_NE(CheckErosionSettings(s), "");
    // Back to the defaults before each new fault, so that the error found is the one just set and
    // not left over from the last check.
    s = {};
    s.strength = 1.5f;
    EXPECT_NE(CheckErosionSettings(s), "");
    s = {};
    s.kind = ErosionKind::Thermal;
    s.iterations = kMaxThermalPasses + 1;
    EXPECT_NE(CheckErosionSettings(s), "");
    s = {};
    s.within = true;
    s.radius = 0;
    EXPECT_NE(CheckErosionSettings(s), "");
}

TEST(Erosion, StoreNeedsTheSameSize) {
    CTerrainGrid grid;
    grid.Create(4, 4, 512, 512);
    HeightField f = CopyHeightField(grid);
    // With 5 vertices in a row, index 3 is column 3 of the first row. Storing has to reach both
    // height buffers of the grid.
    f.heights[3] = 42;
    ASSERT_TRUE(StoreHeightField(grid, f));
    EXPECT_EQ(grid.HeightBuffer(0)[3], 42);
    EXPECT_EQ(grid.HeightBuffer(1)[3], 42);
    // Now 6 x 5 = 30 vertices against the 25 in the field, so the store is refused.
    grid.Create(5, 4, 640, 512);
    EXPECT_FALSE(StoreHeightField(grid, f));
}

} // namespace
