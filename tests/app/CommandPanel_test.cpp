/*
 * Drives the command panel through its widgets and checks the document, the settings and the texts
 * that result. Controls are mostly found by accessible name, so renaming one breaks the tests that
 * look it up. Input goes through a field and then a button or an editingFinished signal; refusals
 * arrive as messages recorded in prompts, and questions take their reply from prompts.answers,
 * which must be filled before the click. The tests cover tab switching first, then the Grid tab,
 * the Modifier tab, and last a library with no definitions or faulty ones.
 */
#include "PanelFixture.h"
#include "app/GridTab.h"
#include "app/ModifierTab.h"
#include "app/TextureWindow.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>

using namespace moraine;

namespace {

using paneltest::PanelTest;
using Answer = moraine::Prompts::Answer;

// Goes through all four tabs by mouse and checks after each click that the panel, the editor
// state, the visible page and the radio buttons agree on the same index.
TEST_F(PanelTest, RadiosSwitchTabsAndSetThePanelHeight) {
    QSignalSpy heights(panel.get(), &moraine::CommandPanel::panelHeightChanged);
    for (int i = 0; i < 4; ++i) {
        QAbstractButton* radio = panel->radio(i);
        EXPECT_TRUE(radio->isCheckable());
        QTest::mouseClick(radio, Qt::LeftButton);
        EXPECT_EQ(panel->currentTab(), i);
        EXPECT_EQ(editor.activeTab, i);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(panel->tab(j)->isVisible(), i == j);
            EXPECT_EQ(panel->radio(j)->isChecked(), i == j);
        }
        // The panel is as high as the shown tab's bottom plus 4, and every tab keeps one width.
        ASSERT_FALSE(heights.isEmpty());
        // QRect::bottom() is top + height - 1, hence the + 1 before the margin of 4. takeLast
        // reads the newest height reported.
        EXPECT_EQ(heights.takeLast().at(0).toInt(), panel->tab(i)->geometry().bottom() + 1 + 4);
        EXPECT_EQ(panel->sizeHint().width(), panel->minimumWidth());
    }
    // Unequal heights make the check above meaningful: a panel of fixed height could not pass it
    // for both tabs.
    EXPECT_NE(panel->tab(0)->height(), panel->tab(1)->height());
    EXPECT_EQ(panel->tab(0)->pos(), panel->tab(3)->pos());

    // Only the Modifier tab keeps a tool.
    panel->showTab(moraine::kTabModifier);
    ASSERT_TRUE(document.SelectTool(moraine::ToolSmooth));
    QTest::mouseClick(panel->radio(moraine::kTabGrid), Qt::LeftButton);
    EXPECT_EQ(document.tool().toolKind, moraine::ToolNone);
}

// A screen reader's action on a tab button switches the page, as a click does, at once.
TEST_F(PanelTest, TabButtonsAccessibleActionSwitchesThePage) {
    for (int i : {moraine::kTabModels, moraine::kTabGrid, moraine::kTabAlphamap}) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel->radio(i));
        ASSERT_NE(button, nullptr);
        QAccessibleActionInterface* actions = button->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_FALSE(actions->actionNames().isEmpty());
        // Which actions a checkable button offers depends on its kind, so press is preferred and
        // the first one offered is the fallback.
        const QString action = actions->actionNames().contains(QAccessibleActionInterface::pressAction())
                                   ? QAccessibleActionInterface::pressAction()
                                   : actions->actionNames().first();
        actions->doAction(action);
        EXPECT_EQ(panel->currentTab(), i) << action.toStdString();
        EXPECT_TRUE(panel->tab(i)->isVisible());
        EXPECT_TRUE(panel->radio(i)->isChecked());
    }
}

TEST_F(PanelTest, EveryControlHasAnAccessibleName) {
    moraine::TextureWindow textures(document, prompts);
    for (QWidget* root : {static_cast<QWidget*>(panel.get()), static_cast<QWidget*>(&textures)})
        for (QWidget* w : root->findChildren<QWidget*>())
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                qobject_cast<QListWidget*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
                // The line edit inside an editable combo box is part of the combo, which carries
                // the name itself.
                if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())) continue;
                if (w->parentWidget() && qobject_cast<QLineEdit*>(w->parentWidget()))
                    continue;                               // clear button
                if (qobject_cast<QScrollBar*>(w)) continue; // a scroll area's own

                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
            }
}

// --- Grid tab --------------------------------------------------------------------------------------

struct Refusal {
    // The field's name, as type() looks it up.
    const char* edit;
    const char* value;
    const char* button;
    // The complete message; it is compared for equality, not as a prefix.
    const char* message;
};

TEST_F(PanelTest, GridRefusalsLeaveGridAndUndoAlone) {
    const Refusal cases[] = {
        {"Divisions X", "1", "Apply divisions", "Cells can't be less than 2"},
        {"Divisions Y", "1025", "Apply divisions", "Cells can't be more than 1024"},
        {"Widths X", "63", "Apply widths", "Width can't be less than 64 units"},
        {"Cell widths Y", "0.5", "Apply cell widths", "CellWidths can't be lesser than 1"},
        {"Max Height", "-1", "Apply max height", "MaxHeight can't be lesser than 0"},
        {"Divisions X", "twelve", "Apply divisions", "Please enter an integer."},
        {"Widths Y", "", "Apply widths", "Please enter a number."},
    };
    for (const Refusal& c : cases) {
        // Puts the grid's own values back in the fields. Without it the "1" from the first case
        // would still be in Divisions X when the second applies both divisions, and the wrong
        // field could be refused.
        panel->gridTab()->reset();
        prompts.messages.clear();
        type(c.edit, c.value);
        click(c.button);
        // One refusal, one message: a bad value must not be reported twice or be followed by a
        // further question.
        ASSERT_EQ(prompts.messages.size(), 1) << c.edit << " " << c.value;
        EXPECT_EQ(prompts.messages[0], c.message);
        EXPECT_EQ(document.grid().cellsX(), 12);
        EXPECT_EQ(document.grid().cellsY(), 12);
        // 12 cells of 256 units, the size the fixture starts with.
        EXPECT_EQ(document.grid().widthX(), 3072.0f);
        EXPECT_FALSE(document.CanUndo());
    }
}

TEST_F(PanelTest, GridApplyReshapesShowsAndUndoes) {
    type("Divisions X", "16");
    type("Divisions Y", "8");
    click("Apply divisions");
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(document.grid().cellsX(), 16);
    EXPECT_EQ(document.grid().cellsY(), 8);
    EXPECT_EQ(find<QLabel>("Current divisions X")->text(), "16");
    // The total width stays at 3072 when the divisions change: 3072 / 16 = 192 and 3072 / 8 = 384.
    EXPECT_EQ(find<QLabel>("Current cell widths X")->text(), "192");
    EXPECT_EQ(find<QLabel>("Current cell widths Y")->text(), "384");

    type("Widths X", "4096.9");
    type("Widths Y", "2048");
    click("Apply widths");
    // The fraction is cut off, not rounded: 4096.9 becomes 4096.
    EXPECT_EQ(document.grid().widthX(), 4096.0f);
    EXPECT_EQ(find<QLabel>("Current widths X")->text(), "4096");

    // Raises a vertex above the coming maximum of 50, so that the new limit has something to act
    // on.
    document.SetVertexHeight(5, 100);
    type("Max Height", "50");
    click("Apply max height");
    EXPECT_FLOAT_EQ(document.grid().GetMaxHeight(), 50);
    EXPECT_EQ(find<QLabel>("Current max height")->text(), "50");

    // Undo walks back through each Apply, and the tab follows.
    document.Undo();
    document.Undo();
    document.Undo();
    document.Undo();
    EXPECT_EQ(document.grid().cellsX(), 12);
    EXPECT_EQ(find<QLabel>("Current divisions X")->text(), "12");
    EXPECT_EQ(find<QLineEdit>("Divisions Y")->text(), "12");
}

TEST_F(PanelTest, GridMemoryQuestionStopsUnlessYes) {
    // 1024 x 1024 cells need about 330 MB: asked only where that is more than 3/4 of the memory.
    const auto memory = moraine::EstimateDivisionsMemory(1024, 1024, moraine::TotalPhysicalMemory());
    type("Divisions X", "1024");
    type("Divisions Y", "1024");
    // Without the memory question the map budget's (2,097,152 brushes) comes, and is answered Yes.
    prompts.answers = {memory.askUser ? Answer::No : Answer::Yes};
    click("Apply divisions");
    // Just one question on either path: a No to the memory question ends the command before the
    // budget is asked about.
    ASSERT_EQ(prompts.messages.size(), 1);
    if (memory.askUser) {
        EXPECT_TRUE(prompts.messages[0].startsWith("The new grid needs at least "));
        EXPECT_EQ(document.grid().cellsX(), 12);
    } else {
        EXPECT_TRUE(prompts.messages[0].startsWith("The terrain would export as 2,097,152 brushes"));
        EXPECT_EQ(document.grid().cellsX(), 1024);
    }
}

TEST_F(PanelTest, OriginSetGetAndSteps) {
    QSignalSpy moves(panel->gridTab(), &moraine::GridTab::cameraMoveRequested);
    type("Origin x", "100");
    type("Origin y", "-50");
    type("Origin z", "8");
    click("Set origin");
    EXPECT_EQ(document.grid().GetOrigin().x, 100.0f);
    EXPECT_EQ(document.grid().GetOrigin().y, -50.0f);
    ASSERT_EQ(moves.size(), 1);
    // The origin's x went from 0 to 100, so the move is 0 - 100.
    EXPECT_EQ(moves[0][0].toFloat(), -100.0f); // old - new keeps the world on the screen

    // Each button moves one axis by the step: 100 - 32 = 68, -50 + 32 = -18 and 8 - 32 = -24.
    type("Step", "32");
    click("Origin x-");
    click("Origin y+");
    click("Origin z-");
    EXPECT_EQ(document.grid().GetOrigin().x, 68.0f);
    EXPECT_EQ(document.grid().GetOrigin().y, -18.0f);
    EXPECT_EQ(document.grid().GetOrigin().z, -24.0f);
    EXPECT_EQ(find<QLineEdit>("Origin x")->text(), "68");

    // Typed but not set, so Get origin must overwrite it with the document's value.
    type("Origin x", "999");
    click("Get origin");
    EXPECT_EQ(find<QLineEdit>("Origin x")->text(), "68");
    EXPECT_FALSE(document.CanUndo()); // the origin is no undo step
}

// --- Modifier tab ----------------------------------------------------------------------------------

TEST_F(PanelTest, ModifierToolsModesApplyAndBase) {
    panel->showTab(moraine::kTabModifier);
    auto* tools = find<QComboBox>("Modifier");
    // An ASSERT, because item 3, the first one from the library, is read below.
    ASSERT_GT(tools->count(), 3) << "the shipped library is listed";
    EXPECT_EQ(tools->itemText(0), "(none)");
    EXPECT_TRUE(tools->itemText(3).startsWith(" > "));

    panel->modifierTab()->chooseTool(moraine::ToolSmooth);
    EXPECT_EQ(document.tool().toolKind, moraine::ToolSmooth);
    EXPECT_TRUE(find<QPlainTextEdit>("Description")->toPlainText().startsWith("Used to smooth an area."));
    // Smooth is built in: it has no modes to choose from and does not use the Base sliders.
    EXPECT_FALSE(find<QAbstractButton>("Add")->isEnabled());
    EXPECT_FALSE(find<QAbstractSlider>("Base Noise")->isEnabled());

    // A scripted modifier offers the modes its flags name; the first offered one is chosen.
    for (int kind = moraine::ToolFirstModifier; kind < tools->count(); ++kind) {
        // Tool kinds serve as positions in the list here, so the combo box must keep its entries
        // in the order of the kinds.
        panel->modifierTab()->chooseTool(kind);
        // One bit for each mode, in the order of the array below: 1 is Add, 2 Compare, 4 Replace.
        // A value of 5 enables Add and Replace and leaves Compare disabled.
        const uint32_t offered = moraine::OfferedModes(document.modifiers(), kind);
        const char* modes[] = {"Add", "Compare", "Replace"};
        for (int m = 0; m < 3; ++m)
            EXPECT_EQ(find<QAbstractButton>(modes[m])->isEnabled(), bool(offered & (1u << m)));
        // With no mode offered there is no button that should be checked.
        if (offered) {
            EXPECT_TRUE(find<QAbstractButton>(modes[document.tool().toolMode])->isChecked());
        }
    }
    panel->modifierTab()->chooseTool(moraine::ToolFirstModifier);
    click("Apply");
    // Applying a modifier is an undo step, while choosing one only sets up the tool.
    EXPECT_TRUE(document.CanUndo());

    // Base: the sliders come alive at 0, 0, 100 and set the tool from all three.
    panel->modifierTab()->chooseTool(moraine::ToolBase);
    auto* scale = find<QAbstractSlider>("Base Scale");
    EXPECT_TRUE(scale->isEnabled());
    EXPECT_EQ(scale->value(), 100);
    // Slider position n gives a kernel of 2n + 1, so 3 becomes 7; the scale slider counts
    // hundredths, so 150 becomes 1.5.
    find<QAbstractSlider>("Base Smooth")->setValue(3);
    scale->setValue(150);
    EXPECT_EQ(document.tool().baseKernel, 7);
    EXPECT_FLOAT_EQ(document.tool().baseScale, 1.5f);
    EXPECT_EQ(find<QLineEdit>("Base Scale value")->text(), "1.5");

    // Another tab drops the tool and the list goes back to "(none)".
    panel->showTab(moraine::kTabGrid);
    EXPECT_EQ(tools->currentIndex(), 0);
}

// After a choice in the tool list (or a mode, Apply, the brush) Space must apply, not reopen the list:
// the tab asks for the 3D view to take the keyboard (the main window gives it).
TEST_F(PanelTest, ChoicesHandTheKeyboardBackToTheView) {
    panel->showTab(moraine::kTabModifier);
    QSignalSpy spy(panel->modifierTab(), &moraine::ModifierTab::choiceMade);
    auto* tools = find<QComboBox>("Modifier");
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it
    // directly.
    emit tools->activated(moraine::ToolFirstModifier);
    EXPECT_EQ(document.tool().toolKind, moraine::ToolFirstModifier);
    EXPECT_EQ(spy.count(), 1);
    click("Apply");
    click("Brush");
    EXPECT_TRUE(editor.brushActive);
    // One for the list, one for Apply and one for Brush.
    EXPECT_EQ(spy.count(), 3);
    find<QLineEdit>("Tool X")->setText("5");
    emit find<QLineEdit>("Tool X")->editingFinished(); // typing keeps the keyboard
    EXPECT_EQ(spy.count(), 3);
}

// The tool's fields type its placement; the Base value boxes type the sliders.
TEST_F(PanelTest, ModifierFieldsAndBaseValuesAcceptTyping) {
    panel->showTab(moraine::kTabModifier);
    // Scripted tools are numbered from ToolFirstModifier in the order of the library, so a
    // definition's index is added to it.
    const int hill = moraine::ToolFirstModifier + document.modifiers().FindDefinition("hill");
    panel->modifierTab()->chooseTool(hill);
    auto enter = [&](const QString& name, const QString& text) {
        QLineEdit* edit = find<QLineEdit>(name);
        edit->setText(text);
        // setText clears the modified flag that real typing sets; setting it again makes the field
        // look edited by hand.
        edit->setModified(true);
        emit edit->editingFinished();
    };
    enter("Tool X", "96");
    enter("Tool Y", "-32");
    enter("Tool radius", "300");
    enter("Tool height", "-64");
    // Angles wrap at a full turn: 450 - 360 = 90, and the field is rewritten to show it.
    enter("Tool angle", "450");
    EXPECT_EQ(document.tool().toolX, 96.0f);
    EXPECT_EQ(document.tool().toolY, -32.0f);
    EXPECT_EQ(document.modifiers().GetRadius(), 300.0f);
    // A negative height is valid and is kept with its sign.
    EXPECT_EQ(document.modifiers().GetHeight(), -64.0f);
    EXPECT_EQ(document.modifiers().angle, 90.0f);
    EXPECT_EQ(find<QLineEdit>("Tool angle")->text(), "90");
    prompts.messages.clear();
    enter("Tool radius", "wide");
    EXPECT_EQ(prompts.messages.size(), 1u);
    // Refused text changes nothing, and the field goes back to the value in force.
    EXPECT_EQ(document.modifiers().GetRadius(), 300.0f);
    EXPECT_EQ(find<QLineEdit>("Tool radius")->text(), "300");

    // Back on the tool after another: its settings are as they were left.
    panel->modifierTab()->chooseTool(moraine::ToolSmooth);
    // Choosing Smooth in between must not reset the radius that was typed for the hill.
    panel->modifierTab()->chooseTool(hill);
    EXPECT_EQ(document.modifiers().GetRadius(), 300.0f);

    panel->modifierTab()->chooseTool(moraine::ToolBase);
    enter("Base Scale value", "1.25");
    // The boxes take the real value and the slider its hundredfold: 1.25 puts it at 125.
    EXPECT_EQ(find<QAbstractSlider>("Base Scale")->value(), 125);
    EXPECT_FLOAT_EQ(document.tool().baseScale, 1.25f);
    enter("Base Smooth value", "4");
    EXPECT_EQ(document.tool().baseKernel, 9);
    prompts.messages.clear();
    enter("Base Noise value", "2");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], "Base Noise must be in the range 0..1");
    // The refused 2 is replaced by the value the slider still has.
    EXPECT_EQ(find<QLineEdit>("Base Noise value")->text(), "0");
}

TEST_F(PanelTest, VertexDragStepAcceptsOnly1To128) {
    auto* edit = find<QLineEdit>("Vertex Drag Step");
    // Just outside both ends of the range, a negative number, a word and an empty field; all five
    // get the same message.
    const char* refused[] = {"0", "129", "-4", "abc", ""};
    for (const char* text : refused) {
        prompts.messages.clear();
        edit->setText(text);
        emit edit->editingFinished();
        ASSERT_EQ(prompts.messages.size(), 1) << text;
        EXPECT_EQ(prompts.messages[0], "Vertex Drag Step must be in the range 1..128");
        // 4 is the starting value, and each refusal must leave it both in the settings and in the
        // field.
        EXPECT_EQ(settings.VertexDragStep, 4.0f);
        EXPECT_EQ(edit->text(), "4");
    }
    edit->setText("128");
    emit edit->editingFinished();
    EXPECT_EQ(settings.VertexDragStep, 128.0f);
    // The arrow stops at the upper end without a message, so one step down then gives 127.
    click("Vertex Drag Step up");
    EXPECT_EQ(settings.VertexDragStep, 128.0f);
    click("Vertex Drag Step down");
    EXPECT_EQ(settings.VertexDragStep, 127.0f);
    EXPECT_EQ(edit->text(), "127");
}

class EmptyLibraryTest : public PanelTest {
protected:
    // The true makes the fixture use a data folder without modifiers, "nodata" under its temporary
    // directory.
    EmptyLibraryTest() : PanelTest(true) {}
};

TEST_F(EmptyLibraryTest, ModifierTabSaysTheLibraryIsEmpty) {
    auto* tools = find<QComboBox>("Modifier");
    // The entries that need no library, at positions 0 to 2; this is why the first scripted one is
    // at 3.
    EXPECT_EQ(tools->count(), 3);
    EXPECT_EQ(find<QPlainTextEdit>("Description")->toPlainText(),
              "No modifiers found in " + QString::fromStdString((dir / "nodata" / "modifiers").string()));
    // An empty library is explained in the description field and does not interrupt with a
    // message.
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// Definitions that do not compile are listed with file, line and message; one that runs too long is
// named once a preview stopped it, and the preview is cut short instead of holding the editor.
TEST_F(EmptyLibraryTest, ModifierTabListsFailedAndRunawayDefinitions) {
    const auto folder = dir / "nodata" / "modifiers";
    std::filesystem::create_directories(folder);
    testutil::WriteFile(folder / "bad.mdf", "beginCODE\nmov NEWZ,MH\n\nbogus 1\nendCODE\n");
    // The jump goes back to its own label without any condition, so this code would never end by
    // itself.
    testutil::WriteFile(folder / "loop.mdf", "beginSETUP\nfl_modeForce = 1\nendSETUP\nbeginCODE\nagain:\n"
                                             "add NEWZ,1\njmp again\nendCODE\n");
    // The fixture's document existed before these files were written, so the library is read again
    // first and the list filled from it afterwards.
    document.LoadModifierLibrary();
    panel->modifierTab()->fillTools();
    auto* problems = find<QPlainTextEdit>("Definitions that failed");
    EXPECT_FALSE(problems->isHidden()); // the tab itself is not the one shown
    // Position 0: the report starts with the path of the failed file.
    EXPECT_EQ(problems->toPlainText().indexOf(
                  QString::fromStdString((folder / "bad.mdf").string() + ":4: Opcode unknow")),
              0)
        << problems->toPlainText().toStdString();

    // 257 x 257 = 66,049 vertices, a large grid for the runaway preview.
    ASSERT_TRUE(document.ApplyDivisions(256, 256, true, moraine::kAlignCenter, moraine::kAlignMiddle));
    // bad.mdf did not compile and takes no tool number, so the first modifier is loop.
    ASSERT_TRUE(document.SelectTool(moraine::ToolFirstModifier));
    // Preparing the paint is what runs the preview. The returned change flag tells the interface
    // that the modifier state is new; the test then calls showProblems itself to refresh the list.
    const DocNotice done = document.PrepareForPaint();
    EXPECT_TRUE(document.previewCutShort());
    EXPECT_TRUE(done.changes & moraine::kChangeModifiers);
    panel->modifierTab()->showProblems();
    EXPECT_NE(problems->toPlainText().indexOf("loop: stopped, it runs too long"), -1)
        << problems->toPlainText().toStdString();
}

} // namespace
