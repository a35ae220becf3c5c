// The preview remade only where a moved tool can reach: it must equal a preview made over the whole grid,
// the rows and columns a paint reports must hold every vertex that changed, and an apply's undo step must
// hold every vertex the apply changed.
#include "document/Document.h"
#include "document/DocumentFixture.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace moraine;

namespace {

// A square that lifts every vertex it visits, and a disc that does the same: the whole footprint changes.
constexpr const char* kSquare = "beginSETUP\nfl_modeAdd = 1\nfl_Radius = 0\nfl_squareRadius = "
                                "1\nendSETUP\nbeginCODE\nmov NEWZ,MH\nendCODE\n";
constexpr const char* kDisc = "beginSETUP\nfl_modeAdd = 1\nfl_Radius = 1\nfl_squareRadius = "
                              "0\nendSETUP\nbeginCODE\nmov NEWZ,MH\nendCODE\n";

class DocumentPreviewTest : public ::testing::Test {
protected:
    DocumentPreviewTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        document.LoadModifierLibrary();
        document.New();
        EXPECT_TRUE(document.ApplyDivisions(48, 40, false, kAlignCenter, kAlignMiddle));
        EXPECT_TRUE(document.ApplyWidths(32.0f * 48, 32.0f * 40, false, kAlignCenter, kAlignMiddle));
        CTerrainGrid& grid = DocumentFixture::grid(document);
        for (int r = 0; r < grid.vertsY(); ++r)
            for (int c = 0; c < grid.vertsX(); ++c)
                grid.SetHeight(c, r, 300.0f + 40.0f * std::sin(0.3f * float(c)) * std::cos(0.2f * float(r)));
        document.Notify(kChangeHeights | kChangeColours);
        CModifierMan& modifiers = DocumentFixture::modifiers(document);
        EXPECT_TRUE(modifiers.LoadDefinitionText("square", kSquare, "square.mdf"));
        EXPECT_TRUE(modifiers.LoadDefinitionText("disc", kDisc, "disc.mdf"));
    }

    std::vector<float> Heights(int buffer) {
        const CTerrainGrid& g = document.grid();
        return {g.HeightBuffer(buffer), g.HeightBuffer(buffer) + g.vertexCount()};
    }

    testutil::TempDir dir;
    CSettings settings;
    Document document;
};

TEST_F(DocumentPreviewTest, AMovedToolsPreviewMatchesAWholeRemakeAndReportsWhereItChanged) {
    const struct {
        const char* name;
        float angle;
    } tools[] = {{"disc", 0}, {"square", 0}, {"square", 30}, {"square", 45}, {"canyon", 45}, {"hill", 0}};
    // One cell, part of a cell, several cells, diagonally, and off the grid's edge and back.
    const float moves[][2] = {{32, 0}, {0, 32}, {13.7f, -5.1f}, {-96, 0}, {70, 70}, {0, -700}, {0, 700}};
    const CTerrainGrid& grid = document.grid();
    for (const auto& tool : tools) {
        SCOPED_TRACE(std::string(tool.name) + " turned " + std::to_string(tool.angle));
        ASSERT_TRUE(document.SelectTool(ToolFirstModifier + document.modifiers().FindDefinition(tool.name)));
        document.SetToolAngle(tool.angle);
        document.SetToolRadius(400);
        document.SetToolHeight(50);
        document.SetToolPosition(-100, 60);
        document.PrepareForPaint();
        for (const auto& move : moves) {
            SCOPED_TRACE("moved by " + std::to_string(move[0]) + ", " + std::to_string(move[1]));
            const std::vector<float> before = Heights(1);
            document.MoveTool(move[0], move[1]);
            const DocNotice done = document.PrepareForPaint();
            const std::vector<float> shown = Heights(1);
            for (int v = 0; v < grid.vertexCount(); ++v) {
                if (shown[size_t(v)] == before[size_t(v)]) continue;
                const int col = v % grid.vertsX(), row = v / grid.vertsX();
                ASSERT_TRUE(done.firstRow < 0 || (row >= done.firstRow && row <= done.lastRow)) << row;
                ASSERT_TRUE(done.firstCol < 0 || (col >= done.firstCol && col <= done.lastCol)) << col;
            }
            // Asked for again without a move: the whole preview made anew.
            DocumentFixture::tool(document).previewDirty = true;
            const DocNotice whole = document.PrepareForPaint();
            EXPECT_EQ(whole.firstRow, -1);
            ASSERT_EQ(Heights(1), shown);
        }
        // Applied, then taken back: the undo step held every vertex the apply changed.
        const std::vector<float> committed = Heights(0);
        ASSERT_TRUE(document.ApplyTool());
        ASSERT_NE(Heights(0), committed);
        document.Undo();
        EXPECT_EQ(Heights(0), committed);
    }
}

} // namespace
