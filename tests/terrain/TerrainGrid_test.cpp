/*
 * Checks the grid's geometry, searches, picking, colours, texture coordinates, copying and
 * painting on small grids whose results can be worked out by hand. Most expected numbers come from
 * the default grid of Reset: 12 x 12 cells over 3072 x 3072 units centred on 0, so column i lies
 * at -1536 + 256 * i. The fast triangle search is instead compared with a slow scan over the
 * triangles. Values derived from the heights, such as normals and colours, are computed by
 * explicit calls before they are read.
 */
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace moraine;

namespace {

// Stands in for a texture where the grid needs nothing but its size.
struct FixedTexture : ITextureSize {
    int w, h;
    FixedTexture(int aw, int ah) : w(aw), h(ah) {}
    int GetWidth() const override { return w; }
    int GetHeight() const override { return h; }
};

// Slow reference: the first triangle in index order that contains the point.
int ScanForTriangle(const CTerrainGrid& grid, float x, float y) {
    // The order matters: a point on a shared edge or corner lies in several triangles, and the
    // lowest index is the agreed answer.
    for (int t = 0; t < grid.triangleCount(); ++t)
        if (grid.TriangleContainsXY(t, x, y)) return t;
    return -1;
}

} // namespace

TEST(TerrainGrid, ResetGivesTheDefaultGrid) {
    CTerrainGrid grid;
    grid.Reset();
    EXPECT_EQ(grid.cellsX(), 12);
    EXPECT_EQ(grid.vertsY(), 13);
    // Two triangles for each of the 12 * 12 cells.
    EXPECT_EQ(grid.triangleCount(), 288);
    for (int col = 0; col < 13; ++col)
        EXPECT_FLOAT_EQ(grid.GetColumnX(col), -1536.0f + 256.0f * col);
    // Neighbouring cells start with opposite diagonals.
    EXPECT_EQ(grid.GetFace(0, 0).diagonal, 0);
    EXPECT_EQ(grid.GetFace(1, 0).diagonal, 1);
    EXPECT_EQ(grid.GetTextureZoom(), 1);
}

TEST(TerrainGrid, TriangulationFollowsTheDiagonal) {
    CTerrainGrid grid;
    grid.Create(2, 2, 512, 512);
    // vertsX = 3: SW of cell (0,0) is 0, SE 1, NW 3, NE 4.
    int v[3];
    // With 1 the two triangles share the edge from SW to NE (0 and 4), with 0 the edge from NW to
    // SE (3 and 1). The order of the corners is checked too, since it decides which way the normal
    // points.
    grid.GetFace(0, 0).diagonal = 1;
    grid.TriangleVertices(0, v);
    EXPECT_EQ((std::vector<int>{v[0], v[1], v[2]}), (std::vector<int>{4, 3, 0}));
    grid.TriangleVertices(1, v);
    EXPECT_EQ((std::vector<int>{v[0], v[1], v[2]}), (std::vector<int>{0, 1, 4}));
    grid.GetFace(0, 0).diagonal = 0;
    grid.TriangleVertices(0, v);
    EXPECT_EQ((std::vector<int>{v[0], v[1], v[2]}), (std::vector<int>{3, 0, 1}));
    grid.TriangleVertices(1, v);
    EXPECT_EQ((std::vector<int>{v[0], v[1], v[2]}), (std::vector<int>{1, 4, 3}));
    // Every triangle is counter-clockwise seen from above: its normal points up.
    for (int t = 0; t < grid.triangleCount(); ++t) {
        grid.ComputeNormal(t);
        EXPECT_GT(grid.GetTriangle(t)->normal.z, 0) << t;
    }
}

TEST(TerrainGrid, ColumnSearchAndInterpolation) {
    CTerrainGrid grid;
    grid.Reset();
    grid.SetHeight(0, 0, 10);
    grid.SetHeight(1, 0, 20);
    grid.SetHeight(12, 0, 7);
    // A position west of the grid gives the first column instead of a negative index.
    EXPECT_EQ(grid.ColumnAtOrBelow(-5000), 0);
    // Column 1 lies exactly at -1280, and a position on a column counts as that column. One unit
    // further east, the search upwards has to go on to column 2.
    EXPECT_EQ(grid.ColumnAtOrBelow(-1280), 1);
    EXPECT_EQ(grid.ColumnAtOrAbove(-1279), 2);
    // Half-way between the heights 10 and 20.
    EXPECT_FLOAT_EQ(grid.HeightAlongRow(-1536 + 128, 0), 15);
    EXPECT_FLOAT_EQ(grid.HeightAlongRow(1536, 0), 7);
    EXPECT_FLOAT_EQ(grid.HeightAlongRow(-1536 - 256, 0), 0); // extrapolated along the first cell
    int fr, lr, fc, lc;
    // The range is rounded outwards to enclose the box: -1300 lies between columns 0 and 1 and
    // gives 0, -1000 lies between columns 2 (-1024) and 3 (-768) and gives 3. The rows go from
    // -1536, exactly row 0, up to row 1 at -1280.
    grid.GetVertexRange(CVector2(-1300, -1536), CVector2(-1000, -1400), fr, lr, fc, lc);
    EXPECT_EQ(fc, 0);
    EXPECT_EQ(lc, 3);
    EXPECT_EQ(fr, 0);
    EXPECT_EQ(lr, 1);
}

TEST(TerrainGrid, PickVertex) {
    CTerrainGrid grid;
    grid.Reset();
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 64;
    // The heights were written through references, so the triangles are brought up to date by hand
    // before the pick.
    for (int t = 0; t < grid.triangleCount(); ++t)
        grid.RefreshTriangleHeights(t);
    CPickResult result;
    ASSERT_TRUE(grid.PickVertex(-1536 + 128, -1536 + 10, result));
    EXPECT_EQ(result.col, 0); // exactly half-way goes west
    EXPECT_EQ(result.row, 0);
    EXPECT_NEAR(result.height, 64, 1e-3);
    // Marker values show that a miss leaves the caller's result as it was.
    CPickResult untouched{7, 8, 9};
    EXPECT_FALSE(grid.PickVertex(5000, 0, untouched));
    EXPECT_EQ(untouched.col, 7);
    EXPECT_EQ(untouched.height, 9);
}

TEST(TerrainGrid, FindTriangleAtMatchesAFullScan) {
    // Points on edges, corners, just outside the grid and inside cells, on square and stretched grids.
    for (auto [cx, cy, wx, wy] : {std::tuple{12, 12, 3072.f, 3072.f}, std::tuple{7, 3, 64.f, 6000.f},
                                  std::tuple{40, 40, 64.f, 64.f}}) {
        CTerrainGrid grid;
        grid.Create(cx, cy, wx, wy);
        // Flipping every third cell breaks the regular pattern, so the search has to read the
        // diagonal of the cell itself.
        for (int k = 0; k < grid.cellCount(); k += 3)
            grid.GetFace(k).diagonal ^= 1;
        for (int i = 0; i <= 4 * cx + 2; ++i) {
            for (int j = 0; j <= 4 * cy + 2; ++j) {
                // Quarter-cell steps start half a cell outside the west edge: i = 2 falls on that
                // edge, and the last, i = 4 * cx + 2, on the east edge. Rows work the same way, so
                // corners, edges and diagonals are all hit.
                float x = -wx / 2 - grid.cellWidthX() / 2 + i * grid.cellWidthX() / 4;
                float y = -wy / 2 - grid.cellWidthY() / 2 + j * grid.cellWidthY() / 4;
                ASSERT_EQ(grid.FindTriangleAt(x, y), ScanForTriangle(grid, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(TerrainGrid, PickByRayHitsTheNearestTriangle) {
    CTerrainGrid grid;
    grid.Reset();
    // Vertex (6, 6) lies at the map's origin and becomes a lone peak.
    grid.SetHeight(6, 6, 100);
    CVector3 hit;
    float distance = 0;
    // Half a unit beside the peak the slope of 100 over 256 units has dropped by less than 0.4,
    // hence the tolerance of 1. The direction has length 1, so the distance is the plain drop from
    // 1000.
    ASSERT_TRUE(grid.PickByRay(CVector3(0.5f, 0.5f, 1000), CVector3(0, 0, -1), hit, distance));
    EXPECT_NEAR(hit.z, 100, 1.0);
    EXPECT_NEAR(distance, 1000 - hit.z, 1e-2);
    // The same start looking upwards: terrain behind the ray does not count.
    EXPECT_FALSE(grid.PickByRay(CVector3(0, 0, 1000), CVector3(0, 0, 1), hit, distance));
}

TEST(TerrainGrid, FlatSteepAndColours) {
    CGridTriangle t;
    // A difference of 2 between corners is already too much for flat; 1.99 still passes.
    t.SetCornerHeights(0, 2, 0);
    EXPECT_FALSE(t.TestFlat());
    t.SetCornerHeights(0, 1.99f, 0);
    EXPECT_TRUE(t.TestFlat());
    // The normal need not have length 1. Straight up is a slope of 0 degrees, and a slope equal to
    // the limit is not steep.
    t.normal = CVector3(0, 0, 5);
    EXPECT_FALSE(t.TestSteep(0));
    t.normal = CVector3(1, 0, 1); // 45 degrees
    EXPECT_FALSE(t.TestSteep(45.5f));
    EXPECT_TRUE(t.TestSteep(44.5f));

    CTerrainGrid grid;
    grid.Reset();
    CColourRules rules;
    grid.SetShowExcluded(true);
    grid.GetTriangle(5)->excluded = 1;
    // The flags set above show up in the colours only after this call.
    grid.UpdateColours(rules);
    EXPECT_EQ(grid.GetVertexColour(0)[0], 0.0f); // all-zero terrain: black, not NaN
    EXPECT_EQ(grid.GetTriangle(5)->colour[2], 1.0f);
    EXPECT_EQ(grid.GetTriangle(5)->colour[0], 0.0f);
    EXPECT_EQ(grid.GetTriangle(4)->colour[0], 1.0f);
}

TEST(TerrainGrid, ScaleAndTextureCoordinates) {
    CTerrainGrid grid;
    grid.Reset();
    grid.ScaleToMaxHeight(100); // all zero: nothing
    EXPECT_EQ(grid.GetMaxHeight(), 0.0f);
    grid.SetHeight(3, 3, 50);
    // A target of 0 is ignored, otherwise the terrain would be flattened for good.
    grid.ScaleToMaxHeight(0);
    EXPECT_EQ(grid.GetMaxHeight(), 50.0f);
    // The highest vertex goes from 50 to 200, a factor of 4.
    grid.ScaleToMaxHeight(200);
    EXPECT_EQ(grid.GetMaxHeight(), 200.0f);

    grid.UpdateTextureCoords(1); // no texture: unchanged
    EXPECT_EQ(grid.GetFace(0, 0).s1, 0.0f);
    FixedTexture tex(256, 128);
    grid.SetTexture(&tex);
    // A zoom of -1 leaves the coordinates unchanged as well.
    grid.UpdateTextureCoords(-1);
    EXPECT_EQ(grid.GetFace(0, 0).s1, 0.0f);
    // At zoom 2 the texture covers 512 x 256 units. The west edge gives s0 = -1536 / 512 = -3, the
    // south edge t0 = -1536 / 256 = -6, and a cell of 256 units is one full step in t. Cell (1, 1)
    // starts at -1280, so s0 = -2.5.
    grid.UpdateTextureCoords(2);
    EXPECT_FLOAT_EQ(grid.GetFace(0, 0).s0, -3.0f);
    EXPECT_FLOAT_EQ(grid.GetFace(0, 0).stepT, 1.0f);
    EXPECT_FLOAT_EQ(grid.GetFace(0, 0).t0, -6.0f);
    EXPECT_FLOAT_EQ(grid.GetFace(1, 1).s0, -2.5f);
    int u = -5, v = -5;
    // A negative zoom divides: 256 / 2 = 128. After -1 the value is still 128, where dividing by 1
    // would have given 256.
    grid.SetTextureZoom(-2);
    grid.GetTextureTileSize(u, v);
    EXPECT_EQ(u, 128);
    grid.SetTextureZoom(-1);
    grid.GetTextureTileSize(u, v);
    EXPECT_EQ(u, 128);
}

// Taking a grid's arrays (as an opened project's grid is taken in) must give what a copy gives.
TEST(TerrainGrid, CopyAndTakeKeepDiagonalsAndExcludedFlags) {
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "TakeFrom" : "CopyFrom");
        CTerrainGrid source;
        source.Create(3, 2, 300, 200);
        source.GetFace(1, 1).diagonal ^= 1;
        source.GetTriangle(7)->excluded = 1;
        source.SetOrigin(CVector3(1, 2, 3));
        source.SetHeight(2, 1, 42);
        source.SetAlphaIndex(4, 9);
        source.SetVertexColour(5, 0.25f, 0.5f, 0.75f);
        // The reference copy has to be made first, because TakeFrom leaves the source empty.
        CTerrainGrid expected;
        expected.CopyFrom(source);
        CTerrainGrid copy;
        // The target already holds a larger grid, which must be replaced completely.
        copy.Reset();
        if (take)
            copy.TakeFrom(source);
        else
            copy.CopyFrom(source);
        EXPECT_EQ(copy.cellsX(), 3);
        EXPECT_EQ(copy.GetFace(1, 1).diagonal, expected.GetFace(1, 1).diagonal);
        for (int t = 0; t < copy.triangleCount(); ++t) {
            EXPECT_EQ(copy.GetTriangle(t)->excluded, t == 7 ? 1 : 0);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(copy.TriangleVertex(t, c), expected.TriangleVertex(t, c));
        }
        EXPECT_EQ(copy.GetHeight(2, 1), 42.0f);
        EXPECT_EQ(copy.GetAlphaIndex(4), 9);
        EXPECT_EQ(copy.GetVertexColour(5), expected.GetVertexColour(5));
        EXPECT_EQ(copy.GetColumnX(3), expected.GetColumnX(3));
        EXPECT_EQ(copy.GetOrigin(), CVector3(0, 0, 0)); // origin is not part of the mesh
        if (take) {
            EXPECT_EQ(source.vertexCount(), 0); // an empty grid, nothing shared
        }
    }
}

TEST(TerrainGrid, PaintAlphaDiscStaysInsideTheGrid) {
    CTerrainGrid grid;
    grid.Reset();
    // Centre (0, 0), radius 2, index 3: much of the disc falls outside the grid. A vertex exactly
    // at the radius, such as (2, 0), is still painted.
    grid.PaintAlphaDisc(0, 0, 2, 3);
    EXPECT_EQ(grid.GetAlphaIndex(2, 0), 3);
    EXPECT_EQ(grid.GetAlphaIndex(1, 1), 3);
    EXPECT_EQ(grid.GetAlphaIndex(2, 1), 0); // sqrt(5) > 2
    EXPECT_EQ(grid.GetAlphaIndex(3, 0), 0);
}
