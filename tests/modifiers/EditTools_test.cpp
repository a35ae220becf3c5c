// The edit tools on small grids: Smooth, Base, scripted modifiers with their modes and area flags, the
// preview, Apply with undo, and the step bound.
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace moraine;

// Copies one height buffer, so that a test can compare it after the grid has changed. Buffer 0
// holds the committed heights and buffer 1 the preview.
std::vector<float> Heights(const CTerrainGrid& g, int buffer = 0) {
    return std::vector<float>(g.HeightBuffer(buffer), g.HeightBuffer(buffer) + g.vertexCount());
}

// A fixed seed repeats the same heights in each run. The values may differ between standard
// libraries, so tests compare against results computed from the same grid and not against stored
// numbers.
void FillRandom(CTerrainGrid& g, unsigned seed, float lo = 0, float hi = 1000) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int i = 0; i < g.vertexCount(); ++i)
        g.HeightRef(i) = dist(gen);
}

// The smoothing rule summed directly, block by block, as the reference for the fast summation.
std::vector<float> SmoothReference(const CTerrainGrid& g, int c) {
    const int t = std::min(g.vertsX(), g.vertsY());
    // A kernel larger than the shorter side shrinks to the largest odd size below that side: 5
    // vertices give 3, and 9 give 7.
    if (c > t) c = (t - 1) % 2 == 1 ? t - 1 : t - 2;
    std::vector<float> out = Heights(g);
    // Sums read this copy, because averages already written to out would otherwise feed into their
    // neighbours.
    const std::vector<float> snap = out;
    const int h = c / 2, last = g.vertsY() - 1;
    for (int row = 0; row < g.vertsY(); ++row) {
        for (int col = 0; col < g.vertsX(); ++col) {
            float sum = 0;
            for (int r = row - h; r <= row + h; ++r) {
                for (int k = col - h; k <= col + h; ++k) {
                    int rr = std::clamp(r, 0, last);
                    // The edges differ: rows, and columns left of the grid, repeat the border
                    // vertex, while columns past the right edge are mirrored. With 8 cells, column
                    // 9 reads column 7.
                    int kk = k < 0 ? 0 : (k > g.cellsX() ? 2 * g.cellsX() - k : k);
                    sum += snap[static_cast<size_t>(rr * g.vertsX() + kk)];
                }
            }
            out[static_cast<size_t>(row * g.vertsX() + col)] = sum / static_cast<float>(c * c);
        }
    }
    return out;
}

// Agreement of the fast summation with the direct sum: within 1e-5 relative.
void ExpectClose(const std::vector<float>& got, const std::vector<float>& want) {
    // The loop indexes both lists by the same number, so differing sizes must stop here.
    ASSERT_EQ(got.size(), want.size());
    // The tolerance scales with the wanted value, so a wanted 0 has to be met exactly.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5 * std::fabs(want[i])) << i;
}

struct ToolFixture : ::testing::Test {
    CTerrainGrid grid;
    CModifierMan man;
    ToolState tool;

    void SetUp() override { grid.Create(8, 8, 256, 256); } // 32 units per cell, vertex (4,4) at (0,0)

    // Wraps the two parts in their section markers, loads them under the next free name (m0, m1
    // and so on) and returns the tool number. Modifiers are numbered after the built-in tools in
    // the order of loading, so the newest is the last one.
    int AddModifier(const std::string& setup, const std::string& code) {
        const std::string text =
            "beginSETUP\r\n" + setup + "endSETUP\r\nbeginCODE\r\n" + code + "endCODE\r\n";
        EXPECT_TRUE(man.LoadDefinitionText("m" + std::to_string(man.GetDefinitionCount()), text, "test"))
            << man.Log().Text();
        return ToolFirstModifier + man.GetDefinitionCount() - 1;
    }
    float H(int col, int row) const { return grid.GetHeight(col, row); }
};

// The expected sizes follow 2 x floor(strength / 51) + 1: 102 gives 5 and 255 gives 11. Below 51,
// or for a value that is not a number, there is no kernel and no smoothing, and huge strengths
// stop at 11.
TEST_F(ToolFixture, SmoothStrengthSelectsKernel) {
    EXPECT_EQ(SmoothKernelForStrength(50), 0);
    EXPECT_EQ(SmoothKernelForStrength(51), 3);
    EXPECT_EQ(SmoothKernelForStrength(101), 3);
    EXPECT_EQ(SmoothKernelForStrength(102), 5);
    EXPECT_EQ(SmoothKernelForStrength(255), 11);
    EXPECT_EQ(SmoothKernelForStrength(1e30f), 11);
    EXPECT_EQ(SmoothKernelForStrength(NAN), 0);

    grid.SetHeight(4, 4, 900);
    ASSERT_TRUE(SelectTool(tool, man, ToolSmooth));
    tool.smoothRadius = 40; // the centre and its four nearest neighbours (32 away); diagonals are 45 away
    tool.smoothHeight = 50;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(4, 4), 900.0f);
    tool.smoothHeight = 51;
    ApplyTool(tool, man, grid);
    // The spike of 900 is spread over a block of nine: 900 / 9 = 100. Its nearest neighbours get
    // the same, as their blocks also contain it; (5, 5) would too but lies outside the radius.
    EXPECT_FLOAT_EQ(H(4, 4), 100.0f);
    EXPECT_FLOAT_EQ(H(5, 4), 100.0f);
    EXPECT_FLOAT_EQ(H(4, 3), 100.0f);
    EXPECT_EQ(H(5, 5), 0.0f);
    EXPECT_EQ(H(6, 4), 0.0f);
    // Strength is clamped to 0..255 and the radius never smaller than a cell.
    tool.smoothHeight = 900;
    tool.smoothRadius = 1;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(tool.smoothHeight, 255.0f);
    EXPECT_EQ(tool.smoothRadius, 32.0f);
}

TEST_F(ToolFixture, FastSmoothingAgreesWithDirectSum) {
    // The grids are not square, so that swapped rows and columns would show. With 8 cells the
    // kernel of 11 is too large for 9 vertices and shrinks to 7 on both sides of the comparison.
    for (int cells : {8, 13}) {
        for (int kernel : {3, 5, 7, 11}) {
            grid.Create(cells, cells + 3, 1024, 1024);
            FillRandom(grid, static_cast<unsigned>(cells * 100 + kernel));
            const std::vector<float> want = SmoothReference(grid, kernel);
            // A negative radius means the whole grid.
            SmoothHeights(grid, kernel, 0, 0, -1);
            SCOPED_TRACE(std::to_string(cells) + " cells, kernel " + std::to_string(kernel));
            ExpectClose(Heights(grid), want);
        }
    }
}

TEST_F(ToolFixture, FastSmoothingInsideARadius) {
    // Only vertices closer than the radius change, each to its full-grid block average.
    grid.Create(30, 24, 960, 768);
    for (float radius : {40.0f, 150.0f, 1000.0f}) {
        // The centres are the middle, a spot close to a corner, and one between vertices near the
        // east edge, so the disc is cut by the border in different ways.
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{-470.0f, 380.0f}, std::pair{455.5f, -100.25f}}) {
            FillRandom(grid, static_cast<unsigned>(radius + x));
            const std::vector<float> before = Heights(grid);
            std::vector<float> want = SmoothReference(grid, 7);
            for (int row = 0; row < grid.vertsY(); ++row) {
                for (int col = 0; col < grid.vertsX(); ++col) {
                    const float dx = grid.GetColumnX(col) - x, dy = grid.GetRowY(row) - y;
                    const auto i = static_cast<size_t>(grid.VertexIndex(col, row));
                    // A vertex exactly at the radius keeps its height. Starting from the full-grid
                    // average shows that blocks at the rim still take in vertices outside the
                    // disc.
                    if (!(std::sqrt(dx * dx + dy * dy) < radius)) want[i] = before[i];
                }
            }
            SmoothHeights(grid, 7, x, y, radius);
            SCOPED_TRACE(std::to_string(radius) + " at " + std::to_string(x) + " " + std::to_string(y));
            ExpectClose(Heights(grid), want);
        }
    }
}

// A running sum that adds and later subtracts infinity turns into NaN and would spoil all that
// follows. The far corner must therefore still get its plain average: 50 occurs once in the block
// around (7, 7).
TEST_F(ToolFixture, SmoothingKeepsNonFiniteHeightsLocal) {
    grid.SetHeight(0, 0, INFINITY);
    grid.SetHeight(8, 8, 50);
    SmoothHeights(grid, 3, 0, 0, -1);
    EXPECT_TRUE(std::isinf(H(1, 1)));
    EXPECT_FALSE(std::isnan(H(7, 7)));
    EXPECT_FLOAT_EQ(H(7, 7), 50.0f / 9);
}

TEST_F(ToolFixture, OversizedKernelShrinksAndStrengthStays) {
    grid.Create(4, 4, 128, 128); // 5 x 5 vertices: 21 shrinks to 3 (4 is even)
    FillRandom(grid, 7);
    const std::vector<float> want = SmoothReference(grid, 3);
    SmoothHeights(grid, 21, 0, 0, -1);
    ExpectClose(Heights(grid), want);

    grid.Create(2, 2, 64, 64); // 3 x 3 vertices: any kernel shrinks to 1, which does nothing
    FillRandom(grid, 8);
    const std::vector<float> before = Heights(grid);
    ASSERT_TRUE(SelectTool(tool, man, ToolSmooth));
    tool.smoothHeight = 255;
    tool.smoothRadius = 1000;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(Heights(grid), before);
    EXPECT_EQ(tool.smoothHeight, 255.0f); // the user's strength is kept
}

// Noise 0, kernel 1 and scale 1 together change nothing, which gives a baseline for changing one
// setting at a time. Scale 0 then flattens everything.
TEST_F(ToolFixture, Base) {
    FillRandom(grid, 3, 10, 500);
    const std::vector<float> before = Heights(grid);
    ASSERT_TRUE(SelectTool(tool, man, ToolBase));
    tool.baseNoise = 0;
    tool.baseKernel = 1;
    tool.baseScale = 1;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(Heights(grid), before);

    tool.baseScale = 0;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(grid.GetMaxHeight(), 0.0f);

    // Noise: amplitude noise x 256, the same for the same placement, nothing below 0.4 kept.
    auto noisy = [&](float x, float y) {
        // The pass before has altered the grid, so each run starts again from the same saved
        // heights.
        for (int i = 0; i < grid.vertexCount(); ++i)
            grid.HeightRef(i) = before[static_cast<size_t>(i)];
        tool.toolX = x;
        tool.toolY = y;
        tool.baseNoise = 0.5f;
        tool.baseScale = 1;
        ApplyTool(tool, man, grid);
        return Heights(grid);
    };
    const std::vector<float> a = noisy(10.5f, 3.25f), b = noisy(10.5f, 3.25f), c = noisy(0.1f, 0.2f);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (size_t i = 0; i < a.size(); ++i) {
        // Noise 0.5 gives an amplitude of 128, which is 64 either way.
        EXPECT_LE(std::fabs(a[i] - before[i]), 64.0f);
        EXPECT_TRUE(a[i] == 0 || a[i] >= 0.4f);
    }
}

TEST_F(ToolFixture, BaseWithNoNoiseKeepsLowHeights) {
    // Heights between 0 and 0.4 (left by smoothing or scaling) survive a Base pass without noise.
    grid.SetHeight(3, 3, 0.25f);
    ASSERT_TRUE(SelectTool(tool, man, ToolBase));
    SetBaseSliders(tool, 0, 0, 100);
    EXPECT_EQ(tool.baseKernel, 1);
    EXPECT_EQ(tool.baseScale, 1.0f);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(3, 3), 0.25f);
    // The sliders map 100 to noise 1, 10 to kernel 2 x 10 + 1 = 21, and 200 to scale 2.
    SetBaseSliders(tool, 100, 10, 200);
    EXPECT_EQ(tool.baseNoise, 1.0f);
    EXPECT_EQ(tool.baseKernel, 21);
    EXPECT_EQ(tool.baseScale, 2.0f);
}

TEST_F(ToolFixture, NewDocumentClearAndTabTexts) {
    std::string error;
    // The reset reports failure because there is no modifier to select, yet the tool state still
    // goes back to its defaults.
    EXPECT_FALSE(ResetTools(tool, man, &error)); // empty library
    EXPECT_EQ(error, kModSelectError);
    EXPECT_EQ(tool.toolMode, 1);
    EXPECT_EQ(tool.baseScale, 1.0f);
    const int kind =
        AddModifier("description = Up\\nhigh\r\nfl_modeAdd = 1\r\nfl_modeForce = 1\r\n", "nop\r\n");
    EXPECT_TRUE(ResetTools(tool, man));
    // A reset selects the first modifier in the library but leaves no tool active.
    EXPECT_EQ(man.selected, 0);
    EXPECT_EQ(tool.toolKind, ToolNone);
    ASSERT_TRUE(SelectTool(tool, man, kind));
    // The description holds a backslash and an n as two characters, which are shown as a real line
    // break.
    EXPECT_EQ(ToolDescription(man, kind), "Up\r\nhigh");
    EXPECT_EQ(OfferedModes(man, kind), uint32_t(fl_modeAdd | fl_modeForce));
    EXPECT_EQ(OfferedModes(man, ToolSmooth), 0u);
    EXPECT_EQ(ToolDescription(man, ToolNone), "");
    EXPECT_EQ(ToolDescription(man, ToolSmooth).substr(0, 23), "Used to smooth an area.");
    ClearTool(tool, man);
    EXPECT_EQ(tool.toolKind, ToolNone);
    EXPECT_TRUE(tool.previewDirty);
}

TEST_F(ToolFixture, NoiseWithRadiusFadesAndSkipsTheRim) {
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 500;
    // The disc for noise leaves out its own edge: vertex (6, 4) is exactly 64 away and stays. A
    // scripted modifier with a radius does visit that edge.
    AddNoise(grid, man.GetRandom(), 200, 0, 0, 64);
    EXPECT_EQ(H(6, 4), 500.0f); // exactly at the radius: untouched
    EXPECT_EQ(H(0, 0), 500.0f);
    EXPECT_NE(H(4, 4), 500.0f);
}

TEST_F(ToolFixture, ScriptedModes) {
    const int kind =
        AddModifier("fl_modeAdd = 1\r\nfl_modeCompare = 1\r\nfl_modeForce = 1\r\n", "mov NEWZ,MH\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    // The modifier offers all three modes, and the first of them becomes the current one.
    EXPECT_EQ(tool.toolMode, ModeAdd);
    EXPECT_EQ(man.GetHeight(), 256.0f);
    EXPECT_EQ(man.GetRadius(), 256.0f);
    grid.SetHeight(1, 1, 100);
    grid.SetHeight(2, 2, 300);
    man.SetHeight(200);
    struct Case {
        int mode;
        float at11, at22, at00;
    };
    // The script yields 200 everywhere and the mode decides what happens to it. Add gives 100 +
    // 200 = 300, Compare keeps the higher of old and new, so 300 stays while 100 rises to 200, and
    // Replace stores 200 regardless.
    for (const Case c :
         {Case{ModeAdd, 300, 500, 200}, Case{ModeCompare, 200, 300, 200}, Case{ModeReplace, 200, 200, 200}}) {
        grid.SetHeight(1, 1, 100);
        grid.SetHeight(2, 2, 300);
        grid.SetHeight(0, 0, 0);
        tool.toolMode = c.mode;
        ApplyTool(tool, man, grid);
        EXPECT_EQ(H(1, 1), c.at11) << c.mode;
        EXPECT_EQ(H(2, 2), c.at22) << c.mode;
        EXPECT_EQ(H(0, 0), c.at00) << c.mode;
    }
    // Results below 0.4 are stored as 0.
    tool.toolMode = ModeReplace;
    // 0.3 is under the threshold and 0.4 exactly on it, which is kept.
    man.SetHeight(0.3f);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(3, 3), 0.0f);
    man.SetHeight(0.4f);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(3, 3), 0.4f);
}

// Modes are tried in the order add, compare, replace. A modifier that offers none keeps the mode
// of the tool before it, so the order of the selections here matters.
TEST_F(ToolFixture, DefaultModeFollowsTheFirstOfferedMode) {
    const int compare = AddModifier("fl_modeCompare = 1\r\nfl_modeForce = 1\r\n", "nop\r\n");
    const int force = AddModifier("fl_modeForce = 1\r\n", "nop\r\n");
    const int none = AddModifier("", "nop\r\n");
    ASSERT_TRUE(SelectTool(tool, man, compare));
    EXPECT_EQ(tool.toolMode, ModeCompare);
    ASSERT_TRUE(SelectTool(tool, man, force));
    EXPECT_EQ(tool.toolMode, ModeReplace);
    ASSERT_TRUE(SelectTool(tool, man, none));
    EXPECT_EQ(tool.toolMode, ModeReplace); // unchanged
    std::string error;
    // One past the last modifier: the selection fails and the current tool stays as it was.
    EXPECT_FALSE(SelectTool(tool, man, none + 1, &error));
    EXPECT_EQ(error, kModSelectError);
    EXPECT_EQ(tool.toolKind, none);
}

TEST_F(ToolFixture, AreaFlags) {
    const int disc = AddModifier("fl_modeForce = 1\r\nfl_Radius = 1\r\n", "mov NEWZ,100\r\n");
    const int square = AddModifier("fl_modeForce = 1\r\nfl_squareRadius = 1\r\n", "mov NEWZ,100\r\n");
    ASSERT_TRUE(SelectTool(tool, man, disc));
    man.SetRadius(64);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(6, 4), 100.0f); // exactly at the radius: visited
    EXPECT_EQ(H(4, 2), 100.0f);
    EXPECT_EQ(H(6, 5), 0.0f); // 71.6 away
    EXPECT_EQ(H(6, 6), 0.0f);
    // Creating the grid again clears the marks of the disc, which would otherwise pass for marks
    // of the square.
    grid.Create(8, 8, 256, 256);
    ASSERT_TRUE(SelectTool(tool, man, square));
    man.SetRadius(64);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(6, 6), 100.0f);
    EXPECT_EQ(H(2, 2), 100.0f);
    // 96 units east of the centre, beyond the half width of 64.
    EXPECT_EQ(H(7, 4), 0.0f);
    // A radius below 4 is raised to 4.
    man.SetRadius(1);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(man.GetRadius(), 4.0f);
}

TEST_F(ToolFixture, AbortKeepsVertexAndNewZCarriesOver) {
    // Vertices east of the centre abort; the others write NEWZ only when PX < 0, so the centre column
    // takes the value the previous vertex left in NEWZ.
    const int kind = AddModifier(
        "fl_modeForce = 1\r\n", "cmp PX,0\r\njg out\r\nje keep\r\nmov NEWZ,PX\r\nopp NEWZ\r\nkeep:\r\nhlt\r\n"
                                "out:\r\nabort\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 7;
    // In each row the script runs from west to east. At PX = -128 it stores 128, at -32 it stores
    // 32, and at 0 it jumps past the assignment and so leaves 32 for the centre column.
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(0, 0), 128.0f);
    EXPECT_EQ(H(3, 0), 32.0f);
    EXPECT_EQ(H(4, 0), 32.0f); // reused NEWZ
    EXPECT_EQ(H(5, 0), 7.0f);  // aborted
}

TEST_F(ToolFixture, PositiveHeightFlag) {
    const int kind = AddModifier("fl_modeAdd = 1\r\nfl_positiveHeight = 1\r\n", "mov NEWZ,MH\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 50;
    man.SetHeight(-20);
    ApplyTool(tool, man, grid);
    // The flag raises the negative height to 0 in the modifier settings themselves, not just in
    // the result, so adding it leaves 50 as it was.
    EXPECT_EQ(man.GetHeight(), 0.0f);
    EXPECT_EQ(H(3, 3), 50.0f);
}

TEST_F(ToolFixture, ScriptsSeeTheirCells) {
    const int kind =
        AddModifier("fl_modeForce = 1\r\n",
                    "mov NEWZ,MAXZ\r\nadd NEWZ,MINZ\r\ncmp PI,3.14159274\r\nje ok\r\nabort\r\nok:\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    grid.SetHeight(0, 0, 10);
    grid.SetHeight(1, 0, 90);
    // The highest vertex is 90 and the lowest 0, so each vertex gets 90. If PI had another value
    // the script would abort and the corner would stay at 0.
    ApplyTool(tool, man, grid); // MAXZ and MINZ are taken once, before any change
    EXPECT_EQ(H(8, 8), 90.0f);
    EXPECT_EQ(H(0, 0), 90.0f);
}

TEST_F(ToolFixture, RunawayScriptLeavesVerticesAndLogsOncePerApplication) {
    const int kind = AddModifier("fl_modeForce = 1\r\n",
                                 "cmp PX,0\r\njl spin\r\nmov NEWZ,5\r\nhlt\r\nspin:\r\njmp spin\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    // Loading the modifier may have written to the log, and the text is compared as a whole below.
    man.Log().Clear();
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 9;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(0, 0), 9.0f);
    EXPECT_EQ(H(8, 8), 5.0f);
    // Columns 0 to 3 lie west of the centre, and with 9 rows that makes 36 vertices that never
    // finish. They are counted into one line rather than logged singly.
    const std::string line = "Script stopped after 16384 steps at 36 vertices, left unchanged :  \"m0\"\r\n";
    EXPECT_EQ(man.Log().Text(), line);
    ApplyTool(tool, man, grid);
    EXPECT_EQ(man.Log().Text(), line + line);
}

TEST_F(ToolFixture, PreviewIsBufferZeroWithTheToolAppliedOnce) {
    const int kind = AddModifier("fl_modeAdd = 1\r\n", "mov NEWZ,10\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    grid.SetHeight(2, 2, 40);
    // Copies the committed heights to buffer 1 and applies the tool there, then selects buffer 0
    // again.
    UpdatePreview(tool, man, grid);
    EXPECT_FALSE(tool.previewDirty);
    EXPECT_EQ(grid.SelectedHeightBuffer(), 0);
    EXPECT_EQ(grid.HeightBuffer(1)[grid.VertexIndex(2, 2)], 50.0f);
    EXPECT_EQ(grid.HeightBuffer(0)[grid.VertexIndex(2, 2)], 40.0f);
    UpdatePreview(tool, man, grid); // recomputed from buffer 0, not stacked
    EXPECT_EQ(grid.HeightBuffer(1)[grid.VertexIndex(2, 2)], 50.0f);
}

TEST_F(ToolFixture, ApplyNowPushesUndoAndAppliesToBufferZero) {
    CUndoStack undo;
    undo.SetCapacity(4);
    // The button pushes nothing without a tool; the Space key always pushes.
    ApplyNow(tool, man, grid, undo, false);
    EXPECT_TRUE(undo.IsEmpty());
    ApplyNow(tool, man, grid, undo, true);
    EXPECT_EQ(undo.Count(), 1);
    undo.Clear();

    const int kind = AddModifier("fl_modeAdd = 1\r\n", "mov NEWZ,10\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    // The preview is selected on purpose: ApplyNow has to change buffer 0 all the same and restore
    // the selection afterwards.
    grid.SelectHeightBuffer(1);
    ApplyNow(tool, man, grid, undo, false);
    ApplyNow(tool, man, grid, undo, false);
    EXPECT_EQ(grid.SelectedHeightBuffer(), 1);
    EXPECT_TRUE(tool.previewDirty);
    EXPECT_EQ(grid.HeightBuffer(0)[0], 20.0f);
    grid.SelectHeightBuffer(0);
    undo.Pop(grid);
    // Each application pushed one state beforehand, so two pops lead from 20 back to 10 and then
    // to 0.
    EXPECT_EQ(grid.HeightBuffer(0)[0], 10.0f);
    undo.Pop(grid);
    EXPECT_EQ(grid.HeightBuffer(0)[0], 0.0f);
}

// Settings are stored per tool when another one is selected. Both modifiers share the radius,
// height and angle in the manager, so without this storing the values of a would show up in b.
TEST_F(ToolFixture, EachToolKeepsItsSettingsForTheSession) {
    const int a = AddModifier("fl_modeAdd = 1\r\nfl_modeForce = 1\r\n", "mov NEWZ,MH\r\n");
    const int b = AddModifier("fl_modeCompare = 1\r\n", "mov NEWZ,MH\r\n");
    ASSERT_TRUE(SelectTool(tool, man, a));
    man.SetRadius(90);
    man.SetHeight(-40);
    man.angle = 30;
    tool.toolMode = ModeReplace;
    ASSERT_TRUE(SelectTool(tool, man, ToolSmooth));
    EXPECT_EQ(tool.smoothRadius, 256.0f); // first use: the defaults
    tool.smoothRadius = 70;
    tool.smoothHeight = 120;
    ASSERT_TRUE(SelectTool(tool, man, b));
    // The second modifier starts from the defaults and not from the 90 set for the first.
    EXPECT_EQ(man.GetRadius(), 256.0f);
    EXPECT_EQ(man.angle, 0.0f);
    EXPECT_EQ(tool.toolMode, ModeCompare);
    ClearTool(tool, man);
    ResetTools(tool, man); // a new document keeps the session's settings
    ASSERT_TRUE(SelectTool(tool, man, a));
    EXPECT_EQ(man.GetRadius(), 90.0f);
    EXPECT_EQ(man.GetHeight(), -40.0f);
    EXPECT_EQ(man.angle, 30.0f);
    EXPECT_EQ(tool.toolMode, ModeReplace);
    ASSERT_TRUE(SelectTool(tool, man, ToolSmooth));
    EXPECT_EQ(tool.smoothRadius, 70.0f);
    EXPECT_EQ(tool.smoothHeight, 120.0f);
}

TEST_F(ToolFixture, HeldPreviewShowsTheCommittedHeights) {
    const int kind = AddModifier("fl_modeAdd = 1\r\n", "mov NEWZ,10\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    tool.previewHeld = true;
    UpdatePreview(tool, man, grid);
    // While the preview is held the tool's 10 units are not added, so both buffers agree.
    EXPECT_EQ(Heights(grid, 1), Heights(grid, 0));
}

// The angle turns the position the script sees about the tool's centre: an east-rising ramp turned
// by 90 degrees rises northwards, and a turned square covers its turned corners only.
TEST_F(ToolFixture, AngleTurnsTheScriptsInput) {
    // The result is the distance east of the centre plus 100, so a height shows directly which x
    // the script was given. A vertex the square does not cover stays at 0.
    const int kind = AddModifier("fl_modeForce = 1\r\nfl_squareRadius = 1\r\n",
                                 "mov NEWZ,PX\r\nsub NEWZ,MX\r\nadd NEWZ,100\r\n");
    struct Case {
        float angle;
        int col, row;
        float want;
    } cases[] = {
        {0, 5, 4, 132},   // 32 east of the centre
        {0, 4, 5, 100},   // 32 north
        {90, 4, 5, 132},  // turned: north is the rising side
        {90, 5, 4, 100},  // and east is level
        {180, 5, 4, 68},  // turned back: falls to the east
        {-90, 4, 3, 132}, // the same as 270
        {45, 6, 6, 0},    // (64, 64) lies outside the square turned by 45 degrees
        {45, 4, 6, 145.25f},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < grid.vertexCount(); ++i)
            grid.HeightRef(i) = 0;
        // Selecting the tool brings back its stored settings, so position, radius and angle are
        // set after it.
        ASSERT_TRUE(SelectTool(tool, man, kind));
        man.SetPosition(0, 0);
        man.SetRadius(64);
        man.angle = c.angle;
        ApplyTool(tool, man, grid);
        // At 45 degrees the vertex (0, 64) is seen at x = 64 x 0.7071 = 45.25, which gives 145.25.
        // The vertex (64, 64) turns to about 90.5 along one axis, past the half width of 64.
        EXPECT_NEAR(H(c.col, c.row), c.want, 0.01f) << c.angle << " at " << c.col << "," << c.row;
    }
}

TEST_F(ToolFixture, DiggingBelowZeroLiftsTheTerrainAndLowersItsBase) {
    const int kind = AddModifier("fl_modeAdd = 1\r\nfl_Radius = 1\r\n", "mov NEWZ,MH\r\n");
    ASSERT_TRUE(SelectTool(tool, man, kind));
    man.SetRadius(40);
    man.SetHeight(-100.5f);
    grid.SetOrigin({0, 0, 64});
    ApplyTool(tool, man, grid); // not asked to dig: the 0 floor
    EXPECT_EQ(H(4, 4), 0.0f);
    // Nothing lies below zero yet, so there is nothing to lift.
    EXPECT_EQ(LiftBelowZero(grid), 0.0f);
    tool.digBelowBase = true;
    ApplyTool(tool, man, grid);
    EXPECT_EQ(H(4, 4), -100.5f);
    // The lowest height, -100.5, is lifted by the next whole number. The untouched ground rises
    // from 0 to 101 while the origin drops from 64 to -37, so it stays at 64 in the world.
    EXPECT_EQ(LiftBelowZero(grid), 101.0f); // whole units keep the origin whole
    EXPECT_EQ(H(4, 4), 0.5f);
    EXPECT_EQ(H(0, 0), 101.0f);
    EXPECT_EQ(grid.GetOrigin().z, -37.0f);
}

TEST_F(ToolFixture, BrushDabs) {
    // Flatten moves a height by its strength in percent towards the target of 50: at 50 percent,
    // 100 becomes 75, and at 100 percent it reaches 50. In all cases the rim, exactly at the
    // radius, is not changed.
    struct Case {
        int kind;
        float start, strength, centre, rim; // heights at (0,0) and at 64 units (the radius)
        bool keepBelowZero;
    } cases[] = {
        {BrushRaise, 100, 10, 110, 100, false},  {BrushLower, 100, 10, 90, 100, false},
        {BrushLower, 0, 10, 0, 0, false},  // the 0 floor
        {BrushLower, 0, 10, -10, 0, true}, // digging: the caller lifts the base
        {BrushFlatten, 100, 50, 75, 100, false}, {BrushFlatten, 100, 100, 50, 100, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < grid.vertexCount(); ++i)
            grid.HeightRef(i) = c.start;
        BrushSettings brush;
        brush.kind = c.kind;
        brush.radius = 64;
        brush.strength = c.strength;
        brush.flattenHeight = 50;
        brush.keepBelowZero = c.keepBelowZero;
        int first = -1, last = -1;
        BrushDab(grid, brush, 0, 0, man.GetRandom(), first, last);
        EXPECT_FLOAT_EQ(H(4, 4), c.centre) << c.kind;
        EXPECT_FLOAT_EQ(H(6, 4), c.rim) << c.kind;
        // The small margin lets the case pass in which the floor keeps both differences at 0.
        EXPECT_LT(std::fabs(H(5, 4) - c.start), std::fabs(c.centre - c.start) + 1e-3f); // soft falloff
        // The centre has index 4 and the radius spans two cells, so the reported range has to
        // contain 4 and stay within 2 to 6.
        EXPECT_TRUE(first >= 2 && first <= 4 && last >= 4 && last <= 6) << first << " " << last;
    }
    // Smooth pulls a spike towards its neighbours; noise changes heights within the radius only.
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 0;
    grid.SetHeight(4, 4, 90);
    BrushSettings smooth;
    smooth.kind = BrushSmooth;
    smooth.radius = 64;
    smooth.strength = 100;
    int first = -1, last = -1;
    BrushDab(grid, smooth, 0, 0, man.GetRandom(), first, last);
    // At full strength the spike becomes the average of its block of nine: 90 / 9 = 10.
    EXPECT_FLOAT_EQ(H(4, 4), 10.0f);
    EXPECT_GT(H(5, 4), 0.0f);
    BrushSettings noise;
    noise.kind = BrushNoise;
    noise.radius = 64;
    noise.strength = 50;
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 500;
    BrushSegment(grid, noise, -64, 0, 64, 0, false, man.GetRandom(), first, last);
    EXPECT_NE(H(4, 4), 500.0f);
    // The stroke runs along y = 0. This vertex is 96 units north of it, and (0, 4) is exactly 64
    // west of its starting point, so neither is changed.
    EXPECT_EQ(H(4, 7), 500.0f);
    EXPECT_EQ(H(0, 4), 500.0f);
}

} // namespace
