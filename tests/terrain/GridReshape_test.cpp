#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

using namespace moraine;

namespace {

// Each vertex gets a height and an index that name its old column and row.
float MarkHeight(int col, int row) {
    return static_cast<float>(col * 10 + row * 1000 + 1);
}
int MarkIndex(int col, int row) {
    return col + 20 * row;
}

void Mark(CTerrainGrid& grid) {
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            grid.SetHeight(col, row, MarkHeight(col, row));
            grid.SetAlphaIndex(col, row, MarkIndex(col, row));
        }
}

struct CellsCase {
    bool alongX;
    int newCells;
    int align;
    int offset; // new position = old position - offset (fewer cells) or + offset (more cells)
};

class SetCellsWithoutLock : public testing::TestWithParam<CellsCase> {};

// Fewer cells keep a window of the old vertices, more cells put the old ones at an offset: the edge
// chosen by align stays; the rest of the new grid is flat with index 0.
TEST_P(SetCellsWithoutLock, KeepsTheAlignedEdge) {
    const CellsCase c = GetParam();
    CTerrainGrid grid;
    grid.Reset();
    Mark(grid);
    if (c.alongX)
        grid.SetCellsX(c.newCells, false, c.align);
    else
        grid.SetCellsY(c.newCells, false, c.align);
    EXPECT_EQ(c.alongX ? grid.cellsX() : grid.cellsY(), c.newCells);
    EXPECT_EQ(c.alongX ? grid.cellsY() : grid.cellsX(), 12);
    EXPECT_FLOAT_EQ(grid.widthX(), 3072.0f);
    EXPECT_FLOAT_EQ(grid.widthY(), 3072.0f);
    const bool fewer = c.newCells < 12;
    for (int row = 0; row < grid.vertsY(); ++row) {
        for (int col = 0; col < grid.vertsX(); ++col) {
            int along = c.alongX ? col : row;
            int old = fewer ? along + c.offset : along - c.offset;
            int oldCol = c.alongX ? old : col, oldRow = c.alongX ? row : old;
            if (old < 0 || old > 12) {
                EXPECT_EQ(grid.GetHeight(col, row), 0.0f) << col << "," << row;
                EXPECT_EQ(grid.GetAlphaIndex(col, row), 0);
            } else {
                EXPECT_EQ(grid.GetHeight(col, row), MarkHeight(oldCol, oldRow)) << col << "," << row;
                EXPECT_EQ(grid.GetAlphaIndex(col, row), MarkIndex(oldCol, oldRow));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetCellsWithoutLock,
                         testing::Values(CellsCase{true, 8, 0, 4},   // Right: old columns 4..12
                                         CellsCase{true, 8, 1, 2},   // Center: old columns 2..10
                                         CellsCase{true, 8, 2, 0},   // Left: old columns 0..8
                                         CellsCase{true, 13, 1, 0},  // one more: the offset is 0
                                         CellsCase{true, 16, 0, 4},  // Right: the new columns are west
                                         CellsCase{true, 17, 1, 2},  // Center
                                         CellsCase{false, 9, 0, 3},  // Top: old rows 3..12
                                         CellsCase{false, 9, 1, 1},  // Middle
                                         CellsCase{false, 20, 2, 0}, // Bottom: the new rows are north
                                         CellsCase{false, 20, 0, 8}));

// With the lock the profile keeps its shape in map units whatever the count and alignment; indices come
// from the old column at the same proportion, not interpolated.
TEST(SetCells, LockResamplesTheProfile) {
    for (int n : {5, 12, 31}) {
        for (int align : {0, 2}) {
            CTerrainGrid grid;
            grid.Reset();
            for (int row = 0; row < grid.vertsY(); ++row)
                for (int col = 0; col < grid.vertsX(); ++col) {
                    grid.SetHeight(col, row, grid.GetColumnX(col) + 2000.0f + static_cast<float>(row));
                    grid.SetAlphaIndex(col, row, col);
                }
            grid.SetCellsX(n, true, align);
            ASSERT_EQ(grid.cellsX(), n);
            for (int col = 0; col < grid.vertsX(); ++col) {
                EXPECT_NEAR(grid.GetHeight(col, 3), grid.GetColumnX(col) + 2003.0f, 0.05f) << n << " " << col;
                // The paint of the old vertex nearest to the same map position.
                EXPECT_EQ(grid.GetAlphaIndex(col, 3), static_cast<int>(std::nearbyint(col * 12.0 / n)));
            }
        }
    }
    // Along Y a bump between two rows is spread over the new rows by interpolation.
    CTerrainGrid grid;
    grid.Create(2, 2, 512, 512);
    grid.SetHeight(1, 1, 100);
    grid.SetAlphaIndex(1, 1, 7);
    grid.SetCellsY(4, true, 1);
    std::vector<float> column;
    std::vector<int> indices;
    for (int row = 0; row < 5; ++row) {
        column.push_back(grid.GetHeight(1, row));
        indices.push_back(grid.GetAlphaIndex(1, row));
    }
    EXPECT_EQ(column, (std::vector<float>{0, 50, 100, 50, 0}));
    EXPECT_EQ(indices, (std::vector<int>{0, 0, 7, 0, 0})); // nearest old row, ties to the even one
}

struct WidthCase {
    bool alongX;
    int width;
    int align;
};

class SetWidthWithLock : public testing::TestWithParam<WidthCase> {};

// A linear slope keeps its height at every map position that both terrains cover; beyond the old
// terrain the new vertices are flat; indices come from the old vertex nearest to the same position
// (the old edge's beyond it).
TEST_P(SetWidthWithLock, KeepsTheShapeInMapUnits) {
    const WidthCase c = GetParam();
    CTerrainGrid grid;
    grid.Reset();
    for (int row = 0; row < 13; ++row)
        for (int col = 0; col < 13; ++col) {
            float along = c.alongX ? grid.GetColumnX(col) : grid.GetRowY(row);
            grid.SetHeight(col, row, along + 2000.0f);
            grid.SetAlphaIndex(col, row, MarkIndex(col, row));
        }
    if (c.alongX)
        grid.SetWidthX(c.width, true, c.align);
    else
        grid.SetWidthY(c.width, true, c.align);
    EXPECT_FLOAT_EQ(c.alongX ? grid.widthX() : grid.widthY(), static_cast<float>(c.width));
    EXPECT_EQ(grid.cellsX(), 12);
    // Where the old terrain's position lands in the new one: the kept edge stays.
    const float r = std::fabs(3072.0f - static_cast<float>(c.width)) / 2.0f;
    const bool narrower = c.width < 3072;
    const float shift = c.align == 1 ? 0.0f : ((c.align == 0) == narrower ? r : -r);
    for (int row = 0; row < 13; ++row)
        for (int col = 0; col < 13; ++col) {
            int along = c.alongX ? col : row;
            float position = (c.alongX ? grid.GetColumnX(col) : grid.GetRowY(row)) + shift;
            double exact = -c.width / 2.0 + along * (c.width / 12.0) + shift;
            const int old = static_cast<int>(
                std::clamp(std::nearbyint((static_cast<double>(position) + 1536.0) / 256.0), 0.0, 12.0));
            EXPECT_EQ(grid.GetAlphaIndex(col, row), c.alongX ? MarkIndex(old, row) : MarkIndex(col, old))
                << col << "," << row;
            if (!narrower && std::fabs(exact) > 1536.001)
                EXPECT_EQ(grid.GetHeight(col, row), 0.0f) << col << "," << row;
            else
                EXPECT_NEAR(grid.GetHeight(col, row), position + 2000.0f, 0.05f) << col << "," << row;
        }
    // The kept edge shows the old edge's height.
    const int last = 12;
    auto heightAt = [&](int i) { return c.alongX ? grid.GetHeight(i, 6) : grid.GetHeight(6, i); };
    if (c.align == 0) {
        EXPECT_NEAR(heightAt(last), 3536.0f, 0.05f);
    } else if (c.align == 2) {
        EXPECT_NEAR(heightAt(0), 464.0f, 0.05f);
    } else {
        EXPECT_NEAR(heightAt(6), 2000.0f, 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetWidthWithLock,
                         testing::Values(WidthCase{true, 4096, 1}, WidthCase{true, 4096, 0},
                                         WidthCase{true, 4096, 2}, WidthCase{true, 2048, 0},
                                         WidthCase{true, 2048, 1}, WidthCase{true, 2048, 2},
                                         WidthCase{false, 5000, 0}, WidthCase{false, 1000, 2}));

TEST(SetWidth, WideningWithLockFlattensTheTwoOuterColumns) {
    CTerrainGrid grid;
    grid.Reset();
    Mark(grid);
    grid.SetWidthX(4096, true, 1);
    for (int col : {0, 1, 11, 12}) {
        EXPECT_EQ(grid.GetHeight(col, 5), 0.0f) << col;
        EXPECT_EQ(grid.GetAlphaIndex(col, 5), MarkIndex(col < 6 ? 0 : 12, 5)); // the old edge's paint
    }
    for (int col = 2; col <= 10; ++col)
        EXPECT_NE(grid.GetHeight(col, 5), 0.0f) << col;
}

TEST(SetWidth, WithoutLockTheVerticesStay) {
    CTerrainGrid grid;
    grid.Create(6, 4, 1536, 1024);
    Mark(grid);
    grid.SetWidthY(5000, false, 0);
    grid.SetWidthX(100, false, 2);
    EXPECT_FLOAT_EQ(grid.widthX(), 100.0f);
    EXPECT_FLOAT_EQ(grid.cellWidthY(), 1250.0f);
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            EXPECT_EQ(grid.GetHeight(col, row), MarkHeight(col, row));
            EXPECT_EQ(grid.GetAlphaIndex(col, row), MarkIndex(col, row));
        }
}

// A resize rebuilds the grid: diagonals back to the checkerboard, no excluded triangles, and the parts
// CopyFrom does not copy (origin, zoom, switches) stay; the texture is carried along.
TEST(Reshape, ResetsFacesButKeepsTheRest) {
    struct Tex : ITextureSize {
        int GetWidth() const override { return 64; }
        int GetHeight() const override { return 64; }
    } texture;
    auto prepare = [&](CTerrainGrid& grid) {
        grid.Reset();
        grid.GetFace(0, 0).diagonal = 1;
        grid.GetTriangle(5)->excluded = 1;
        grid.SetOrigin(CVector3(1, 2, 3));
        grid.SetTextureZoom(-3);
        grid.SetShowSteep(true);
        grid.SetTexture(&texture);
    };
    AxisMove (CTerrainGrid::*ops[])(int, bool, int) = {&CTerrainGrid::SetCellsX, &CTerrainGrid::SetCellsY,
                                                       &CTerrainGrid::SetWidthX, &CTerrainGrid::SetWidthY};
    for (auto op : ops) {
        CTerrainGrid grid;
        prepare(grid);
        (grid.*op)(10, true, 1);
        EXPECT_EQ(grid.GetFace(0, 0).diagonal, 0);
        EXPECT_EQ(grid.GetFace(1, 0).diagonal, 1);
        EXPECT_FALSE(grid.GetTriangle(5)->IsExcluded());
        EXPECT_EQ(grid.GetOrigin().z, 3.0f);
        EXPECT_EQ(grid.GetTextureZoom(), -3);
        EXPECT_TRUE(grid.showSteep());
        EXPECT_EQ(grid.GetTexture(), &texture);
    }
    // The same count or width changes nothing at all.
    CTerrainGrid grid;
    prepare(grid);
    grid.SetCellsX(12, false, 0);
    grid.SetWidthY(3072, true, 1);
    EXPECT_EQ(grid.GetFace(0, 0).diagonal, 1);
    EXPECT_TRUE(grid.GetTriangle(5)->IsExcluded());
}

} // namespace
