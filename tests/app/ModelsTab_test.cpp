#include "PanelFixture.h"
#include "app/ModelsTab.h"
#include "document/DocumentFixture.h"
#include "models/Md3TestWriter.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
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
    // The model rows of the tree (folders left out), with their names as the library spells them.
    std::vector<std::pair<QString, QTreeWidgetItem*>> rows() {
        std::vector<std::pair<QString, QTreeWidgetItem*>> out;
        for (QTreeWidgetItemIterator it(panel->modelsTab()->list()); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toInt() < 0) continue;
            QString name = (*it)->text(0);
            for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                name = p->text(0) + "\\" + name;
            out.emplace_back(name, *it);
        }
        return out;
    }
    QTreeWidgetItem* row(const QString& name) {
        for (const auto& [n, item] : rows())
            if (n == name) return item;
        ADD_FAILURE() << "no row " << name.toStdString();
        return nullptr;
    }
    void choose(const QString& name) { panel->modelsTab()->list()->setCurrentItem(row(name)); }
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
    ASSERT_EQ(rows().size(), 2u);
    QStringList names;
    for (const auto& [name, item] : rows())
        names << name;
    names.sort();
    EXPECT_EQ(names, QStringList({"crate", "props\\pole"}));

    choose("crate");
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
    choose("props\\pole");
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
    ASSERT_EQ(rows().size(), 2u);
    for (const auto& model : document.models().models)
        EXPECT_FALSE(model->IsRead());
    for (const auto& [name, item] : rows()) {
        panel->modelsTab()->list()->setCurrentItem(item);
        const CMd3Model* chosen = document.chosenModel();
        ASSERT_TRUE(chosen && chosen->IsRead());
        const QString tip = item->toolTip(0);
        if (name == "bad")
            EXPECT_EQ(tip, "unreadable: file is too short for an MD3 header (4 bytes)");
        else
            EXPECT_TRUE(chosen->IsValid() && tip.isEmpty()) << tip.toStdString();
    }
}

// A game's hundreds of models: a tree of their folders, mapobjects first, and a filter over the names.
TEST_F(ModelsTabTest, FolderTreeWithMapobjectsFirstAndAFilter) {
    for (const char* name : {"ammo/rocket.md3", "gibs/arm.md3", "mapobjects/trees/Pine.md3",
                             "mapobjects/lamp.md3", "crate.md3", "Players/doom/head.md3"})
        writeModel(name, {0, 0, 0}, {16, 16, 16});
    ASSERT_TRUE(document.LoadModelLibrary());
    panel->showTab(moraine::kTabModels);
    QTreeWidget* tree = panel->modelsTab()->list();
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(top, QStringList({"mapobjects", "ammo", "gibs", "players", "crate"}));
    // Folders before models inside a folder too; the scenery is open, the rest closed.
    QTreeWidgetItem* mapobjects = tree->topLevelItem(0);
    ASSERT_EQ(mapobjects->childCount(), 2);
    EXPECT_EQ(mapobjects->child(0)->text(0), "trees");
    EXPECT_EQ(mapobjects->child(1)->text(0), "lamp");
    EXPECT_TRUE(mapobjects->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());

    // A folder row chooses nothing; a model row chooses its model.
    tree->setCurrentItem(mapobjects);
    EXPECT_EQ(document.chosenModel(), nullptr);
    choose("mapobjects\\trees\\pine");
    ASSERT_NE(document.chosenModel(), nullptr);
    EXPECT_EQ(QString::fromStdString(document.chosenModel()->DisplayName()), "mapobjects\\trees\\pine");

    // The filter looks at folders and names in any case, and opens the folders it keeps.
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        {"PINE", {"mapobjects\\trees\\pine"}},
        {"mapobjects/trees", {"mapobjects\\trees\\pine"}},
        {"gibs", {"gibs\\arm"}},
        {"o", {"ammo\\rocket", "mapobjects\\lamp", "mapobjects\\trees\\pine", "players\\doom\\head"}},
        {"",
         {"ammo\\rocket", "crate", "gibs\\arm", "mapobjects\\lamp", "mapobjects\\trees\\pine",
          "players\\doom\\head"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        panel->modelsTab()->filterBox()->setText(c.filter);
        QStringList shown;
        for (const auto& [name, item] : rows()) {
            bool visible = !item->isHidden();
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                visible = visible && !p->isHidden() && (*c.filter == 0 || p->isExpanded());
            if (visible) shown << name;
        }
        shown.sort();
        EXPECT_EQ(shown, c.shown);
    }
    // The model chosen stays chosen through the filtering.
    EXPECT_EQ(panel->modelsTab()->itemOf(document.chosenModel()), tree->currentItem());
}

TEST_F(ModelsTabTest, NewAndOpenForgetTheSelectedModel) {
    writeModel("crate.md3", {0, 0, 0}, {32, 16, 32});
    ASSERT_TRUE(document.LoadModelLibrary());
    choose("crate");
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
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document); // a terrain whose surface is not at 0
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
