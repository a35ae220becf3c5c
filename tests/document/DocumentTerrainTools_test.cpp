#include "../models/Md3TestWriter.h"
#include "common/ImageGrey16.h"
#include "document/Document.h"
#include "mapio/MapBudget.h"
#include "models/Scatter.h"
#include "project/Heightmap16.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace moraine;

namespace {

class DocumentTerrainTools : public ::testing::Test {
protected:
    DocumentTerrainTools() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        std::filesystem::create_directories(dir / "work" / "models");
        settings.Undo = 20;
        document.ApplyUndoDepth();
        document.New();
        EXPECT_TRUE(document.ApplyDivisions(16, 16, false, 1, 1));
    }
    std::vector<float> Heights() const {
        const CTerrainGrid& g = document.grid();
        return {g.HeightBuffer(0), g.HeightBuffer(0) + g.vertexCount()};
    }
    static GreyImage16 White() {
        GreyImage16 image;
        image.width = image.height = 2;
        image.pixels.assign(4, 65535);
        return image;
    }

    testutil::TempDir dir;
    CSettings settings;
    Document document;
};

// Stamp, erosion and the scatter are each one undo step that undo and redo move across whole.
TEST_F(DocumentTerrainTools, EachToolIsOneUndoStep) {
    const auto flat = Heights();
    StampSettings stamp;
    stamp.radius = 300;
    stamp.height = 500;
    ASSERT_TRUE(document.ApplyStamp(White(), stamp));
    const auto stamped = Heights();
    EXPECT_NE(stamped, flat);
    EXPECT_TRUE(document.isDirty());

    HeightField field = CopyHeightField(document.grid());
    ErosionSettings erosion;
    erosion.kind = ErosionKind::Thermal;
    erosion.iterations = 10;
    ASSERT_TRUE(Erode(field, erosion));
    ASSERT_TRUE(document.ApplyErodedHeights(field));
    const auto eroded = Heights();
    EXPECT_NE(eroded, stamped);

    document.Undo();
    EXPECT_EQ(Heights(), stamped);
    document.Undo();
    EXPECT_EQ(Heights(), flat);
    document.Redo();
    document.Redo();
    EXPECT_EQ(Heights(), eroded);

    // Eroded heights of another size are refused and push nothing.
    ASSERT_TRUE(document.ApplyDivisions(8, 8, false, 1, 1));
    const int steps = document.history().UndoCount();
    EXPECT_FALSE(document.ApplyErodedHeights(field));
    EXPECT_EQ(document.history().UndoCount(), steps);
    StampSettings bad;
    bad.radius = -1;
    EXPECT_FALSE(document.ApplyStamp(White(), bad));
    EXPECT_EQ(document.history().UndoCount(), steps);
}

TEST_F(DocumentTerrainTools, ScatterPlacesModelsInOneStep) {
    const auto box = md3test::BoxModel({-4, -4, 0}, {4, 4, 8});
    testutil::WriteFile(dir / "work" / "models" / "bush.md3", std::string(box.begin(), box.end()));
    document.OpenGameFiles(true);
    ASSERT_TRUE(document.LoadModelLibrary());
    const CMd3Model* bush = document.models().FindModelByName("bush");
    ASSERT_NE(bush, nullptr);
    ScatterRules rules;
    rules.density = 50;
    rules.spacing = 64;
    const Result r = document.ScatterModels(*bush, rules);
    ASSERT_TRUE(r) << r.message;
    const size_t placed = document.models().placed.size();
    EXPECT_GT(placed, 3u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], std::to_string(placed) + " models scattered");
    document.Undo();
    EXPECT_TRUE(document.models().placed.empty());
    document.Redo();
    EXPECT_EQ(document.models().placed.size(), placed);
    rules.density = -1;
    EXPECT_FALSE(document.ScatterModels(*bush, rules));

    // Past the draw surface budget the note says so: 256 x 256 cells give 131,072 terrain surfaces.
    ASSERT_TRUE(document.ApplyDivisions(256, 256, false, 1, 1));
    rules.density = 5;
    rules.spacing = 0;
    const Result many = document.ScatterModels(*bush, rules);
    ASSERT_TRUE(many) << many.message;
    ASSERT_EQ(many.notes.size(), 2u);
    EXPECT_NE(many.notes[1].find("past the 131,072"), std::string::npos) << many.notes[1];
}

// Base within the tool's disc changes nothing outside it, as one undo step; the preview shows it first.
TEST_F(DocumentTerrainTools, BaseWithinTheDiscIsOneStep) {
    StampSettings stamp;
    stamp.radius = 10000;
    stamp.height = 100;
    ASSERT_TRUE(document.ApplyStamp(White(), stamp));
    const auto before = Heights();
    const int steps = document.history().UndoCount();
    ASSERT_TRUE(document.SelectTool(ToolBase));
    document.SetBaseInDisc(true);
    document.SetToolRadius(200);
    document.SetToolPosition(0, 0);
    document.SetBaseSliders(50, 1, 50);
    EXPECT_EQ(document.tool().baseRadius, 200.0f);
    ASSERT_TRUE(document.ApplyTool());
    EXPECT_EQ(document.history().UndoCount(), steps + 1);
    const CTerrainGrid& g = document.grid();
    const auto after = Heights();
    int changed = 0;
    for (int row = 0; row < g.vertsY(); ++row)
        for (int col = 0; col < g.vertsX(); ++col) {
            const size_t i = size_t(row * g.vertsX() + col);
            const float d = std::hypot(g.GetColumnX(col), g.GetRowY(row));
            if (d >= 200)
                EXPECT_EQ(after[i], before[i]) << col << "," << row;
            else
                changed += after[i] != before[i];
        }
    EXPECT_GT(changed, 0);
    document.Undo();
    EXPECT_EQ(Heights(), before);
    // Off again, Base reaches the whole terrain.
    document.SetBaseInDisc(false);
    ASSERT_TRUE(document.ApplyTool());
    EXPECT_NE(Heights()[0], before[0]);
}

// Point entities scatter in one step; past the game's entity room the notes say so.
TEST_F(DocumentTerrainTools, ScatterEntitiesInOneStep) {
    ScatterRules rules;
    rules.density = 50;
    rules.spacing = 64;
    const Result r = document.ScatterEntities("item_health", rules);
    ASSERT_TRUE(r) << r.message;
    const size_t placed = document.entities().size();
    EXPECT_GT(placed, 3u);
    EXPECT_EQ(r.notes[0], std::to_string(placed) + " item_health entities scattered");
    for (const CPointEntity& e : document.entities())
        EXPECT_EQ(e.classname, "item_health");
    document.Undo();
    EXPECT_TRUE(document.entities().empty());
    document.Redo();
    EXPECT_EQ(document.entities().size(), placed);
    EXPECT_FALSE(document.ScatterEntities("no_such_class", rules));

    rules.density = 4000;
    rules.spacing = 0;
    const Result many = document.ScatterEntities("item_health", rules);
    ASSERT_TRUE(many) << many.message;
    ASSERT_GT(document.entities().size(), size_t(kGameEntityLimit));
    EXPECT_TRUE(std::any_of(many.notes.begin(), many.notes.end(), [](const std::string& note) {
        return note.find("past the 958") != std::string::npos;
    }));
}

// A stamp under placed models lifts them onto the new ground in the same step.
TEST_F(DocumentTerrainTools, ModelsStandOnTheNewGroundInTheSameStep) {
    const auto box = md3test::BoxModel({-4, -4, 0}, {4, 4, 8});
    testutil::WriteFile(dir / "work" / "models" / "bush.md3", std::string(box.begin(), box.end()));
    document.OpenGameFiles(true);
    ASSERT_TRUE(document.LoadModelLibrary());
    document.ChooseModel(document.models().FindModelByName("bush"));
    ASSERT_NE(document.InsertModel({0, 0, 0}), nullptr);
    StampSettings stamp;
    stamp.radius = 300;
    stamp.height = 500;
    const int steps = document.history().UndoCount();
    ASSERT_TRUE(document.ApplyStamp(White(), stamp));
    EXPECT_EQ(document.history().UndoCount(), steps + 1);
    EXPECT_FLOAT_EQ(document.models().placed.front()->position.z, 500.0f);
    document.Undo();
    EXPECT_FLOAT_EQ(document.models().placed.front()->position.z, 0.0f);
    document.Redo();
    EXPECT_FLOAT_EQ(document.models().placed.front()->position.z, 500.0f);
}

// The stamp as the active tool: the preview shows it without touching the committed heights or the
// history, follows the tool's settings and a height edit under it, and Apply commits what it showed.
TEST_F(DocumentTerrainTools, StampToolPreviewsAndAppliesWhatItShows) {
    const auto flat = Heights();
    const int steps = document.history().UndoCount();
    StampSettings stamp;
    stamp.radius = 300;
    stamp.height = 500;
    ASSERT_TRUE(document.SelectStampTool(White(), stamp));
    EXPECT_EQ(document.tool().toolKind, ToolStamp);
    const CTerrainGrid& g = document.grid();
    auto preview = [&] {
        document.PrepareForPaint();
        return std::vector<float>(g.HeightBuffer(1), g.HeightBuffer(1) + g.vertexCount());
    };
    const int centre = g.VertexIndex(g.vertsX() / 2, g.vertsY() / 2);
    document.SetToolPosition(g.GetColumnX(g.vertsX() / 2), g.GetRowY(g.vertsY() / 2));
    auto shown = preview();
    EXPECT_FLOAT_EQ(shown[size_t(centre)], 500);
    EXPECT_EQ(Heights(), flat);
    EXPECT_EQ(document.history().UndoCount(), steps);
    // The tool keys and fields reach the stamp.
    document.AddToolHeight(100);
    document.AddToolRadius(50);
    document.SetToolAngle(30);
    EXPECT_FLOAT_EQ(document.stampSettings().height, 600);
    EXPECT_FLOAT_EQ(document.stampSettings().radius, 350);
    EXPECT_FLOAT_EQ(document.stampSettings().angle, 30);
    shown = preview();
    EXPECT_FLOAT_EQ(shown[size_t(centre)], 600);
    EXPECT_EQ(Heights(), flat);

    ASSERT_TRUE(document.ApplyTool());
    EXPECT_EQ(Heights(), shown);
    EXPECT_EQ(document.history().UndoCount(), steps + 1);
    document.Undo();
    EXPECT_EQ(Heights(), flat);

    // A height edit under the stamp: the preview is made again from the new ground (compare keeps the
    // higher), and Apply commits that, not the earlier preview.
    document.SetToolMode(StampCompare);
    document.SetVertexHeight(centre, 900);
    shown = preview();
    EXPECT_FLOAT_EQ(shown[size_t(centre)], 900);
    ASSERT_TRUE(document.ApplyTool());
    EXPECT_EQ(Heights(), shown);

    // Dropped, the preview is the committed terrain again.
    document.ClearTool();
    EXPECT_EQ(document.tool().toolKind, ToolNone);
    EXPECT_EQ(preview(), Heights());
    StampSettings bad;
    bad.radius = 0;
    EXPECT_FALSE(document.SelectStampTool(White(), bad));
    EXPECT_EQ(document.tool().toolKind, ToolNone);
}

// The erosion tool's previews and Apply run on copies: a preview changes neither the committed heights
// nor the history, Apply commits exactly what was previewed (and what the whole-terrain erosion within
// the disc gives), and a run made before a height edit is neither shown nor applied.
TEST_F(DocumentTerrainTools, ErosionToolPreviewIsAppliedAsShownAndNeverStale) {
    // Rough ground for the erosion to work on.
    const CTerrainGrid& g = document.grid();
    const float cx = g.GetColumnX(g.vertsX() / 2), cy = g.GetRowY(g.vertsY() / 2);
    GreyImage16 rough;
    rough.width = g.vertsX();
    rough.height = g.vertsY();
    for (int i = 0; i < g.vertexCount(); ++i)
        rough.pixels.push_back(uint16_t((i * 7919) % 65536));
    StampSettings relief;
    relief.x = cx;
    relief.y = cy;
    relief.radius = (g.GetColumnX(g.vertsX() - 1) - g.GetColumnX(0)) / 2;
    relief.height = 3000;
    ASSERT_TRUE(document.ApplyStamp(rough, relief));
    const struct {
        ErosionKind kind;
        int iterations;
    } cases[] = {{ErosionKind::Thermal, 20}, {ErosionKind::Hydraulic, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind == ErosionKind::Thermal ? "thermal" : "hydraulic");
        const auto before = Heights();
        const int steps = document.history().UndoCount();
        ErosionSettings erosion;
        erosion.kind = c.kind;
        erosion.iterations = c.iterations;
        erosion.seed = 7;
        erosion.x = cx;
        erosion.y = cy;
        erosion.radius = 4 * g.cellWidthX();
        ASSERT_TRUE(document.SelectErosionTool(erosion));
        EXPECT_TRUE(document.toolSlow());
        document.PrepareForPaint();
        ASSERT_TRUE(document.previewWanted());

        std::unique_ptr<DocToolRun> run = document.BeginToolRun(true);
        ASSERT_NE(run, nullptr);
        EXPECT_FALSE(document.previewWanted());
        run->Build();
        ASSERT_TRUE(run->finished);
        EXPECT_TRUE(document.ApplyToolPreview(*run).changes & kChangePreview);
        const std::vector<float> shown(g.HeightBuffer(1), g.HeightBuffer(1) + g.vertexCount());
        EXPECT_NE(shown, before);
        EXPECT_EQ(Heights(), before);
        EXPECT_EQ(document.history().UndoCount(), steps);

        HeightField whole = CopyHeightField(g);
        ASSERT_TRUE(Erode(whole, document.erosionSettings()));
        EXPECT_EQ(whole.heights, shown);

        std::unique_ptr<DocToolRun> apply = document.BeginToolRun(false);
        ASSERT_NE(apply, nullptr);
        apply->Build();
        ASSERT_TRUE(document.ApplyToolRun(*apply));
        EXPECT_EQ(Heights(), shown);
        EXPECT_EQ(document.history().UndoCount(), steps + 1);
        document.Undo();
        EXPECT_EQ(Heights(), before);

        // A run begun before a height edit: its preview is dropped and asked for again, its Apply refused.
        // (After an Apply the preview holds the applied terrain until the tool moves.)
        document.SetToolPosition(cx, cy);
        document.PrepareForPaint();
        std::unique_ptr<DocToolRun> stale = document.BeginToolRun(true);
        std::unique_ptr<DocToolRun> staleApply = document.BeginToolRun(false);
        const int centre = g.VertexIndex(g.vertsX() / 2, g.vertsY() / 2);
        document.SetVertexHeight(centre, before[size_t(centre)] + 100);
        const auto edited = Heights();
        stale->Build();
        staleApply->Build();
        EXPECT_EQ(document.ApplyToolPreview(*stale).changes, 0u);
        document.PrepareForPaint();
        EXPECT_TRUE(document.previewWanted());
        EXPECT_EQ(std::vector<float>(g.HeightBuffer(1), g.HeightBuffer(1) + g.vertexCount()), edited);
        const int afterEdit = document.history().UndoCount();
        EXPECT_FALSE(document.ApplyToolRun(*staleApply));
        EXPECT_EQ(Heights(), edited);
        EXPECT_EQ(document.history().UndoCount(), afterEdit);

        // New settings or a moved tool make the last preview stale too.
        ErosionSettings reseeded = document.erosionSettings();
        reseeded.seed = 8;
        std::unique_ptr<DocToolRun> old = document.BeginToolRun(true);
        ASSERT_TRUE(document.SetErosionSettings(reseeded));
        old->Build();
        EXPECT_EQ(document.ApplyToolPreview(*old).changes, 0u);
        old = document.BeginToolRun(true);
        document.MoveTool(g.cellWidthX(), 0);
        old->Build();
        EXPECT_EQ(document.ApplyToolPreview(*old).changes, 0u);
        document.Undo(); // the height edit
        document.ClearTool();
    }
    ErosionSettings bad;
    bad.radius = 0;
    EXPECT_FALSE(document.SelectErosionTool(bad));
    EXPECT_FALSE(document.SetErosionSettings(ErosionSettings{}));
}

TEST_F(DocumentTerrainTools, Heightmap16ImportIsOneStep) {
    GreyImage16 image;
    image.width = image.height = 3;
    image.pixels = {0, 0, 0, 0, 65535, 0, 0, 0, 0};
    HeightMapping mapping;
    mapping.range = {10, 110};
    ASSERT_TRUE(document.ImportHeightmap16(image, mapping));
    EXPECT_EQ(document.grid().cellsX(), 2);
    EXPECT_FLOAT_EQ(document.grid().GetHeight(1, 1), 110);
    EXPECT_FLOAT_EQ(document.grid().GetHeight(0, 0), 10);
    document.Undo();
    EXPECT_EQ(document.grid().cellsX(), 16);
}

} // namespace
