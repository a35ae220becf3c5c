/*
 * Tests the editing commands of the terrain grid together with the undo history they write to. A
 * command given the undo stack either refuses, with a message and no snapshot, or pushes one
 * snapshot of the grid as it was, applies the change and reports in dirty flags what has to be
 * refreshed. Moving the origin and zooming the texture take the grid alone and leave no snapshot.
 * Apart from the memory estimate, the tests start from a fresh Terrain, so none depends on what
 * another has done.
 */
#include "terrain/GridCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace moraine;

namespace {

// The common starting point: the default grid of 12 x 12 cells, 3072 units wide, so 256 per cell,
// with 13 x 13 = 169 vertices. Heights repeat 0 to 16 by vertex index, which gives a known peak of
// 16 and lets a test predict a single height, such as 5 at vertex 5. The undo stack holds four
// snapshots, more than any test here pushes.
struct Terrain {
    CTerrainGrid grid;
    CUndoStack undo;
    Terrain() {
        grid.Reset();
        undo.SetCapacity(4);
        for (int i = 0; i < grid.vertexCount(); ++i)
            grid.HeightBuffer(0)[i] = static_cast<float>(i % 17);
    }
};

// The command is stored as a function of the terrain, not as a result, so it runs inside the test
// on that test's own fresh Terrain.
struct RefusalCase {
    const char* name;
    std::function<GridCommandResult(Terrain&)> run;
    const char* message;
};

class GridRefusal : public testing::TestWithParam<RefusalCase> {};

// Every refusal has its own text and leaves the grid and the undo history alone.
TEST_P(GridRefusal, LeavesEverythingUnchanged) {
    Terrain t;
    GridCommandResult result = GetParam().run(t);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, GetParam().message);
    EXPECT_TRUE(t.undo.IsEmpty());
    EXPECT_EQ(t.grid.cellsX(), 12);
    EXPECT_EQ(t.grid.cellsY(), 12);
    EXPECT_EQ(t.grid.widthX(), 3072.0f);
    // The peak of the starting heights, so this also catches a refused command that had already
    // scaled them.
    EXPECT_EQ(t.grid.GetMaxHeight(), 16.0f);
}

// Every ordered comparison with NaN is false, so a check written as "value < limit" would let it
// through. The NaN cases below expect the same message as a value that is too small.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Most values sit just past a limit, such as 1 and 1025 cells or a width of 63.9. NegativeCells
// breaks both limits at once, -5 and 2000, and so fixes which message wins: the lower one. The
// names become part of the test names, where GoogleTest wants letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridRefusal,
    testing::Values(
        RefusalCase{
            "OneCellX",
            [](Terrain& terrain) { return ApplyDivisions(terrain.grid, terrain.undo, 1, 12, true, 1, 1); },
            "Cells can't be less than 2"},
        RefusalCase{
            "OneCellY",
            [](Terrain& terrain) { return ApplyDivisions(terrain.grid, terrain.undo, 12, 1, false, 1, 1); },
            "Cells can't be less than 2"},
        RefusalCase{
            "NegativeCells",
            [](Terrain& terrain) { return ApplyDivisions(terrain.grid, terrain.undo, -5, 2000, true, 1, 1); },
            "Cells can't be less than 2"},
        RefusalCase{
            "TooManyCellsX",
            [](Terrain& terrain) { return ApplyDivisions(terrain.grid, terrain.undo, 1025, 12, true, 1, 1); },
            "Cells can't be more than 1024"},
        RefusalCase{
            "TooManyCellsY",
            [](Terrain& terrain) { return ApplyDivisions(terrain.grid, terrain.undo, 2, 1025, true, 1, 1); },
            "Cells can't be more than 1024"},
        RefusalCase{
            "NarrowX",
            [](Terrain& terrain) { return ApplyWidths(terrain.grid, terrain.undo, 63.9f, 3072, true, 1, 1); },
            "Width can't be less than 64 units"},
        RefusalCase{
            "NarrowY",
            [](Terrain& terrain) { return ApplyWidths(terrain.grid, terrain.undo, 3072, 0, true, 1, 1); },
            "Width can't be less than 64 units"},
        RefusalCase{
            "WidthNaN",
            [](Terrain& terrain) { return ApplyWidths(terrain.grid, terrain.undo, kNaN, 3072, true, 1, 1); },
            "Width can't be less than 64 units"},
        RefusalCase{
            "WidthBeyondInt",
            [](Terrain& terrain) { return ApplyWidths(terrain.grid, terrain.undo, 3e9f, 3072, true, 1, 1); },
            "Width can't be more than 2147483647 units"},
        RefusalCase{"SmallCellX",
                    [](Terrain& terrain) {
                        // The limit applies to a single cell, and 0.99 is refused before any
                        // rounding could lift it to 1.
                        return ApplyCellWidths(terrain.grid, terrain.undo, 0.99f, 256, true, 1, 1);
                    },
                    "CellWidths can't be lesser than 1"},
        RefusalCase{
            "SmallCellY",
            [](Terrain& terrain) { return ApplyCellWidths(terrain.grid, terrain.undo, 256, -4, true, 1, 1); },
            "CellWidths can't be lesser than 1"},
        RefusalCase{"CellBeyondInt",
                    [](Terrain& terrain) {
                        // The cell width itself fits an int, but 12 cells of 2e8 make 2.4e9, above
                        // 2147483647. The limit is on the product, hence the message about the
                        // width.
                        return ApplyCellWidths(terrain.grid, terrain.undo, 256, 2e8f, true, 1, 1);
                    },
                    "Width can't be more than 2147483647 units"},
        RefusalCase{"NegativeMaxHeight",
                    [](Terrain& terrain) { return ApplyMaxHeight(terrain.grid, terrain.undo, -0.5f); },
                    "MaxHeight can't be lesser than 0"},
        RefusalCase{"MaxHeightNaN",
                    [](Terrain& terrain) { return ApplyMaxHeight(terrain.grid, terrain.undo, kNaN); },
                    "MaxHeight can't be lesser than 0"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST(GridCommands, DivisionLimitsAreInclusive) {
    Terrain t;
    // 2 and 1024 are themselves allowed, the nearest values to the refused 1 and 1025.
    GridCommandResult result = ApplyDivisions(t.grid, t.undo, 2, 2, true, 1, 1);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.dirty, unsigned{kTextureDirty | kPreviewDirty});
    EXPECT_EQ(t.grid.cellsX(), 2);
    ASSERT_TRUE(ApplyDivisions(t.grid, t.undo, 1024, 3, false, kAlignLeft, kAlignBottom));
    EXPECT_EQ(t.grid.cellsX(), 1024);
    EXPECT_EQ(t.grid.cellsY(), 3);
    // The width stays 3072 when the divisions change, so 1024 cells are 3 units wide each.
    EXPECT_FLOAT_EQ(t.grid.cellWidthX(), 3.0f);
    EXPECT_EQ(t.undo.Count(), 2);
}

// Undo after a resize restores counts, widths, diagonals and excluded flags, not the origin.
TEST(GridCommands, UndoRestoresTheGridBeforeAResize) {
    Terrain t;
    t.grid.GetFace(0, 0).diagonal = 1;
    t.grid.GetTriangle(7)->excluded = 1;
    ASSERT_TRUE(ApplyDivisions(t.grid, t.undo, 30, 7, true, 1, 1));
    // Moved after the snapshot was taken: if Pop restored the origin too, the 9 set here would be
    // lost.
    t.grid.SetOrigin(CVector3(9, 9, 9));
    t.undo.Pop(t.grid);
    EXPECT_EQ(t.grid.cellsX(), 12);
    EXPECT_EQ(t.grid.cellsY(), 12);
    EXPECT_EQ(t.grid.GetFace(0, 0).diagonal, 1);
    EXPECT_TRUE(t.grid.GetTriangle(7)->IsExcluded());
    EXPECT_EQ(t.grid.GetHeight(5), 5.0f);
    EXPECT_EQ(t.grid.GetOrigin().x, 9.0f);
}

TEST(GridCommands, WidthsAreCutToWholeUnits) {
    Terrain t;
    // 3072.9 is applied as 3072, the current width: nothing changes but a snapshot is pushed.
    t.grid.GetTriangle(3)->excluded = 1;
    ASSERT_TRUE(ApplyWidths(t.grid, t.undo, 3072.9f, 3072.5f, true, 1, 1));
    EXPECT_EQ(t.undo.Count(), 1);
    // A flag that survives shows that applying the current width leaves the triangles alone.
    EXPECT_TRUE(t.grid.GetTriangle(3)->IsExcluded());
    EXPECT_EQ(t.grid.widthX(), 3072.0f);

    ASSERT_TRUE(ApplyWidths(t.grid, t.undo, 64.0f, 5000.7f, false, 1, 1));
    EXPECT_EQ(t.grid.widthX(), 64.0f);
    EXPECT_EQ(t.grid.widthY(), 5000.0f);

    // Cell widths: cells x cell width, cut after the product.
    ASSERT_TRUE(ApplyCellWidths(t.grid, t.undo, 1.5f, 300.0f, false, 1, 1));
    // Cutting the cell width to 1 before multiplying would give 12 instead.
    EXPECT_EQ(t.grid.widthX(), 18.0f); // 12 x 1.5; the width limit of 64 is not applied here
    EXPECT_EQ(t.grid.widthY(), 3600.0f);
    EXPECT_EQ(t.undo.Count(), 3);
}

TEST(GridCommands, MaxHeightScalesThePeak) {
    Terrain t;
    GridCommandResult result = ApplyMaxHeight(t.grid, t.undo, 0.0f); // accepted, changes nothing
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.dirty, unsigned{kPreviewDirty});
    EXPECT_EQ(t.grid.GetMaxHeight(), 16.0f);
    ASSERT_TRUE(ApplyMaxHeight(t.grid, t.undo, 800.0f));
    EXPECT_FLOAT_EQ(t.grid.GetMaxHeight(), 800.0f);
    // The scale is 800 / 16 = 50, and vertex 1 started at height 1.
    EXPECT_FLOAT_EQ(t.grid.GetHeight(1), 50.0f);
    // The accepted height of 0 pushed a snapshot as well, although it changed nothing.
    EXPECT_EQ(t.undo.Count(), 2);
}

TEST(GridCommands, MemoryEstimate) {
    // 24 x 13 x 13 + 292 x 144 + 4 x 13 + 4 x 13
    EXPECT_EQ(EstimateDivisionsMemory(12, 12, 1ull << 33).neededBytes, 4056u + 42048u + 104u);
    // The largest grid: 331407392 bytes, 316 MB.
    const uint64_t largest = 331407392;
    // The same formula for 1024 x 1024 cells: 24 x 1025 x 1025 + 292 x 1024 x 1024 + 8 x 1025 =
    // 331407392. The third argument is the physical memory in bytes, passed in so that the result
    // does not depend on the machine running the test.
    DivisionsMemory plenty = EstimateDivisionsMemory(1024, 1024, 8ull << 30);
    EXPECT_EQ(plenty.neededBytes, largest);
    EXPECT_EQ(plenty.neededMB, 316);
    EXPECT_EQ(plenty.physicalMB, 8192);
    EXPECT_FALSE(plenty.askUser);
    EXPECT_TRUE(plenty.question.empty());
    // Asked only above three quarters of the physical memory.
    EXPECT_FALSE(EstimateDivisionsMemory(1024, 1024, 441876524).askUser); // 3/4 = largest + 1
    EXPECT_TRUE(EstimateDivisionsMemory(1024, 1024, 441876520).askUser);  // 3/4 = largest - 2
    // Three quarters of 400 MB is 300 MB, less than the 316 MB needed. The question quotes both
    // rounded figures, and the text is compared in full, line breaks included.
    DivisionsMemory tight = EstimateDivisionsMemory(1024, 1024, 400ull << 20);
    EXPECT_TRUE(tight.askUser);
    EXPECT_EQ(tight.question,
              "The new grid needs at least 316 MB of ram.\r\n\r\nYour system seems to have 400 MB of "
              "physical ram avilable at moment.\r\n\r\nDo you want to continue ?");
    EXPECT_FALSE(EstimateDivisionsMemory(1024, 1024, 0).askUser); // unknown memory: nothing to ask
    // Depends on the machine, so only a nonzero answer can be expected.
    EXPECT_GT(TotalPhysicalMemory(), 0u);
}

TEST(GridCommands, OriginMovesWithoutUndo) {
    Terrain t;
    t.grid.SetOrigin(CVector3(10, 20, 30));
    CVector3 camera = SetGridOrigin(t.grid, CVector3(4, 25, -1));
    // The returned vector is the old origin minus the new one: 10 - 4 = 6, 20 - 25 = -5, 30 - (-1)
    // = 31.
    EXPECT_EQ(camera.x, 6.0f);
    EXPECT_EQ(camera.y, -5.0f);
    EXPECT_EQ(camera.z, 31.0f);
    EXPECT_EQ(t.grid.GetOrigin().y, 25.0f);
    EXPECT_TRUE(t.undo.IsEmpty());

    const CVector3 o(1, 2, 3);
    struct Step {
        OriginStep button;
        CVector3 expected;
    } steps[] = {{OriginStep::XMinus, {-63, 2, 3}}, {OriginStep::XPlus, {65, 2, 3}},
                 {OriginStep::YPlus, {1, 66, 3}},   {OriginStep::YMinus, {1, -62, 3}},
                 {OriginStep::ZPlus, {1, 2, 67}},   {OriginStep::ZMinus, {1, 2, -61}}};
    // Each button moves one axis by the step of 64 and leaves the other two alone: XMinus takes x
    // from 1 to -63.
    for (const Step& s : steps) {
        CVector3 v = SteppedOrigin(o, s.button, 64.0f);
        EXPECT_EQ(v.x, s.expected.x);
        EXPECT_EQ(v.y, s.expected.y);
        EXPECT_EQ(v.z, s.expected.z);
    }
}

TEST(GridCommands, ClearExcludedPushesEvenWhenNothingIsExcluded) {
    Terrain t;
    GridCommandResult result = ClearExcludedTriangles(t.grid, t.undo);
    EXPECT_EQ(result.dirty, unsigned{kColoursDirty});
    EXPECT_EQ(t.undo.Count(), 1);
    t.grid.GetTriangle(0)->excluded = 1;
    // The last triangle: 12 x 12 cells with two triangles each are numbered 0 to 287. Together
    // with triangle 0 it shows that the clearing covers both ends.
    t.grid.GetTriangle(287)->excluded = 1;
    ClearExcludedTriangles(t.grid, t.undo);
    for (int i = 0; i < t.grid.triangleCount(); ++i)
        ASSERT_FALSE(t.grid.GetTriangle(i)->IsExcluded()) << i;
    // Takes back the second clearing only. Its snapshot was made while the flags were still set,
    // so they return.
    t.undo.Pop(t.grid);
    EXPECT_TRUE(t.grid.GetTriangle(287)->IsExcluded());
}

TEST(GridCommands, TextureZoomSkipsMinusOneAndZero) {
    Terrain t;
    t.grid.SetTextureZoom(3);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        TextureZoomOut(t.grid);
        seen.push_back(t.grid.GetTextureZoom());
    }
    // Zooming out from 1 goes straight to -2, and zooming in from -2 goes straight to 1, as the
    // second list shows.
    EXPECT_EQ(seen, (std::vector<int>{2, 1, -2, -3, -4}));
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        TextureZoomIn(t.grid);
        seen.push_back(t.grid.GetTextureZoom());
    }
    EXPECT_EQ(seen, (std::vector<int>{-3, -2, 1, 2}));
    // From 1:1, Zoom Out reaches -1 (texture left as it is), then -2, -3.
    GridCommandResult result = TextureZoomOneToOne(t.grid);
    EXPECT_EQ(result.dirty, unsigned{kTextureDirty | kPreviewDirty});
    // Plain steps jump over 0, but it can be set directly, and the step out from there does stop
    // at -1.
    EXPECT_EQ(t.grid.GetTextureZoom(), 0);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        TextureZoomOut(t.grid);
        seen.push_back(t.grid.GetTextureZoom());
    }
    EXPECT_EQ(seen, (std::vector<int>{-1, -2, -3}));
    // Only the step from -2 jumps to 1; from -1 the level goes up by one as usual.
    EXPECT_EQ(ZoomInLevel(-1), 0);
    // At the ends of the int range the level stays put, because one more step would overflow,
    // which is undefined for a signed int.
    EXPECT_EQ(ZoomInLevel(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
    EXPECT_EQ(ZoomOutLevel(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
    EXPECT_TRUE(t.undo.IsEmpty()); // zoom is not part of the mesh history
}

} // namespace
