/*
 * Checks the random scattering of models over a terrain and the ground lookup beneath it. One
 * shared terrain, half flat and half ramp, lets the expected height, slope and palette index of a
 * point be worked out from its x and y alone. Scatter returns the accepted points or an empty list
 * with an error text, and CheckScatterRules gives that verdict on the rules without scattering.
 */
#include "models/Scatter.h"

#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace moraine;

namespace {

// 32 x 32 cells of 128 units (4096 x 4096, centred on 0): the west half flat at 0, the east half a
// 45 degree ramp rising eastwards; palette index 1 on the northern half.
void Terrain(CTerrainGrid& grid) {
    // 32 cells make 33 vertices each way, so column 16 and row 16 lie on the centre lines.
    grid.Create(32, 32, 4096, 4096);
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            // Column 17 lies at x = 128 and gets height 128, so east of the centre the height
            // equals x.
            grid.SetHeight(col, row, col > 16 ? float(col - 16) * 128 : 0.0f);
            grid.SetAlphaIndex(col, row, row >= 16 ? 1 : 0);
        }
}

// An unexpected error fails here, so callers need not check for it.
std::vector<ScatterPoint> Points(const CTerrainGrid& grid, const ScatterRules& rules,
                                 const std::vector<CVector3>& existing = {}) {
    std::string error;
    auto points = Scatter(grid, rules, existing, error);
    EXPECT_EQ(error, "");
    return points;
}

TEST(Scatter, SameSeedSamePointsStandingOnTheGround) {
    CTerrainGrid grid;
    Terrain(grid);
    ScatterRules r;
    r.density = 100; // 4096^2 / 1e6 x 100 = 1678 tries
    r.seed = 3;
    r.minAngle = 10;
    r.maxAngle = 20;
    r.minScale = 0.5f;
    r.maxScale = 2;
    const auto a = Points(grid, r), b = Points(grid, r);
    ASSERT_EQ(a.size(), b.size());
    // Some tries may be lost, but without limiting rules most of the 1678 must give a point.
    EXPECT_GT(a.size(), 1500u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position.x, b[i].position.x);
        EXPECT_EQ(a[i].angle, b[i].angle);
        const auto& p = a[i].position;
        // The ground is x on the ramp and 0 on the flat, which shows that points stand on the
        // surface.
        EXPECT_NEAR(p.z, p.x > 0 ? p.x : 0.0f, 0.5f);
        EXPECT_GE(a[i].angle, 10);
        EXPECT_LE(a[i].angle, 20);
        EXPECT_GE(a[i].scale, 0.5f);
        EXPECT_LE(a[i].scale, 2);
    }
    r.seed = 4;
    EXPECT_NE(Points(grid, r)[0].position.x, a[0].position.x);
}

// Pairs one rule with a test of position that accepted points must pass; a plain function pointer
// suffices because the lambdas capture nothing.
struct RuleCase {
    const char* name;
    ScatterRules rules;
    bool (*allowed)(const CVector3&);
};

class ScatterRulesTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ScatterRulesTable, KeepsOnlyGroundThatSuits) {
    CTerrainGrid grid;
    Terrain(grid);
    ScatterRules r = GetParam().rules;
    r.density = 300;
    const auto points = Points(grid, r);
    // Guards against an empty pass: a rule that rejected everything would satisfy the loop below.
    // Density 300 makes about 5033 tries, and the height band, the narrowest case, covers roughly
    // an eighth of the ground.
    EXPECT_GT(points.size(), 200u);
    for (const auto& p : points)
        ASSERT_TRUE(GetParam().allowed(p.position)) << p.position.x << " " << p.position.y;
}

// A limit of 30 degrees shuts out the whole 45 degree ramp and keeps the flat half.
ScatterRules Slope(float deg) {
    ScatterRules r;
    r.maxSlope = deg;
    return r;
}
ScatterRules Heights(float lo, float hi) {
    ScatterRules r;
    r.limitHeight = true;
    r.minHeight = lo;
    r.maxHeight = hi;
    return r;
}
ScatterRules Index(int i) {
    ScatterRules r;
    r.indices = {i};
    return r;
}

// The north case allows y down to -64, half a cell south of the first row with index 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, ScatterRulesTable,
    ::testing::Values(RuleCase{"flat_only", Slope(30), [](const CVector3& p) { return p.x <= 0.5f; }},
                      RuleCase{"height_band", Heights(500, 1000),
                               [](const CVector3& p) { return p.z >= 500 && p.z <= 1000; }},
                      RuleCase{"north_index", Index(1), [](const CVector3& p) { return p.y >= -64; }}),
    [](const auto& p) { return std::string(p.param.name); });

// Spacing is measured on the plan, ignoring height, and the existing model at the centre keeps its
// distance just as new points do.
TEST(Scatter, SpacingKeepsEveryPairApartAndAwayFromExistingModels) {
    CTerrainGrid grid;
    Terrain(grid);
    ScatterRules r;
    r.density = 500;
    r.spacing = 200;
    const std::vector<CVector3> existing = {CVector3(0, 0, 0)};
    const auto points = Points(grid, r, existing);
    ASSERT_GT(points.size(), 100u);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_GE(std::hypot(points[i].position.x, points[i].position.y), 200);
        for (size_t j = i + 1; j < points.size(); ++j)
            ASSERT_GE(std::hypot(points[i].position.x - points[j].position.x,
                                 points[i].position.y - points[j].position.y),
                      200);
    }
}

TEST(Scatter, RefusesBadRules) {
    CTerrainGrid grid;
    Terrain(grid);
    std::string error;
    ScatterRules r;
    r.density = 0;
    EXPECT_TRUE(Scatter(grid, r, {}, error).empty());
    EXPECT_NE(error, "");
    // Back to the defaults before each case, so that a single bad rule causes the refusal.
    r = {};
    r.density = 1e6f; // 16.7 million tries
    EXPECT_NE(CheckScatterRules(grid, r), "");
    r = {};
    r.minScale = 0;
    EXPECT_NE(CheckScatterRules(grid, r), "");
    r = {};
    r.limitHeight = true;
    r.minHeight = 5;
    r.maxHeight = 1;
    EXPECT_NE(CheckScatterRules(grid, r), "");
}

TEST(Scatter, GroundFollowsTheCellDiagonal) {
    CTerrainGrid grid;
    grid.Create(1, 1, 128, 128);
    // Vertex (1, 1) lies at (64, 64); the other three corners stay at 0.
    grid.SetHeight(1, 1, 128); // north-east corner raised
    float z = 0, slope = 0;
    grid.GetFace(0, 0).diagonal = 0; // NW-SE split: the south-west triangle stays flat
    ASSERT_TRUE(GroundAt(grid, -32, -32, z, slope));
    EXPECT_FLOAT_EQ(z, 0);
    EXPECT_FLOAT_EQ(slope, 0);
    grid.GetFace(0, 0).diagonal = 1; // SW-NE split: it now rises to the raised corner
    ASSERT_TRUE(GroundAt(grid, 32, 32, z, slope));
    // (32, 32) is three quarters of the way along the diagonal from the low corner to the raised
    // one: 0.75 x 128 = 96.
    EXPECT_FLOAT_EQ(z, 96);
    // The grid ends at x = 64, so there is no ground here and the lookup says so.
    EXPECT_FALSE(GroundAt(grid, 100, 0, z, slope));
}

} // namespace
