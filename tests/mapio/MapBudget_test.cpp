/*
 * Checks that the budget estimated for a map export agrees with the map text the exporter writes
 * from the same input and options, and that messages appear once a limit is passed. The first and
 * last tests write a real map and use its brush count as the reference, with merging on and off.
 * The tests between them work from counts alone, with grid sizes, model surfaces and entities
 * chosen to land on a limit or just past it. A merge result stored in the input is shared by the
 * estimate and the writer, so it has to match the grid and options in use.
 */
#include "mapio/MapBudget.h"

#include "mapio/TerrainExport.h"
#include "terrain/TerrainGrid.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace moraine;

namespace {

// A small terrain with 64-unit cells and the least input an export needs. The input holds a
// pointer to the grid member beside it, so a copied Export would still point at the grid of the
// object it was copied from.
struct Export {
    CTerrainGrid grid;
    CMapExportInput input;
    testutil::TempDir templates;
    CExportOptions options;

    Export(int cellsX, int cellsY) {
        grid.Create(cellsX, cellsY, 64.0f * float(cellsX), 64.0f * float(cellsY));
        input.grid = &grid;
        input.palette.push_back({0x10, true, {"/t/rock/r.jpg", 64, 64}});
        input.gameBasePath = "/mod";
        input.templatesDir = templates.path();
        options.textureFolder = "f";
        options.metashaderName = "n";
        options.alphamapFile = "maps/a.pcx";
    }
    // Runs the real writer and returns the map text; the number of brushes written comes back
    // through the reference. The remap list is rebuilt on each call, so a changed option takes
    // effect.
    std::string Text(int& brushes) const {
        CTextBufferList remap;
        BuildVertexRemapList(remap, input.templatesDir, options, 1);
        MapTextWriter out;
        brushes = WriteMapText(out, input, options, remap);
        return out.Text();
    }
};

TEST(MapBudget, CountsWhatTheExportWrites) {
    Export e(20, 12);
    // The first ten vertex columns are level, which leaves 9 x 12 flat cells for the optimiser to
    // merge; the heights further right are uneven, so that part stays mostly split.
    for (int row = 0; row < e.grid.vertsY(); ++row)
        for (int col = 0; col < e.grid.vertsX(); ++col)
            e.grid.SetHeight(col, row, col < 10 ? 0.0f : float((col * 7 + row * 3) % 11));
    e.grid.GetTriangle(5)->excluded = 1;
    const struct {
        bool optimise, skybox, allTriangles;
        const char* sideShader;
        // The sky box adds six brushes of six sides each. A terrain brush is a prism over one
        // triangle with five sides: under caulk just its top is drawn, with a visible side shader
        // all five are.
        long long sky, surfacesPerBrush;
    } cases[] = {{false, false, false, "common/caulk", 0, 1},
                 {false, true, true, "common/caulk", 6, 1},
                 {true, false, false, "common/caulk", 0, 1},
                 {true, true, false, "rock/side", 6, 5}};
    for (const auto& c : cases) {
        e.options.optimise = c.optimise;
        e.options.optimiseTolerance = 0;
        e.options.skybox = c.skybox;
        e.options.exportAllTriangles = c.allTriangles;
        e.options.sideShader = c.sideShader;
        int written = 0;
        e.Text(written);
        const CMapBudget b = EstimateMapBudget(e.input, e.options);
        EXPECT_EQ(b.terrainBrushes, written);
        EXPECT_EQ(b.brushes, written + c.sky);
        EXPECT_EQ(b.brushSides, written * 5 + c.sky * 6);
        // The sky box is caulk here (no IsQuake3, no sky chosen): nothing to draw.
        EXPECT_EQ(b.drawSurfaces, written * c.surfacesPerBrush);
        // Without merging, 20 x 12 cells give 480 triangles, and leaving out the excluded one
        // gives 479. Merging has to end below that.
        if (c.optimise)
            EXPECT_LT(written, 2 * 20 * 12 - 1);
        else
            EXPECT_EQ(written, c.allTriangles ? 480 : 479);
        // A merge made ahead is the one both count: the budget and the map agree without merging again.
        if (c.optimise) {
            e.input.merged =
                std::make_shared<const std::vector<CMergedTriangle>>(MergedTerrain(e.input, e.options));
            int again = 0;
            e.Text(again);
            EXPECT_EQ(again, written);
            EXPECT_EQ(EstimateMapBudget(e.input, e.options).terrainBrushes, written);
            // An empty list is not the same as no list: the estimate takes it as a finished merge
            // with no triangles and counts 0 brushes.
            e.input.merged = std::make_shared<const std::vector<CMergedTriangle>>(); // honoured as given
            EXPECT_EQ(EstimateMapBudget(e.input, e.options).terrainBrushes, 0);
            // The next optimised case has another side shader and sky box, so it must start
            // without a stored merge.
            e.input.merged.reset();
        }
    }
}

TEST(MapBudget, LimitsAndTheReshapeQuestion) {
    CTerrainGrid grid;
    grid.Create(128, 128, 8192, 8192);
    CMapExportInput input;
    input.grid = &grid;
    CExportOptions options;
    // 128 x 128 cells make 32,768 brushes, exactly the classic limit and so not yet an excess, but
    // five sides each make 163,840 brush sides, which is one.
    CMapBudget b = EstimateMapBudget(input, options);
    EXPECT_EQ(b.brushes, 32768);
    EXPECT_EQ(BudgetExcesses(b), std::vector<std::string>{"163,840 brush sides: more than 131,072"});
    EXPECT_EQ(b.alphamapWidth, 129);
    EXPECT_FALSE(b.alphamapTga);
    // The six sky brushes lift the count to 32,774, so the brush limit joins the brush sides in
    // the list.
    options.skybox = 1;
    b = EstimateMapBudget(input, options);
    ASSERT_EQ(BudgetExcesses(b).size(), 2u);
    EXPECT_EQ(BudgetExcesses(b)[0], "32,774 brushes: more than the 32,768 of classic compilers");
    EXPECT_NE(BudgetJson(b).find("\"brushes\": 32774,"), std::string::npos);

    // Asked only when a limit the terrain keeps now would be crossed.
    const struct {
        // Two brushes a cell: 129 x 128 gives 33,024, 200 x 200 gives 80,000 and 300 x 300 gives
        // 180,000, each crossing a higher limit than the one before.
        int cellsX, cellsY;
        const char* crossed; // empty: no question
    } cases[] = {
        {128, 128, ""},
        {129, 128, "the 32,768 brushes of classic compilers"},
        {200, 200, "the 32,768 brushes of classic compilers, the 65,536 brushes of later compilers."},
        {300, 300, "the 131,072 draw surfaces"}};
    for (const auto& c : cases) {
        const std::string question = ReshapeBudgetQuestion(grid, c.cellsX, c.cellsY);
        if (*c.crossed == 0)
            EXPECT_EQ(question, "") << c.cellsX;
        else
            EXPECT_NE(question.find(c.crossed), std::string::npos) << question;
    }
    // The present 180,000 brushes are over the limits already, so growing to 186,000 crosses
    // nothing new.
    grid.Create(300, 300, 19200, 19200);
    EXPECT_EQ(ReshapeBudgetQuestion(grid, 310, 300), "") << "already beyond every limit";
}

// Models' surfaces count among the draw surfaces (when the models are written), and the point entities
// and the player start against the game's entity room; the export's notes say when either is passed.
TEST(MapBudget, ModelSurfacesAndGameEntities) {
    Export e(8, 8);
    e.options.skybox = 0;
    e.options.playerStart = 1;
    const long long terrain = EstimateMapBudget(e.input, e.options).drawSurfaces;
    // Three models of 50,000 surfaces pass the 131,072 draw surfaces by themselves, whatever the
    // terrain adds. They leave the entity count at 1, which is the player start.
    e.input.models.assign(3, CMapModelEntity{});
    for (auto& m : e.input.models)
        m.surfaces = 50000;
    CMapBudget b = EstimateMapBudget(e.input, e.options);
    EXPECT_EQ(b.modelSurfaces, 150000);
    EXPECT_EQ(b.drawSurfaces, terrain + 150000);
    EXPECT_EQ(b.entities, 1);
    auto notes = ExportNotes(e.options, e.input);
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
        return n.find("draw surfaces (150,000 of them models')") != std::string::npos;
    }));
    e.options.includeModels = 0;
    EXPECT_EQ(EstimateMapBudget(e.input, e.options).drawSurfaces, terrain);

    // The list alone fills the room of 958; the player start is the one entity too many.
    e.input.entities.resize(size_t(kGameEntityLimit));
    b = EstimateMapBudget(e.input, e.options);
    EXPECT_EQ(b.entities, kGameEntityLimit + 1);
    ASSERT_FALSE(BudgetExcesses(b).empty());
    EXPECT_EQ(BudgetExcesses(b).back(), "959 game entities: more than the 958 Quake III spawns");
    notes = ExportNotes(e.options, e.input);
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
        return n.find("959 entities the game spawns, more than the 958") != std::string::npos;
    }));
}

TEST(MapBudget, OptimiseWhereNothingMergesWritesTheSameMap) {
    Export e(6, 5);
    // A fixed seed and a plain remainder give the same heights on each run and platform.
    std::mt19937 random(3);
    for (int row = 0; row < e.grid.vertsY(); ++row)
        for (int col = 0; col < e.grid.vertsX(); ++col)
            e.grid.SetHeight(col, row, float(random() % 1000));
    // A turned diagonal and an excluded triangle must come through the merging path unchanged, or
    // the two texts would differ.
    e.grid.GetFace(3).diagonal = 1;
    e.grid.GetTriangle(9)->excluded = 1;
    int plain = 0, merged = 0;
    const std::string expected = e.Text(plain);
    e.options.optimise = 1;
    e.options.optimiseTolerance = 0;
    EXPECT_EQ(e.Text(merged), expected);
    EXPECT_EQ(merged, plain);
}

} // namespace
