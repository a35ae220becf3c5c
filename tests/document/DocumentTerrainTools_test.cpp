#include "../models/Md3TestWriter.h"
#include "common/ImageGrey16.h"
#include "document/Document.h"
#include "models/Scatter.h"
#include "project/Heightmap16.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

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
    EXPECT_NE(many.notes[1].find("past the 131072"), std::string::npos) << many.notes[1];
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
