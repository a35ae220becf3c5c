/*
 * Checks that the undo stack gives snapshots back newest first and that a snapshot holds the mesh
 * but not the origin. Push stores the grid's present state, and Pop writes the newest one back
 * into the grid it is given.
 */
#include "terrain/Undo.h"

#include <gtest/gtest.h>

using namespace moraine;

TEST(Undo, CapacityKeepsTheNewestSnapshots) {
    CTerrainGrid grid;
    grid.Reset();
    CUndoStack undo;
    undo.SetCapacity(4);
    for (int i = 1; i <= 5; ++i) {
        grid.SetHeight(0, 0, static_cast<float>(i));
        undo.Push(grid);
    }
    EXPECT_EQ(undo.Count(), 4);
    // Five pushes into four places drop the oldest, height 1, so the pops give 5, 4, 3 and 2.
    for (int expected = 5; expected >= 2; --expected) {
        undo.Pop(grid);
        EXPECT_EQ(grid.GetHeight(0, 0), static_cast<float>(expected));
    }
    EXPECT_TRUE(undo.IsEmpty());
    undo.Pop(grid); // nothing left: nothing changes
    EXPECT_EQ(grid.GetHeight(0, 0), 2.0f);
}

TEST(Undo, RestoresWhatCopyFromCopies) {
    CTerrainGrid grid;
    grid.Create(5, 4, 1000, 800);
    grid.GetFace(2, 2).diagonal ^= 1;
    grid.GetTriangle(9)->excluded = 1;
    grid.SetAlphaIndex(3, 300); // wider than a byte
    grid.SetVertexColour(1, 0.1f, 0.2f, 0.3f);
    // Rows have six vertices here, so entry 6 is column 0 of row 1 and the height set next, at (1,
    // 1), is a different vertex.
    grid.HeightBuffer(1)[6] = 11;
    grid.SetHeight(1, 1, 5);
    CUndoStack undo;
    undo.SetCapacity(2);
    undo.Push(grid);

    // Another size and another origin after the push show what Pop replaces and what it leaves.
    grid.Reset();
    grid.SetOrigin(CVector3(7, 7, 7));
    undo.Pop(grid);
    EXPECT_EQ(grid.cellsX(), 5);
    EXPECT_EQ(grid.widthY(), 800.0f);
    EXPECT_EQ(grid.GetFace(2, 2).diagonal, 1);
    EXPECT_EQ(grid.GetTriangle(9)->excluded, 1);
    EXPECT_EQ(grid.GetTriangle(8)->excluded, 0);
    EXPECT_EQ(grid.GetAlphaIndex(3), 300);
    EXPECT_EQ(grid.GetVertexColour(1)[2], 0.3f);
    EXPECT_EQ(grid.HeightBuffer(1)[6], 11.0f);
    EXPECT_EQ(grid.GetHeight(1, 1), 5.0f);
    EXPECT_EQ(grid.GetOrigin(), CVector3(7, 7, 7)); // not part of the snapshot
}

TEST(Undo, CapacityBelowOneStoresNothing) {
    CTerrainGrid grid;
    grid.Reset();
    CUndoStack undo;
    undo.SetCapacity(0);
    undo.Push(grid);
    EXPECT_TRUE(undo.IsEmpty());
}
