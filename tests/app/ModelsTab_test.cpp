#include "PanelFixture.h"
#include "app/ModelsTab.h"
#include "models/Md3TestWriter.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <fstream>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using moraine::ModelPreview;

class ModelsTabTest : public paneltest::PanelTest {
protected:
    void writeModel(const std::string& name, std::array<float, 3> lo, std::array<float, 3> hi) {
        const fs::path file = dir / "work" / "models" / name;
        fs::create_directories(file.parent_path());
        const std::vector<uint8_t> bytes = md3test::BoxModel(lo, hi);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    static QImage outline(const CMd3Model* model, ModelPreview::View view) {
        QImage image(ModelPreview::kSize, ModelPreview::kSize, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        ModelPreview::DrawOutline(p, model, view);
        return image;
    }
    static bool allGrey(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xC0C0C0) return false;
        return true;
    }
};

constexpr QRgb kBlack = 0x000000, kGrey = 0xC0C0C0;

TEST_F(ModelsTabTest, ListsTheLibraryAndDrawsOutlines) {
    writeModel("crate.md3", {0, 0, 0}, {32, 16, 32});
    writeModel("props/Pole.MD3", {0, -8, 0}, {0, 8, 0}); // no width across the front
    ASSERT_TRUE(document.LoadModelLibrary());
    panel->showTab(moraine::kTabModels);
    QListWidget* list = panel->modelsTab()->list();
    ASSERT_EQ(list->count(), 2);
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    names.sort();
    EXPECT_EQ(names, QStringList({"crate", "props\\pole"}));

    const int crateRow = list->item(0)->text() == "crate" ? 0 : 1;
    list->setCurrentRow(crateRow);
    const CMd3Model* crate = document.chosenModel();
    ASSERT_TRUE(crate && crate->IsValid());

    // Front: 32 x 32 units over 96 pixels, z up. The left and top edges and the face diagonals.
    QImage front = outline(crate, ModelPreview::Front);
    EXPECT_EQ(front.pixel(0, 50) & 0xFFFFFF, kBlack);
    EXPECT_EQ(front.pixel(50, 0) & 0xFFFFFF, kBlack);
    EXPECT_EQ(front.pixel(48, 48) & 0xFFFFFF, kBlack);
    EXPECT_EQ(front.pixel(20, 70) & 0xFFFFFF, kGrey);
    // Side: 16 units deep over the same scale ends at pixel 48.
    QImage side = outline(crate, ModelPreview::Side);
    EXPECT_EQ(side.pixel(48, 50) & 0xFFFFFF, kBlack);
    EXPECT_EQ(side.pixel(70, 50) & 0xFFFFFF, kGrey);

    // The widget: a black frame just outside the 96 x 96 area.
    QImage widget = panel->modelsTab()->frontView()->grab().toImage();
    ASSERT_EQ(widget.size(), QSize(98, 98));
    EXPECT_EQ(widget.pixel(0, 0) & 0xFFFFFF, kBlack);
    EXPECT_EQ(widget.pixel(97, 60) & 0xFFFFFF, kBlack);
    EXPECT_EQ(widget.pixel(1 + 20, 1 + 70) & 0xFFFFFF, kGrey);

    // A model with no extent across, or with no geometry, draws an empty box.
    list->setCurrentRow(1 - crateRow);
    const CMd3Model* pole = document.chosenModel();
    EXPECT_TRUE(allGrey(outline(pole, ModelPreview::Front)));
    // From the side it is one line at height 0: the bottom edge, just outside the area.
    EXPECT_TRUE(allGrey(outline(pole, ModelPreview::Side)));
    CMd3Model broken;
    EXPECT_TRUE(allGrey(outline(&broken, ModelPreview::Front)));
    EXPECT_TRUE(allGrey(outline(&broken, ModelPreview::Side)));
    EXPECT_EQ(outline(nullptr, ModelPreview::Front).pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
}

// Listing reads no model; choosing one reads it, and one that cannot be read says why on its row.
TEST_F(ModelsTabTest, ChoosingAModelReadsItAndAnUnreadableOneSaysWhy) {
    writeModel("crate.md3", {0, 0, 0}, {32, 16, 32});
    std::ofstream(dir / "work" / "models" / "bad.md3", std::ios::binary) << "IDP3";
    ASSERT_TRUE(document.LoadModelLibrary());
    QListWidget* list = panel->modelsTab()->list();
    ASSERT_EQ(list->count(), 2);
    for (const auto& model : document.models().models)
        EXPECT_FALSE(model->IsRead());
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentRow(row);
        const CMd3Model* chosen = document.chosenModel();
        ASSERT_TRUE(chosen && chosen->IsRead());
        const QString tip = list->item(row)->toolTip();
        if (list->item(row)->text() == "bad")
            EXPECT_EQ(tip, "unreadable: file is too short for an MD3 header (4 bytes)");
        else
            EXPECT_TRUE(chosen->IsValid() && tip.isEmpty()) << tip.toStdString();
    }
}

TEST_F(ModelsTabTest, NewAndOpenForgetTheSelectedModel) {
    writeModel("crate.md3", {0, 0, 0}, {32, 16, 32});
    ASSERT_TRUE(document.LoadModelLibrary());
    panel->modelsTab()->list()->setCurrentRow(0);
    const fs::path saved = dir / "m.mrn";
    ASSERT_TRUE(document.Save(saved));
    for (int round = 0; round < 2; ++round) {
        document.ChooseModel(document.models().models.front().get());
        CPlacedModel* placed = document.InsertModel({0, 0, 0});
        ASSERT_TRUE(placed);
        document.SelectModel(placed);
        if (round == 0)
            document.New();
        else
            ASSERT_TRUE(document.Open(saved));
        EXPECT_EQ(document.selectedModel(), nullptr);
        document.DeleteSelectedModel(); // Backspace: nothing to free
    }
}

TEST_F(ModelsTabTest, FieldsSetTheSelectedModelsKeysAsOneUndoStepEach) {
    writeModel("crate.md3", {0, 0, 0}, {32, 16, 32});
    ASSERT_TRUE(document.LoadModelLibrary());
    CTerrainGrid& grid = document.grid(); // a terrain whose surface is not at 0
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col)
            grid.SetHeight(col, row, 50);
    panel->showTab(moraine::kTabModels);
    auto* angle = find<QDoubleSpinBox>("Angle");
    auto* scale = find<QDoubleSpinBox>("Scale");
    auto* keep = find<QCheckBox>("Keep its height");
    EXPECT_FALSE(angle->isEnabled() || scale->isEnabled() || keep->isEnabled()); // nothing selected

    document.ChooseModel(document.models().models.front().get());
    CPlacedModel* placed = document.InsertModel({100, 100, 0});
    document.SelectModel(placed);
    document.SettleModels();
    const float ground = placed->position.z;
    ASSERT_EQ(ground, 50);
    ASSERT_TRUE(angle->isEnabled());
    angle->setValue(90);
    scale->setValue(2.5);
    keep->setChecked(true);
    EXPECT_EQ(placed->keys, (CModelKeys{90, 2.5f, true}));

    // A model keeping its height stays put when moved or settled; the others stand on the ground.
    document.MoveSelectedModel({200, 100, ground + 300});
    EXPECT_EQ(placed->position.z, ground);
    placed->position.z = ground + 300;
    document.SettleModels();
    EXPECT_EQ(placed->position.z, ground + 300);
    keep->setChecked(false);
    EXPECT_NE(placed->position.z, ground + 300);

    // Each change was one step; undo brings the fields back with the model.
    document.Undo();
    document.Undo();
    ASSERT_EQ(document.models().placed.size(), 1u);
    EXPECT_EQ(document.models().placed.front()->keys, (CModelKeys{90, 2.5f, true}));
    document.SelectModel(document.models().placed.front().get());
    EXPECT_EQ(angle->value(), 90);
    EXPECT_TRUE(keep->isChecked());
    EXPECT_FALSE(document.SetSelectedModelKeys({0, 0, false})); // no scale of 0
}

} // namespace
