/*
 * Builds small terrain grids from seeded patterns, merges their flat ground and checks the result
 * as a surface. Build fills a grid from a MergeCase, MergePinnedVertices marks the vertices that
 * have to stay, and MergeFlatGround takes both, so the mask is made after the grid is filled. The
 * parameterised test checks closure, area and height error. The other two check pins and tolerance
 * on flat ground, and a merged terrain sent through the map text and the import.
 */
#include "mapio/TerrainMerge.h"

#include "mapio/MapBudget.h"
#include "mapio/TerrainExport.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace moraine;

namespace {

// Flat and Tilted heights each lie on one exact plane, whichever way a cell's diagonal runs; Bumpy
// and Plateaus add random whole units.
enum class Ground { Flat, Tilted, Bumpy, Plateaus };

struct MergeCase {
    int cellsX, cellsY;
    Ground ground;
    double tolerance;
    bool excludeSome = false, paintPatch = false, exportAll = false;
};

// GoogleTest prints a failing case through this operator and finds it by the namespace of
// MergeCase, so the two have to stay together.
std::ostream& operator<<(std::ostream& os, const MergeCase& c) {
    return os << c.cellsX << "x" << c.cellsY << " ground " << int(c.ground) << " tol " << c.tolerance
              << (c.excludeSome ? " excluded" : "") << (c.paintPatch ? " painted" : "")
              << (c.exportAll ? " all" : "");
}

// Whole-unit cells (64 units) with the origin at a whole unit, so positions are written as they are.
void Build(CTerrainGrid& grid, const MergeCase& c) {
    grid.Create(c.cellsX, c.cellsY, 64.0f * float(c.cellsX), 64.0f * float(c.cellsY));
    // The seed leaves out the tolerance and the flags, so cases of one size and ground share
    // heights and diagonals. Both 16x16 Bumpy cases use 16 * 131 + 16 * 7 + 2 = 2210 and differ
    // only in what is asked of the merge.
    std::mt19937 random(uint32_t(c.cellsX * 131 + c.cellsY * 7 + int(c.ground)));
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            float h = 0;
            switch (c.ground) {
            case Ground::Flat:
                h = 32;
                break;
            case Ground::Tilted:
                h = 8.0f * float(col) + 3.0f * float(row);
                break;
            case Ground::Bumpy:
                h = float(random() % 40);
                break;
            case Ground::Plateaus:
                // On 24x20 cells there are 25 columns, so columns 9 and up stand at 96 and the
                // step lies between columns 8 and 9. Every fifth row adds 0 to 5 units of noise.
                h = (col > grid.vertsX() / 3 ? 96.0f : 0.0f) + (row % 5 == 0 ? float(random() % 6) : 0.0f);
                break;
            }
            grid.SetHeight(col, row, h);
        }
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        grid.GetFace(cell).diagonal = int(random() % 2);
    // The odd step lands on even and odd triangle numbers in turn, so the excluded triangles are
    // not all of one parity.
    if (c.excludeSome)
        for (int t = 0; t < grid.triangleCount(); t += 7)
            grid.GetTriangle(t)->excluded = 1;
    // The patch leaves out row 0 and column 0: on 9x12 cells it covers columns 1 to 4 and rows 1
    // to 5.
    if (c.paintPatch)
        for (int row = 1; row < grid.vertsY() / 2; ++row)
            for (int col = 1; col < grid.vertsX() / 2; ++col)
                grid.SetAlphaIndex(col, row, 1);
}

// Twice the signed area in grid steps, positive when the corners run counter-clockwise: (0,0),
// (1,0), (0,1) gives 1. Doubling keeps it a whole number, so the areas can be summed and compared
// exactly.
long long Cross(int ax, int ay, int bx, int by, int cx, int cy) {
    return static_cast<long long>(bx - ax) * (cy - ay) - static_cast<long long>(by - ay) * (cx - ax);
}

class MergeInvariants : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeInvariants, WatertightExactAndWithinTolerance) {
    const MergeCase& c = GetParam();
    CTerrainGrid grid;
    Build(grid, c);
    const std::vector<uint8_t> pinned = MergePinnedVertices(grid, c.exportAll);
    const std::vector<CMergedTriangle> tris = MergeFlatGround(grid, c.tolerance, c.exportAll, pinned);
    const int vx = grid.vertsX();
    // Vertices are numbered row by row: with 17 vertices in a row, vertex 20 is column 3, row 1.
    auto col = [&](int v) { return v % vx; };
    auto row = [&](int v) { return v / vx; };

    // The triangles left out stand in for themselves: with them the surface must close.
    std::vector<std::array<int, 3>> all;
    std::vector<uint8_t> corner(size_t(grid.vertexCount()), 0);
    for (const CMergedTriangle& t : tris) {
        all.push_back({t.v[0], t.v[1], t.v[2]});
        for (int v : t.v)
            corner[size_t(v)] = 1;
        // A source of 0 or more names a grid triangle that came through unmerged, so its corners
        // have to match that triangle in the same order.
        if (t.source >= 0) {
            int v[3];
            grid.TriangleVertices(t.source, v);
            EXPECT_EQ(std::vector<int>(v, v + 3), std::vector<int>(t.v, t.v + 3));
            EXPECT_TRUE(c.exportAll || !grid.GetTriangle(t.source)->IsExcluded());
        }
    }
    for (int t = 0; t < grid.triangleCount(); ++t)
        if (!c.exportAll && grid.GetTriangle(t)->IsExcluded()) {
            int v[3];
            grid.TriangleVertices(t, v);
            all.push_back({v[0], v[1], v[2]});
            for (int k : v)
                corner[size_t(k)] = 1;
        }

    long long doubleArea = 0;
    // Edges are keyed by direction. Two neighbours with the same winding run along their shared
    // edge in opposite directions, so a direction counted twice means an overlap, and a missing
    // twin means a gap or a vertex in the middle of a longer edge.
    std::map<std::pair<int, int>, int> edges;
    for (const auto& t : all) {
        const long long area = Cross(col(t[0]), row(t[0]), col(t[1]), row(t[1]), col(t[2]), row(t[2]));
        EXPECT_GT(area, 0) << "every triangle counter-clockwise from above";
        doubleArea += area;
        for (int k = 0; k < 3; ++k)
            ++edges[{t[k], t[(k + 1) % 3]}];
    }
    EXPECT_EQ(doubleArea, 2LL * grid.cellsX() * grid.cellsY()) << "the triangles tile the grid";
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        const int a = edge.first, b = edge.second;
        const bool border = (col(a) == col(b) && (col(a) == 0 || col(a) == grid.cellsX())) ||
                            (row(a) == row(b) && (row(a) == 0 || row(a) == grid.cellsY()));
        // The lookup uses count because operator[] would insert the missing twin into the map
        // being walked.
        EXPECT_TRUE(border || edges.count({b, a}) == 1) << "edge " << a << "-" << b << " has no twin";
    }
    for (size_t v = 0; v < pinned.size(); ++v)
        EXPECT_TRUE(!pinned[v] || corner[v]) << "kept vertex " << v << " dropped";

    // Every grid vertex within the tolerance of the triangle over it, heights as written.
    for (const CMergedTriangle& t : tris) {
        double x[3], y[3], z[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = std::nearbyint(grid.GetColumnX(col(t.v[k])));
            y[k] = std::nearbyint(grid.GetRowY(row(t.v[k])));
            z[k] = std::floor(grid.GetHeight(t.v[k]));
        }
        // Twice the triangle's area in map units, the divisor for the barycentric weights below:
        // l1 belongs to corner 1, l2 to corner 2, and corner 0 has the rest. The winding does not
        // matter, as its sign cancels out in the division.
        const double d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        for (int v = 0; v < grid.vertexCount(); ++v) {
            const double px = std::nearbyint(grid.GetColumnX(col(v))) - x[0];
            const double py = std::nearbyint(grid.GetRowY(row(v))) - y[0];
            const double l1 = (px * (y[2] - y[0]) - (x[2] - x[0]) * py) / d;
            const double l2 = ((x[1] - x[0]) * py - px * (y[1] - y[0])) / d;
            // The slack keeps vertices lying exactly on an edge or corner, so a vertex on a shared
            // edge is measured against both triangles.
            if (l1 < -1e-9 || l2 < -1e-9 || l1 + l2 > 1 + 1e-9) continue;
            const double surface = z[0] + l1 * (z[1] - z[0]) + l2 * (z[2] - z[0]);
            EXPECT_LE(std::fabs(std::floor(grid.GetHeight(v)) - surface), c.tolerance + 1e-6)
                << "vertex " << v;
        }
    }
    EXPECT_LE(MergedHeightError(grid, tris), c.tolerance + 1e-6);
}

// The flags after the tolerance are excludeSome, paintPatch and exportAll. The case with tolerance
// 4 sets the first and the last, so triangles marked excluded have to be merged along with the
// others.
INSTANTIATE_TEST_SUITE_P(
    SmallGrids, MergeInvariants,
    testing::Values(MergeCase{1, 1, Ground::Flat, 0}, MergeCase{2, 2, Ground::Flat, 0},
                    MergeCase{16, 16, Ground::Flat, 0}, MergeCase{13, 7, Ground::Flat, 0, true},
                    MergeCase{16, 16, Ground::Tilted, 0}, MergeCase{9, 12, Ground::Tilted, 0, false, true},
                    MergeCase{16, 16, Ground::Bumpy, 0}, MergeCase{16, 16, Ground::Bumpy, 8, true},
                    MergeCase{17, 5, Ground::Bumpy, 30}, MergeCase{24, 20, Ground::Plateaus, 0, true, true},
                    MergeCase{24, 20, Ground::Plateaus, 4, true, false, true},
                    MergeCase{32, 32, Ground::Plateaus, 16, false, true}));

TEST(TerrainMerge, FlatGroundMergesAndNothingElseChanges) {
    CTerrainGrid grid;
    Build(grid, {16, 16, Ground::Flat, 0});
    const auto flat = MergeFlatGround(grid, 0, false, MergePinnedVertices(grid, false));
    // Only the kept border holds the triangles back: far fewer than the grid's 512.
    EXPECT_LT(flat.size(), 200u);

    // Where every vertex must stay, the grid's own triangles come back in their own order.
    std::vector<uint8_t> all(size_t(grid.vertexCount()), 1);
    // The wide tolerance would let any height go, so the full mask alone holds the vertices here.
    const auto kept = MergeFlatGround(grid, 100, false, all);
    ASSERT_EQ(kept.size(), size_t(grid.triangleCount()));
    for (size_t t = 0; t < kept.size(); ++t)
        EXPECT_EQ(kept[t].source, int(t));

    // A bump by one unit where the flat ground dropped a vertex: kept at tolerance 0, not at 1.
    auto corners = [&](const std::vector<CMergedTriangle>& tris, int v) {
        for (const auto& t : tris)
            for (int k : t.v)
                if (k == v) return true;
        return false;
    };
    // The search starts at the first inner vertex and counts on the merge having dropped one from
    // there on.
    int bump = grid.VertexIndex(1, 1);
    while (corners(flat, bump))
        ++bump;
    grid.HeightRef(bump) += 1;
    // The mask is made again because the height under it has changed.
    auto pins = MergePinnedVertices(grid, false);
    EXPECT_TRUE(corners(MergeFlatGround(grid, 0, false, pins), bump));
    EXPECT_EQ(MergeFlatGround(grid, 1, false, pins).size(), flat.size());
    // The point lies 10 units into the 64-unit cell at column 5, row 6. The pins are added to the
    // existing mask, and all four corners of that cell have to survive a tolerance that would
    // otherwise allow dropping them.
    PinGroundUnder(grid, {{grid.GetColumnX(5) + 10, grid.GetRowY(6) + 10, 0}}, pins);
    const auto around = MergeFlatGround(grid, 1, false, pins);
    for (int v :
         {grid.VertexIndex(5, 6), grid.VertexIndex(6, 6), grid.VertexIndex(5, 7), grid.VertexIndex(6, 7)})
        EXPECT_TRUE(corners(around, v));
    // A mask that does not cover the grid is refused.
    EXPECT_TRUE(MergeFlatGround(grid, 1, false, std::vector<uint8_t>(3, 0)).empty());
}

// The import puts a merged terrain back on its full grid: every cell, every excluded triangle, the kept
// vertices exact and the dropped ones on the merged surface, within the tolerance of their own height.
TEST(TerrainMerge, MergedExportComesBackOnTheFullGrid) {
    for (double tolerance : {0.0, 4.0, 16.0}) {
        CTerrainGrid source;
        // Build does not read the tolerance of the case; the one under test goes in through the
        // export options.
        Build(source, {24, 20, Ground::Plateaus, 0, true, true});
        source.SetOrigin({100, -36, 8});
        CMapExportInput input;
        input.grid = &source;
        // Two entries, so that the alpha index 1 of the painted patch has one of its own.
        input.palette.resize(2);
        CExportOptions options;
        options.includeModels = 0;
        options.textureFolder = "t";
        options.optimise = 1;
        options.optimiseTolerance = float(tolerance);
        CTextBufferList remap;
        MapTextWriter out;
        const int brushes = WriteMapText(out, input, options, remap);
        // The full grid has 24 * 20 * 2 = 960 triangles, so fewer than 720 brushes have to come
        // out.
        EXPECT_LT(brushes, source.triangleCount() * 3 / 4) << tolerance;
        const std::string& text = out.Text();
        CBrushList parsed;
        // The search for the brace starts at the entity's marker, which skips the entity written
        // before it.
        ASSERT_TRUE(parsed.ParseEntity(text.substr(text.find('{', text.find("// entity 1")))));
        CTerrainGrid grid;
        std::string error;
        ASSERT_TRUE(BuildFromBrushes(grid, parsed, error)) << error;
        ASSERT_EQ(grid.cellsX(), source.cellsX());
        ASSERT_EQ(grid.cellsY(), source.cellsY());
        for (int t = 0; t < grid.triangleCount(); ++t)
            ASSERT_EQ(grid.GetTriangle(t)->excluded, source.GetTriangle(t)->excluded) << "triangle " << t;
        const std::vector<uint8_t> pinned = MergePinnedVertices(source, false);
        std::vector<uint8_t> written(size_t(source.vertexCount()), 0); // a corner of a triangle exported
        for (int t = 0; t < source.triangleCount(); ++t)
            for (int k = 0; k < 3 && !source.GetTriangle(t)->IsExcluded(); ++k)
                written[size_t(source.TriangleVertex(t, k))] = 1;
        for (int v = 0; v < grid.vertexCount(); ++v) {
            // A vertex touched only by excluded triangles was never written, so there is no height
            // to compare.
            if (!written[size_t(v)]) continue;
            // Grid heights are relative to the origin, so each side adds its own: a source height
            // of 99 is expected back at 107, wherever the import puts its origin.
            const double back = double(grid.GetHeight(v)) + grid.GetOrigin().z;
            const double height = std::floor(source.GetHeight(v)) + 8.0;
            if (pinned[size_t(v)])
                EXPECT_EQ(back, height) << "kept vertex " << v;
            else
                EXPECT_NEAR(back, height, tolerance + 1e-3) << "vertex " << v;
        }
    }
}

} // namespace
