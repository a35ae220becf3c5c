#include "terrain/GridCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>

using namespace moraine;

namespace {

using moraine::EntireFlipMirror;

// A terrain where every vertex, diagonal and excluded flag can be told apart.
void Scramble(CTerrainGrid& grid, unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < grid.vertexCount(); ++i) {
        grid.HeightBuffer(0)[i] = static_cast<float>(i) + 0.5f;
        grid.SetAlphaIndex(i, i % 251);
    }
    for (int k = 0; k < grid.cellCount(); ++k) {
        grid.GetFace(k).diagonal = static_cast<int>(random() & 1u);
        grid.GetTriangle(2 * k)->excluded = static_cast<uint8_t>(random() % 3 == 0);
        grid.GetTriangle(2 * k + 1)->excluded = static_cast<uint8_t>(random() % 3 == 0);
    }
}

using Vertex = std::array<int, 2>; // col, row

// The triangles of a cell as sorted vertex triples with their excluded flag.
struct CellShape {
    std::array<int, 3> corners[2];
    bool excluded[2];
};

CellShape ShapeOf(const CTerrainGrid& grid, int col, int row, const std::function<Vertex(Vertex)>& map) {
    CellShape shape{};
    int t[2];
    grid.GetCellTriangles(col, row, t[0], t[1]);
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 3; ++c) {
            int v = grid.TriangleVertex(t[i], c);
            Vertex mapped = map({v % grid.vertsX(), v / grid.vertsX()});
            shape.corners[i][static_cast<size_t>(c)] = grid.VertexIndex(mapped[0], mapped[1]);
        }
        std::sort(shape.corners[i].begin(), shape.corners[i].end());
        shape.excluded[i] = grid.GetTriangle(t[i])->IsExcluded();
    }
    return shape;
}

// Cell of `after` matches cell of `before`: the same two triangles (after mapping the corners) with the
// same flags, whichever index each triangle has.
void ExpectSameCell(const CellShape& after, const CellShape& before, const std::string& where) {
    for (int i = 0; i < 2; ++i) {
        int j = after.corners[i] == before.corners[0] ? 0 : after.corners[i] == before.corners[1] ? 1 : -1;
        ASSERT_NE(j, -1) << where << " triangle " << i << " has no counterpart";
        EXPECT_EQ(after.excluded[i], before.excluded[j]) << where << " triangle " << i;
    }
}

// Each choice: which vertices are rewritten and from where (in the terrain as it was before).
struct MirrorCase {
    int choice;
    bool south, north, west, east; // the target half
    bool flipX, flipY;             // the source is read mirrored along these axes
};

class EntireMirror : public testing::TestWithParam<MirrorCase> {};

// The target half becomes the source half rotated by 180 degrees or mirrored, vertex by vertex and
// triangle by triangle (diagonals and excluded flags); everything else stays as it was.
TEST_P(EntireMirror, TargetHalfCopiesTheSource) {
    const MirrorCase c = GetParam();
    CTerrainGrid before, grid;
    before.Create(12, 10, 3072, 2560); // not square, so a mix-up of X and Y shows
    Scramble(before, static_cast<unsigned>(c.choice));
    grid.CopyFrom(before);
    CUndoStack undo;
    ASSERT_TRUE(EntireFlipMirror(grid, undo, c.choice, false));

    const int vx = grid.vertsX(), vy = grid.vertsY(), cx = grid.cellsX(), cy = grid.cellsY();
    auto isTarget = [&](int col, int row, int countX, int countY) {
        return (c.south && row < countY / 2) || (c.north && row >= countY - countY / 2) ||
               (c.west && col < countX / 2) || (c.east && col >= countX - countX / 2);
    };
    auto vertexMap = [&](Vertex v) -> Vertex {
        return {c.flipX ? vx - 1 - v[0] : v[0], c.flipY ? vy - 1 - v[1] : v[1]};
    };
    auto identity = [](Vertex v) { return v; };
    for (int row = 0; row < vy; ++row)
        for (int col = 0; col < vx; ++col) {
            Vertex from = isTarget(col, row, vx, vy) ? vertexMap({col, row}) : Vertex{col, row};
            EXPECT_EQ(grid.GetHeight(col, row), before.GetHeight(from[0], from[1])) << col << "," << row;
            EXPECT_EQ(grid.GetAlphaIndex(col, row), before.GetAlphaIndex(from[0], from[1]));
        }
    for (int row = 0; row < cy; ++row)
        for (int col = 0; col < cx; ++col) {
            std::string where = "cell " + std::to_string(col) + "," + std::to_string(row);
            if (isTarget(col, row, cx, cy)) {
                int fromCol = c.flipX ? cx - 1 - col : col, fromRow = c.flipY ? cy - 1 - row : row;
                ExpectSameCell(ShapeOf(grid, col, row, vertexMap),
                               ShapeOf(before, fromCol, fromRow, identity), where);
            } else {
                EXPECT_EQ(grid.GetFace(col, row).diagonal, before.GetFace(col, row).diagonal) << where;
                int t0, t1;
                grid.GetCellTriangles(col, row, t0, t1);
                EXPECT_EQ(grid.GetTriangle(t0)->excluded, before.GetTriangle(t0)->excluded) << where;
                EXPECT_EQ(grid.GetTriangle(t1)->excluded, before.GetTriangle(t1)->excluded) << where;
            }
        }
    // One snapshot, and it restores the terrain as it was.
    ASSERT_EQ(undo.Count(), 1);
    undo.Pop(grid);
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_EQ(grid.GetHeight(i), before.GetHeight(i));
}

INSTANTIATE_TEST_SUITE_P(Choices, EntireMirror,
                         testing::Values(
                             // Rotated by 180 degrees: north, south, east, west source.
                             MirrorCase{0, true, false, false, false, true, true},
                             MirrorCase{1, false, true, false, false, true, true},
                             MirrorCase{2, false, false, true, false, true, true},
                             MirrorCase{3, false, false, false, true, true, true},
                             // Mirrored: north, south (across the east-west line), east, west.
                             MirrorCase{4, true, false, false, false, false, true},
                             MirrorCase{5, false, true, false, false, false, true},
                             MirrorCase{6, false, false, true, false, true, false},
                             MirrorCase{7, false, false, false, true, true, false}));

TEST(EntireMirror, MirrorYCopiesTheSameTriangleIndex) {
    CTerrainGrid grid;
    grid.Reset();
    int t0, t1;
    grid.GetCellTriangles(3, 11, t0, t1);
    grid.GetTriangle(t0)->excluded = 1;
    CUndoStack undo;
    EntireFlipMirror(grid, undo, 4, false);
    grid.GetCellTriangles(3, 0, t0, t1);
    EXPECT_TRUE(grid.GetTriangle(t0)->IsExcluded());
    EXPECT_FALSE(grid.GetTriangle(t1)->IsExcluded());
    for (int col = 0; col < 12; ++col)
        EXPECT_EQ(grid.GetFace(col, 0).diagonal, 1 - grid.GetFace(col, 11).diagonal);
}

// With an odd number of cells across the mirror line the middle column of cells keeps its diagonals and
// flags; its west vertex column takes the east one, which stays.
TEST(EntireMirror, OddCountKeepsTheMiddle) {
    CTerrainGrid grid, before;
    before.Create(13, 4, 3328, 1024);
    Scramble(before, 7);
    grid.CopyFrom(before);
    grid.MirrorX(false, true);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(grid.GetFace(6, row).diagonal, before.GetFace(6, row).diagonal);
        int t0, t1;
        grid.GetCellTriangles(6, row, t0, t1);
        EXPECT_EQ(grid.GetTriangle(t0)->excluded, before.GetTriangle(t0)->excluded);
        EXPECT_EQ(grid.GetTriangle(t1)->excluded, before.GetTriangle(t1)->excluded);
        EXPECT_EQ(grid.GetFace(5, row).diagonal, 1 - before.GetFace(7, row).diagonal);
    }
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(grid.GetHeight(0, row), before.GetHeight(13, row));
        EXPECT_EQ(grid.GetHeight(6, row), before.GetHeight(7, row));
        EXPECT_EQ(grid.GetHeight(7, row), before.GetHeight(7, row));
    }
}

struct DoubleCase {
    int choice;
    int cellsX, cellsY;     // of the doubled grid
    int shiftCol, shiftRow; // where the old terrain lands
};

class DoubleMirror : public testing::TestWithParam<DoubleCase> {};

// Doubling makes the old terrain one half of a grid twice as large in the mirror's direction; that half
// keeps its heights and indices (its diagonals are the checkerboard), and the other half mirrors it.
TEST_P(DoubleMirror, OldTerrainBecomesTheSourceHalf) {
    const DoubleCase c = GetParam();
    CTerrainGrid grid, before;
    before.Create(12, 10, 3072, 2560);
    Scramble(before, 3);
    grid.CopyFrom(before);
    grid.SetOrigin(CVector3(5, 6, 7));
    CUndoStack undo;
    moraine::GridCommandResult result = EntireFlipMirror(grid, undo, c.choice, true);
    EXPECT_TRUE(result.dirty & moraine::kTextureDirty);
    ASSERT_EQ(grid.cellsX(), c.cellsX);
    ASSERT_EQ(grid.cellsY(), c.cellsY);
    EXPECT_FLOAT_EQ(grid.widthX(), 256.0f * static_cast<float>(c.cellsX));
    EXPECT_FLOAT_EQ(grid.widthY(), 256.0f * static_cast<float>(c.cellsY));
    EXPECT_EQ(grid.GetOrigin().y, 6.0f);
    for (int row = 0; row < before.vertsY(); ++row)
        for (int col = 0; col < before.vertsX(); ++col) {
            EXPECT_EQ(grid.GetHeight(col + c.shiftCol, row + c.shiftRow), before.GetHeight(col, row));
            EXPECT_EQ(grid.GetAlphaIndex(col + c.shiftCol, row + c.shiftRow), before.GetAlphaIndex(col, row));
        }
    int excluded = 0;
    for (int t = 0; t < grid.triangleCount(); ++t)
        excluded += grid.GetTriangle(t)->excluded;
    EXPECT_EQ(excluded, 0);
    // The other half is filled: no vertex is left at the doubled grid's initial zero.
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_NE(grid.GetHeight(i), 0.0f) << i;
    undo.Pop(grid);
    EXPECT_EQ(grid.cellsX(), 12);
    EXPECT_EQ(grid.cellsY(), 10);
}

INSTANTIATE_TEST_SUITE_P(Choices, DoubleMirror,
                         testing::Values(DoubleCase{0, 12, 20, 0, 10}, DoubleCase{1, 12, 20, 0, 0},
                                         DoubleCase{2, 24, 10, 12, 0}, DoubleCase{3, 24, 10, 0, 0},
                                         DoubleCase{4, 12, 20, 0, 10}, DoubleCase{5, 12, 20, 0, 0},
                                         DoubleCase{6, 24, 10, 12, 0}, DoubleCase{7, 24, 10, 0, 0}));

TEST(EntireMirror, UnknownChoiceIsRefused) {
    CTerrainGrid grid;
    grid.Reset();
    CUndoStack undo;
    for (int choice : {-1, 8}) {
        moraine::GridCommandResult result = EntireFlipMirror(grid, undo, choice, true);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
    }
    EXPECT_TRUE(undo.IsEmpty());
    EXPECT_EQ(grid.cellsX(), 12);
}

} // namespace
