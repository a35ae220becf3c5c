// The modifiers shipped in data/modifiers: each compiles with an empty log and does what its description
// says on a small grid (64 x 64 cells of 32 units; modifier at the centre, radius 512 = 16 cells).
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace moraine;

// Climbs two levels from the fixture folder to data/modifiers, so the tests run on the library
// itself and not on copies.
const std::filesystem::path kLibrary =
    std::filesystem::path(MORAINE_FIXTURES) / ".." / ".." / "data" / "modifiers";

// Each test gets a new fixture, so no heights or tool settings carry over between tests. Within a
// test the order is Use, then any override of mode or height, then Apply; a second shape needs
// Fill first, or it lands on the heights left by the one before.
struct Shipped : ::testing::Test {
    CModifierMan man;
    CTerrainGrid grid;
    ToolState tool;

    // A failed ASSERT here keeps the test body from running, so a test never starts on a library
    // that did not load.
    void SetUp() override {
        ASSERT_TRUE(man.LoadDefinitions(kLibrary));
        grid.Create(64, 64, 2048, 2048);
    }
    // With mode -1 the mode that SelectTool put into the tool stays, which is how tests check a
    // modifier's default mode. Use also resets the height to 256, so a test that wants another
    // height must set it afterwards. It returns void because the ASSERT macros need that.
    void Use(const char* name, int mode = -1) {
        const int index = man.FindDefinition(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(SelectTool(tool, man, ToolFirstModifier + index));
        if (mode >= 0) tool.toolMode = mode;
        man.SetPosition(0, 0);
        man.SetHeight(256);
        man.SetRadius(512);
    }
    void Fill(float h) {
        for (int i = 0; i < grid.vertexCount(); ++i)
            grid.HeightRef(i) = h;
    }
    void Apply() { ApplyTool(tool, man, grid); }
    // Height at a vertex offset from the centre vertex, in cells.
    float At(int dx, int dy = 0) const { return grid.GetHeight(32 + dx, 32 + dy); }
};

TEST_F(Shipped, EveryFileCompilesCleanlyWithADescriptionAndAMode) {
    EXPECT_EQ(man.Log().Text(), "");
    // A lower bound, so adding a modifier to the folder does not break the test.
    EXPECT_GE(man.GetDefinitionCount(), 12);
    for (int i = 0; i < man.GetDefinitionCount(); ++i) {
        const CModifierDef& def = man.GetDefinition(i);
        EXPECT_FALSE(def.description.empty()) << def.name;
        // The mask passes if at least one of the three mode flags is set.
        EXPECT_NE(def.flags & (fl_modeAdd | fl_modeCompare | fl_modeForce), 0u) << def.name;
    }
    // Shipped files keep CR LF line ends.
    for (const auto& entry : std::filesystem::directory_iterator(kLibrary)) {
        // Binary mode matters: a text stream on Windows turns CR LF into LF, and the check below
        // would then fail on correct files.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Testing p > 0 first avoids reading before the start of the text when a file begins with
        // a line feed.
        for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
            ASSERT_TRUE(p > 0 && text[p - 1] == '\r') << entry.path();
    }
}

TEST_F(Shipped, HillIsASmoothBell) {
    Use("hill", ModeAdd);
    Apply();
    EXPECT_FLOAT_EQ(At(0), 256);
    // Half the radius, 8 of 16 cells, gives half the height.
    EXPECT_NEAR(At(8), 128, 0.01);
    for (int d = 1; d <= 16; ++d)
        EXPECT_LT(At(d), At(d - 1)) << d;
    EXPECT_EQ(At(16), 0.0f);
    EXPECT_FLOAT_EQ(At(0, 5), At(5, 0));
    EXPECT_FLOAT_EQ(At(-5, 0), At(5, 0));
    // Compare lifts lower ground up to the hill and leaves the rest.
    Fill(100);
    // Only the mode changes; position, height and radius are still those set by Use.
    tool.toolMode = ModeCompare;
    Apply();
    EXPECT_FLOAT_EQ(At(0), 256);
    EXPECT_EQ(At(14), 100.0f);
}

TEST_F(Shipped, ConeAndDome) {
    Use("cone", ModeAdd);
    Apply();
    EXPECT_FLOAT_EQ(At(0), 256);
    // The sides follow 256 x (1 - d / 16): 128 at 8 cells, and a drop of 32 both from 4 to 6 and
    // from 10 to 12.
    EXPECT_FLOAT_EQ(At(8), 128);
    EXPECT_FLOAT_EQ(At(4) - At(6), At(10) - At(12)); // straight sides
    Fill(0);
    Use("dome", ModeAdd);
    Apply();
    EXPECT_FLOAT_EQ(At(0), 256);
    // A round profile, sqrt(1 - (d / 16)^2): at 8 cells that is sqrt(1 - 0.25), about 221.7 of
    // 256.
    EXPECT_NEAR(At(8), 256 * std::sqrt(0.75f), 0.01);
    EXPECT_EQ(At(17), 0.0f);
}

TEST_F(Shipped, CraterHasBowlAndRim) {
    Fill(300);
    Use("crater");
    EXPECT_EQ(tool.toolMode, ModeAdd);
    Apply();
    EXPECT_NEAR(At(0), 300 - 256, 0.01);
    float rim = 0;
    int rimAt = 0;
    // The strict comparison keeps the innermost vertex if two are equally high.
    for (int d = 0; d <= 16; ++d)
        if (At(d) > rim) rim = At(d), rimAt = d;
    EXPECT_GT(rim, 300 + 0.3f * 256);
    // 0.7 x 16 is 11.2, and the nearest vertex is 11.
    EXPECT_EQ(rimAt, 11); // 0.7 of 16 cells
    EXPECT_EQ(At(16), 300.0f);
    EXPECT_EQ(At(20), 300.0f);
}

TEST_F(Shipped, PlateauIsFlatWithSoftEdge) {
    Use("plateau");
    EXPECT_EQ(tool.toolMode, ModeCompare);
    Apply();
    // Exact equality is intended: the top must be level out to 9 cells, with the slope confined to
    // the cells beyond.
    for (int d = 0; d <= 9; ++d)
        EXPECT_EQ(At(d), 256.0f) << d;
    EXPECT_GT(At(13), 0.0f);
    EXPECT_LT(At(13), 256.0f);
    EXPECT_GT(At(12), At(14));
    EXPECT_EQ(At(17), 0.0f);
}

TEST_F(Shipped, RidgeRunsNorthSouth) {
    Use("ridge", ModeAdd);
    Apply();
    EXPECT_FLOAT_EQ(At(0), 256);
    EXPECT_NEAR(At(0, 8), 128, 0.01); // half-way along
    EXPECT_GT(At(0, 8), At(3, 0));    // narrow across, long along
    EXPECT_EQ(At(5, 0), 0.0f);        // beyond the half-width
    EXPECT_FLOAT_EQ(At(-3, 2), At(3, 2));
    EXPECT_FLOAT_EQ(At(2, -6), At(2, 6));
    // The east-west ridge is the same turned by a right angle.
    const std::vector<float> northSouth(grid.HeightBuffer(0), grid.HeightBuffer(0) + grid.vertexCount());
    // The heights were copied out first, since clearing the grid overwrites the buffer they came
    // from.
    Fill(0);
    Use("ridge_ew", ModeAdd);
    Apply();
    // The offsets are swapped on the saved side: the value at (8, 0) must equal the earlier one at
    // (0, 8). Going to 17 includes one cell beyond the radius on each side.
    for (int dy = -17; dy <= 17; ++dy)
        for (int dx = -17; dx <= 17; ++dx)
            ASSERT_EQ(At(dx, dy), northSouth[static_cast<size_t>(grid.VertexIndex(32 + dy, 32 + dx))])
                << dx << " " << dy;
}

TEST_F(Shipped, CanyonCutsAFlatFloor) {
    Fill(300);
    Use("canyon");
    Apply();
    // Ground 300 less the height 256 leaves 44 across five vertices.
    for (int d = -2; d <= 2; ++d)
        EXPECT_NEAR(At(d), 44, 0.01) << d;
    EXPECT_GT(At(3), 44.0f);
    EXPECT_EQ(At(6), 300.0f);
    EXPECT_NEAR(At(0, 12), 44, 0.01);
    EXPECT_EQ(At(0, 16), 300.0f); // closed at the ends
}

TEST_F(Shipped, TerracesSnapToSteps) {
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col)
            grid.SetHeight(col, row, 7.0f * col + 3.0f * row);
    Use("terraces");
    EXPECT_EQ(tool.toolMode, ModeReplace);
    // Here the height is the step between terraces, not an amount to raise by. It must follow Use,
    // which sets 256.
    man.SetHeight(50);
    Apply();
    for (int d = -10; d <= 10; ++d) {
        const float h = At(d, 3), before = 7.0f * (32 + d) + 3.0f * 35;
        EXPECT_EQ(std::fmod(h, 50.0f), 0.0f) << d;
        // Half a step is the furthest a vertex may move when it snaps to the nearest multiple. At
        // d = 0 the ground is 224 + 105 = 329 and goes to 350, a move of 21.
        EXPECT_LE(std::fabs(h - before), 25.0f) << d;
    }
    EXPECT_EQ(At(20, 0), 7.0f * 52 + 3.0f * 32); // outside the radius
}

TEST_F(Shipped, VolcanoHasASunkenSummit) {
    Use("volcano", ModeAdd);
    Apply();
    EXPECT_NEAR(At(0), 0.48625f * 256, 0.01);
    EXPECT_GT(At(3), At(0) + 50);
    // Starting at 4 means the highest point along this line lies no further out than 3 cells.
    for (int d = 4; d <= 16; ++d)
        EXPECT_LT(At(d), At(d - 1)) << d;
    EXPECT_EQ(At(16), 0.0f);
}

TEST_F(Shipped, DunesMakeSeveralCrests) {
    Use("dunes", ModeAdd);
    Apply();
    int crests = 0;
    for (int d = -15; d <= 15; ++d) {
        EXPECT_GE(At(d), 0.0f);
        EXPECT_LE(At(d), 256.0f);
        // A crest must top both neighbours and exceed 10, so faint ripples do not count.
        if (At(d) > At(d - 1) && At(d) > At(d + 1) && At(d) > 10) ++crests;
    }
    EXPECT_GE(crests, 4);
    EXPECT_EQ(At(17), 0.0f);
}

TEST_F(Shipped, FlattenLevelsToTheModifierHeight) {
    // Heights run from 0 to 480 in steps of 5. As 97 is not the row length of 65, the pattern
    // shifts from row to row.
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = static_cast<float>(i % 97) * 5;
    const float outside = At(20);
    Use("flatten");
    EXPECT_EQ(tool.toolMode, ModeCompare);
    // Much of this ground is above 120, and the hill test shows Compare leaving ground higher than
    // the shape, so Replace is set by hand.
    tool.toolMode = ModeReplace;
    man.SetHeight(120);
    Apply();
    for (int d = -12; d <= 12; ++d)
        EXPECT_FLOAT_EQ(At(d, 0), 120) << d;
    EXPECT_EQ(At(20), outside);
}

TEST_F(Shipped, RampRisesSouthToNorth) {
    Use("ramp");
    Apply();
    EXPECT_EQ(At(0, -16), 0.0f);
    // The full 256 is spread over 32 cells from -16 to 16, so the centre is half-way up.
    EXPECT_FLOAT_EQ(At(0, 0), 128);
    EXPECT_FLOAT_EQ(At(0, 16), 256);
    EXPECT_FLOAT_EQ(At(-10, 4), At(10, 4));
    for (int d = -15; d <= 16; ++d)
        EXPECT_GT(At(0, d), At(0, d - 1)) << d;
}

TEST_F(Shipped, BumpsAreRandomButRepeatable) {
    Use("bumps");
    Apply();
    std::vector<float> first(grid.HeightBuffer(0), grid.HeightBuffer(0) + grid.vertexCount());
    int raised = 0;
    for (float h : first) {
        EXPECT_GE(h, 0.0f);
        // The limit is a quarter of the height set by Use.
        EXPECT_LE(h, 64.0f);
        raised += h > 0;
    }
    EXPECT_GT(raised, 300);
    EXPECT_NE(At(1), At(2));
    Fill(0);
    Apply();
    // Every vertex must match exactly, so applying the tool again from the same settings must not
    // move on to new random values.
    EXPECT_EQ(std::vector<float>(grid.HeightBuffer(0), grid.HeightBuffer(0) + grid.vertexCount()), first);
}

TEST_F(Shipped, RaiseLiftsEverything) {
    Use("raise");
    Apply();
    // Equal lowest and highest heights prove that vertices outside the radius were lifted too.
    EXPECT_EQ(grid.GetMinHeight(), 256.0f);
    EXPECT_EQ(grid.GetMaxHeight(), 256.0f);
}

} // namespace
