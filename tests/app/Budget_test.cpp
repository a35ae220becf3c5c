// The map budget in the editor: the Grid tab's question, the export dialog's figures and Optimise, and the
// brush count of the status bar.
#include "PanelFixture.h"
#include "app/DialogUtil.h"
#include "app/ExportDialogs.h"
#include "app/MainWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>

namespace {

using moraine::paneltest::PanelTest;
using Answer = moraine::Prompts::Answer;

// Each cell counts as two brushes, so 200 x 200 cells give 80,000. No leaves the 12 x 12 grid in
// place, which lets the second round ask the same question again and answer it with Yes.
TEST_F(PanelTest, GridBudgetQuestionStopsUnlessYes) {
    for (Answer answer : {Answer::No, Answer::Yes}) {
        prompts.messages.clear();
        prompts.answers = {answer};
        type("Divisions X", "200");
        type("Divisions Y", "200");
        click("Apply divisions");
        ASSERT_EQ(prompts.messages.size(), 1);
        EXPECT_TRUE(prompts.messages[0].startsWith("The terrain would export as 80,000 brushes"))
            << prompts.messages[0].toStdString();
        EXPECT_EQ(document.grid().cellsX(), answer == Answer::Yes ? 200 : 12);
    }
    // Already beyond: nothing more to ask.
    prompts.messages.clear();
    // The grid is 200 x 200 from the Yes round, so this goes from 80,000 to 84,000 brushes, both
    // past the limit of 32,768.
    type("Divisions X", "210");
    click("Apply divisions");
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(document.grid().cellsX(), 210);
}

TEST_F(PanelTest, ExportDialogShowsTheBudgetAndStatusBarTheBrushes) {
    moraine::MainWindow window(document, prompts);
    // 12 x 12 cells at two brushes each.
    EXPECT_EQ(window.statusPane(4)->text(), "Brushes = 288");
    // 129 x 128 x 2 = 33,024, one column of cells more than the 128 x 128 that would hit 32,768
    // exactly.
    document.ApplyDivisions(129, 128, true, 1, 1);
    EXPECT_EQ(window.statusPane(4)->text(), "Brushes = 33,024");

    moraine::ExportOptionsDialog dialog(document, prompts);
    auto* budget = moraine::FindNamed<QLabel>(&dialog, "Map budget");
    ASSERT_NE(budget, nullptr);
    // The total is six above the terrain's own brushes, and it is the total that is held against
    // the limit.
    EXPECT_TRUE(budget->text().contains("Terrain brushes: 33,024\nBrushes: 33,030 (limit 32,768"))
        << budget->text().toStdString();
    EXPECT_TRUE(budget->text().contains("Over the limit: 33,030 brushes")) << budget->text().toStdString();
    EXPECT_FALSE(dialog.options().optimise);

    // Flat ground merges: the figures follow the check box.
    moraine::FindNamed<QCheckBox>(&dialog, "Optimise (merge flat ground)")->setChecked(true);
    EXPECT_TRUE(dialog.options().optimise);
    EXPECT_TRUE(budget->text().contains("(Optimise, tolerance 4 units")) << budget->text().toStdString();
    EXPECT_FALSE(budget->text().contains("brushes: more than")) << budget->text().toStdString();

    auto* tolerance = moraine::FindNamed<QLineEdit>(&dialog, "tolerance (units)");
    tolerance->setText("flat");
    // setText does not emit editingFinished, so the test sends the signal that leaving the field
    // would.
    Q_EMIT tolerance->editingFinished();
    EXPECT_EQ(budget->text(), "The tolerance is not a number of units.");
    // Text that is no number is kept as a negative tolerance, which marks the options as unusable
    // while the dialog stays open.
    EXPECT_LT(dialog.options().optimiseTolerance, 0) << "refused by Continue's checks";
}

} // namespace
