// The stamp and the erosion as mouse tools in the editor: chosen through their dialogs, previewed,
// applied with Space as one step or dropped with Esc.
#include "app/CommandPanel.h"
#include "app/DialogUtil.h"
#include "app/MainWindow.h"
#include "app/TerrainToolsDialogs.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

#include <vector>

using namespace moraine;

namespace {

// A main window on a new flat terrain, with a small stamp picture saved in the temporary folder.
// Buffer 0 of the grid holds the committed heights and buffer 1 those shown with the tool's
// preview, and the tests compare the two.
class TerrainToolsWindow : public ::testing::Test {
protected:
    TerrainToolsWindow() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        document.LoadModifierLibrary();
        document.New();
        window = std::make_unique<MainWindow>(document, prompts);
        // A grey picture, white in the middle.
        QImage image(8, 8, QImage::Format_Grayscale8);
        // A new QImage has undefined pixels, so it is cleared before the white square, pixels 2 to
        // 5 each way, is drawn.
        image.fill(0);
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x)
                image.setPixel(x, y, qRgb(255, 255, 255));
        stampPath = QString::fromStdString((dir / "stamp.png").string());
        EXPECT_TRUE(image.save(stampPath));
    }
    // Returns a copy, so a result kept by a test does not change with the terrain.
    std::vector<float> Heights() const {
        const CTerrainGrid& g = document.grid();
        return {g.HeightBuffer(0), g.HeightBuffer(0) + g.vertexCount()};
    }
    std::vector<float> Preview() {
        // The preview is brought up to date when painting is prepared; without this call buffer 1
        // could still hold the heights from before the last change.
        document.PrepareForPaint();
        const CTerrainGrid& g = document.grid();
        return {g.HeightBuffer(1), g.HeightBuffer(1) + g.vertexCount()};
    }
    // Chooses the stamp picture in the Stamp dialog and places it.
    void ChooseStamp() {
        // Queued before the command is triggered, because the command opens the dialog at once and
        // this function plays the user.
        prompts.dialogs.push_back([this](QDialog& dialog) {
            auto* stamp = dynamic_cast<StampDialog*>(&dialog);
            EXPECT_NE(stamp, nullptr);
            // EXPECT does not stop the function, so a wrong dialog or an unread picture ends it
            // here. The cast to int matches the type of dialog.result(), as all returns of a
            // lambda must agree.
            if (!stamp || !stamp->load(stampPath)) return int(QDialog::Rejected);
            FindNamed<QDoubleSpinBox>(&dialog, "Radius")->setValue(600);
            FindNamed<QDoubleSpinBox>(&dialog, "Height")->setValue(300);
            FindNamed<QPushButton>(&dialog, "Place")->click();
            return dialog.result();
        });
        window->command(ID_STAMP)->trigger();
    }

    testutil::TempDir dir;
    CSettings settings;
    moraine::Document document;
    testutil::FakePrompts prompts;
    std::unique_ptr<MainWindow> window;
    QString stampPath;
};

TEST_F(TerrainToolsWindow, StampToolAppliesWithSpaceAndDropsWithEsc) {
    const auto flat = Heights();
    ChooseStamp();
    ASSERT_EQ(document.tool().toolKind, ToolStamp);
    EXPECT_EQ(window->panel()->currentTab(), kTabModifier);
    EXPECT_FLOAT_EQ(document.stampSettings().radius, 600);
    // Shown, not committed.
    const auto shown = Preview();
    EXPECT_NE(shown, flat);
    EXPECT_EQ(Heights(), flat);
    EXPECT_FALSE(document.CanUndo());

    QAction* apply = window->command(ID_TOOL_APPLY);
    ASSERT_TRUE(apply->isEnabled());
    apply->trigger();
    // Applying commits exactly the heights that were previewed, as a single step.
    EXPECT_EQ(Heights(), shown);
    EXPECT_EQ(document.history().UndoCount(), 1);

    // Dropping the tool after applying keeps the result. The preview now equals the committed
    // heights, since no tool adds to it.
    window->command(ID_TOOL_NONE)->trigger();
    EXPECT_EQ(document.tool().toolKind, ToolNone);
    EXPECT_EQ(Heights(), shown);
    EXPECT_EQ(Preview(), shown);
    EXPECT_EQ(document.history().UndoCount(), 1);

    // Chosen again and dropped at once, it leaves nothing behind.
    document.Undo();
    ChooseStamp();
    ASSERT_EQ(document.tool().toolKind, ToolStamp);
    window->command(ID_TOOL_NONE)->trigger();
    EXPECT_EQ(Heights(), flat);
    EXPECT_EQ(Preview(), flat);
    // The applied step was undone above, so anything recorded by choosing or dropping the stamp
    // would make this true.
    EXPECT_FALSE(document.CanUndo());
}

// Erosion within the tool's radius becomes the tool; Space runs it in the background as one step.
TEST_F(TerrainToolsWindow, ErosionWithinTheRadiusBecomesTheTool) {
    ChooseStamp();
    // A flat terrain would give erosion nothing to change.
    window->command(ID_TOOL_APPLY)->trigger(); // some relief to erode
    const auto relief = Heights();
    // The stamp has already added a step, so the checks below count from here.
    const int steps = document.history().UndoCount();
    prompts.dialogs.push_back([](QDialog& dialog) {
        auto* within = FindNamed<QCheckBox>(&dialog, "Within the tool's radius");
        EXPECT_TRUE(within->isEnabled());
        within->setChecked(true);
        FindNamed<QPushButton>(&dialog, "Erode")->click();
        return dialog.result();
    });
    window->command(ID_ERODE)->trigger();
    ASSERT_EQ(document.tool().toolKind, ToolErode);
    // Closing the dialog with Erode only picks the tool; neither the heights nor the history
    // change until it is applied.
    EXPECT_EQ(Heights(), relief);
    EXPECT_EQ(document.history().UndoCount(), steps);
    window->command(ID_TOOL_APPLY)->trigger();
    // The heights are read straight after the trigger, with no wait, so the erosion must be
    // finished and committed by the time the command returns.
    EXPECT_NE(Heights(), relief);
    EXPECT_EQ(document.history().UndoCount(), steps + 1);
    window->command(ID_TOOL_NONE)->trigger();
    EXPECT_EQ(document.tool().toolKind, ToolNone);
}

} // namespace
