// Painting by slope and height rules, and the triangles whose corners hold three palette indices.
#include "alphamap/AlphaRules.h"
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace moraine;

// 4 x 4 cells of 32 units: the western half level at 0, the eastern half rising 32 units a column
// (45 degrees), so the middle column touches both.
struct RulesFixture : ::testing::Test {
    CTerrainGrid grid;
    void SetUp() override {
        grid.Create(4, 4, 128, 128);
        for (int row = 0; row < grid.vertsY(); ++row)
            for (int col = 0; col < grid.vertsX(); ++col)
                grid.SetHeight(col, row, col <= 2 ? 0.0f : 32.0f * static_cast<float>(col - 2));
    }
};

TEST_F(RulesFixture, SlopeIsTheSteepestTriangleOfAVertex) {
    const std::vector<float> slopes = VertexSlopes(grid);
    EXPECT_FLOAT_EQ(slopes[static_cast<size_t>(grid.VertexIndex(0, 2))], 0.0f);
    EXPECT_NEAR(slopes[static_cast<size_t>(grid.VertexIndex(2, 2))], 45.0f, 1e-3);
    EXPECT_NEAR(slopes[static_cast<size_t>(grid.VertexIndex(4, 2))], 45.0f, 1e-3);
}

TEST_F(RulesFixture, RulesApplyInOrderAndKeepUnmatchedVertices) {
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.SetAlphaIndex(i, 3);
    struct Case {
        std::vector<PaintRule> rules;
        int at00, at22, at42; // expected indices at (0,0), (2,2), (4,2)
        int changed;
    } cases[] = {
        {{{1, 30, 90, 0, 1000}}, 3, 1, 1, 15},                       // steep only
        {{{1, 30, 90, 0, 1000}, {2, 0, 90, 50, 1000}}, 3, 1, 2, 15}, // the later rule wins where both match
        {{{0, 0, 10, 0, 0}}, 0, 3, 3, 10},                           // level ground at height 0
        {{{0, 0, 90, 100, 200}}, 3, 3, 3, 0},                        // nothing that high
    };
    for (const Case& c : cases) {
        CTerrainGrid g;
        g.CopyFrom(grid);
        EXPECT_EQ(ApplyPaintRules(g, c.rules), c.changed);
        EXPECT_EQ(g.GetAlphaIndex(0, 0), c.at00);
        EXPECT_EQ(g.GetAlphaIndex(2, 2), c.at22);
        EXPECT_EQ(g.GetAlphaIndex(4, 2), c.at42);
    }
    // Within the paint radius only.
    const PaintArea area{4, 4, 1};
    EXPECT_EQ(ApplyPaintRules(grid, {{5, 0, 90, 0, 1000}}, &area), 3);
    EXPECT_EQ(grid.GetAlphaIndex(4, 4), 5);
    EXPECT_EQ(grid.GetAlphaIndex(3, 3), 3);
}

TEST_F(RulesFixture, RulesAreChecked) {
    EXPECT_EQ(CheckPaintRules({{0, 0, 90, 0, 10}}, 1), "");
    EXPECT_NE(CheckPaintRules({}, 1), "");
    EXPECT_NE(CheckPaintRules({{1, 0, 90, 0, 10}}, 1).find("palette index 1"), std::string::npos);
    EXPECT_NE(CheckPaintRules({{0, 50, 40, 0, 10}}, 1), "");
    EXPECT_NE(CheckPaintRules({{0, 0, 91, 0, 10}}, 1), "");
    EXPECT_NE(CheckPaintRules({{0, 0, 90, 10, 0}}, 1), "");
}

TEST_F(RulesFixture, ThreeIndicesOnOneTriangle) {
    EXPECT_TRUE(ThreeLayerTriangles(grid).empty());
    // Cell (1,1): three corners of one of its triangles get 0, 1, 2.
    int t0 = 0, t1 = 0;
    grid.GetCellTriangles(1, 1, t0, t1);
    int v[3];
    grid.TriangleVertices(t0, v);
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.SetAlphaIndex(i, 1);
    grid.SetAlphaIndex(v[0], 0);
    grid.SetAlphaIndex(v[2], 2);
    ASSERT_EQ(grid.GetAlphaIndex(v[1]), 1);
    // The triangle, and its neighbour across the edge from index 0 to index 2 (its third corner holds 1).
    std::vector<int> found = ThreeLayerTriangles(grid);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(CountThreeLayerTriangles(grid), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), t0), found.end());
    grid.GetTriangle(t0)->excluded = 1; // not exported: not counted
    found = ThreeLayerTriangles(grid);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(CountThreeLayerTriangles(grid), 1u);
    EXPECT_EQ(std::find(found.begin(), found.end(), t0), found.end());
}

} // namespace
