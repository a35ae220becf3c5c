/*
 * Runs the preferences dialog, two editor commands and the About text with no user present. A test
 * first queues a function in prompts.dialogs; the code under test then hands it the open dialog,
 * and it fills in controls found by name, accepts or rejects, and returns the result. Answers to
 * questions and folder choosers are queued the same way, so each must be in place before the step
 * that asks for it. Afterwards the tests compare the settings, the files on disk, the document and
 * the messages the prompts recorded.
 */
#include "app/AboutDialog.h"
#include "app/DialogUtil.h"
#include "app/Editor.h"
#include "app/FlipMirrorDialog.h"
#include "app/MainWindow.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using moraine::FindNamed;
using Answer = moraine::Prompts::Answer;

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// ASSERT_NE only leaves this helper: when the button is missing the failure is recorded, but the
// calling dialog function carries on with its next line.
void Click(QDialog& dialog, const QString& name) {
    QAbstractButton* button = FindNamed<QAbstractButton>(&dialog, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
}

// Everything is written below a temporary folder. The folder is declared first, so it is destroyed
// after the settings and the prompts.
class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest() { settings.SetExeFolder(dir.path()); }
    testutil::TempDir dir;
    CSettings settings;
    testutil::FakePrompts prompts;
};

TEST_F(PreferencesTest, FirstRunCanMakeADemoWorkFolderAndOpensItsProject) {
    prompts.dialogs.push_back([&](QDialog& d) {
        // The button asks for a parent folder as soon as it is clicked, so the answer is queued
        // before the click. The demo folder is then made inside it, as moraine-demo.
        prompts.files.push_back(Q(dir.path()));
        Click(d, "Create a demo work folder");
        d.accept();
        return d.result();
    });
    QString demo;
    // The last argument receives the path of the demo project, for the caller to open.
    ASSERT_TRUE(moraine::RunPreferences(settings, prompts, nullptr, true, &demo));
    const fs::path work = dir / "moraine-demo";
    EXPECT_EQ(settings.GameBasePath, work.string());
    EXPECT_EQ(demo, Q(work / "maps" / "demo.mrn"));
    EXPECT_TRUE(fs::is_regular_file(work / "maps" / "demo.mrn"));
    // Every sub-folder is there, so nothing is asked; the settings file is written.
    for (const QString& m : prompts.messages)
        EXPECT_FALSE(m.startsWith("The following folders")) << m.toStdString();
    // Reading into a fresh CSettings shows that the value reached the disk and is not just held in
    // memory.
    CSettings read;
    ASSERT_TRUE(read.Load(settings.SettingsPath()));
    EXPECT_EQ(read.GameBasePath, work.string());
}

TEST_F(PreferencesTest, OkChecksNumbersAndOffersMissingFolders) {
    const fs::path work = dir / "mod";
    fs::create_directories(work / "maps");
    fs::create_directories(work / "textures");
    fs::create_directories(dir / "q3");
    // The engine's executable makes this folder look like the game's root rather than a mod
    // folder, which brings up the question below.
    testutil::WriteFile(dir / "q3" / "ioquake3.x86_64", "engine");
    // Used in order: No refuses the game's root as work folder, Yes lets the missing sub-folder be
    // created after OK.
    prompts.answers = {Answer::No, Answer::Yes};
    prompts.dialogs.push_back([&](QDialog& d) {
        auto* undo = FindNamed<QLineEdit>(&d, "Undo");
        // 0 and 101 lie just outside the range 1 to 100, and x is no number. A dialog's result is
        // Rejected until it closes with OK, so finding it here means accept() was refused and the
        // dialog is still open for the next try.
        for (const char* bad : {"0", "101", "x"}) {
            undo->setText(bad);
            d.accept();
            EXPECT_EQ(d.result(), QDialog::Rejected) << bad;
        }
        EXPECT_EQ(prompts.messages.last(), "Please enter an integer between 1 and 100.");
        undo->setText("12");
        // The game's root is refused unless confirmed; the field keeps its text.
        prompts.files.push_back(Q(dir / "q3"));
        Click(d, "Work mod browse");
        EXPECT_TRUE(prompts.messages.last().startsWith("You have selected this folder as work MOD folder:"));
        EXPECT_TRUE(FindNamed<QLineEdit>(&d, "Work mod")->text().isEmpty());
        prompts.files.push_back(Q(work));
        Click(d, "Work mod browse");
        // The work folder raises no question, so the Yes is still queued for the missing folders.
        EXPECT_EQ(FindNamed<QLineEdit>(&d, "Work mod")->text(), Q(work));
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(moraine::RunPreferences(settings, prompts, nullptr, false));
    EXPECT_EQ(settings.Undo, 12);
    EXPECT_EQ(settings.GameBasePath, work.string());
    EXPECT_TRUE(fs::is_directory(work / "scripts"));
    // Only scripts is listed, because maps and textures were created at the start of the test.
    EXPECT_TRUE(prompts.messages.contains(
        "The following folders don't exist and need to be created :\r\n\r\n" + Q(work / "scripts") +
        "\r\n\r\nDo you let Moraine creating them for you now ?"));
    // One title for each click on the browse button, the refused one included.
    EXPECT_EQ(prompts.fileTitles,
              (QStringList{"Select mod base path (ie baseq3) :", "Select mod base path (ie baseq3) :"}));
}

// The work mod's example is a path of this system, the anti-aliasing box says what it is, and the base
// game folder is set here.
TEST_F(PreferencesTest, LinuxExampleWordsForAntiAliasingAndTheBaseGame) {
    // With all three sub-folders present, OK has no missing folder to ask about, and no answer
    // needs to be queued.
    settings.GameBasePath = (dir / "work").string();
    for (const char* sub : {"maps", "scripts", "textures"})
        fs::create_directories(dir / "work" / sub);
    // Starts switched off, so that the check at the end can only pass through the box ticked in
    // the dialog.
    settings.OverlayFrameAAS3D = 0;
    prompts.dialogs.push_back([&](QDialog& d) {
        QStringList labels;
        for (auto* label : d.findChildren<QLabel*>())
            labels << label->text();
        EXPECT_TRUE(labels.contains("(~/.q3a/baseq3)")) << labels.join("|").toStdString();
        auto* aas = FindNamed<QCheckBox>(&d, "Anti-aliased frame");
        EXPECT_TRUE(aas && aas->text() == "Anti-aliased frame");
        // ASSERT macros need a function returning void and this one returns the dialog's result,
        // so a missing control is reported by EXPECT and then skipped by hand.
        if (aas) aas->setChecked(true);
        auto* base = FindNamed<QLineEdit>(&d, "Base game :");
        EXPECT_NE(base, nullptr);
        if (base) base->setText("/games/quake3/baseq3");
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(moraine::RunPreferences(settings, prompts, nullptr, false));
    EXPECT_EQ(settings.BaseGameFolder, "/games/quake3/baseq3");
    EXPECT_TRUE(settings.OverlayFrameAAS3D);
}

// The field is edited before the dialog is rejected, so a dialog that wrote to the settings while
// typing would fail here. Nothing has saved the settings earlier, so the file must still be
// absent.
TEST_F(PreferencesTest, CancelChangesNothing) {
    settings.GameBasePath = "/games/baseq3";
    prompts.dialogs.push_back([&](QDialog& d) {
        FindNamed<QLineEdit>(&d, "Work mod")->setText("/elsewhere");
        d.reject();
        return d.result();
    });
    EXPECT_FALSE(moraine::RunPreferences(settings, prompts, nullptr, false));
    EXPECT_EQ(settings.GameBasePath, "/games/baseq3");
    EXPECT_FALSE(fs::exists(settings.SettingsPath()));
}

// Adds a new document and a main window to the settings and prompts of the base fixture. The
// window is built last, once the document is filled, and as the last member it is destroyed before
// the document it was given.
class EditorDialogsTest : public PreferencesTest {
protected:
    EditorDialogsTest() : document(settings, MORAINE_DATA_DIR) {
        settings.GameBasePath = (dir / "work").string();
        document.LoadModifierLibrary();
        document.New();
        window = std::make_unique<moraine::MainWindow>(document, prompts);
    }
    moraine::Document document;
    std::unique_ptr<moraine::MainWindow> window;
};

TEST_F(EditorDialogsTest, FlipMirrorDoublesAndUndoes) {
    prompts.dialogs.push_back([](QDialog& d) {
        // Choice 6 with doubling grows the grid along X only: 12 by 12 cells become 24 by 12.
        Click(d, moraine::FlipMirrorDialog::choiceName(6));
        FindNamed<QCheckBox>(&d, "Double the grid in the desired direction")->setChecked(true);
        d.accept();
        return d.result();
    });
    window->command(moraine::ID_FLIP_MIRROR)->trigger();
    EXPECT_EQ(prompts.dialogTitles, QStringList{"Flip | Mirror entire terrain"});
    EXPECT_EQ(document.grid().cellsX(), 24);
    EXPECT_EQ(document.grid().cellsY(), 12);
    document.Undo();
    EXPECT_EQ(document.grid().cellsX(), 12);
    // Cancel changes nothing and leaves no step.
    window->command(moraine::ID_FLIP_MIRROR)->trigger();
    // Undo took back the only step, so a step recorded by the cancelled run would show up here.
    EXPECT_FALSE(document.CanUndo());
}

TEST_F(EditorDialogsTest, WorkFolderChangeRetitlesAndSuggestsARestart) {
    const fs::path other = dir / "other";
    // With the sub-folders in place no question about missing ones is asked, and the restart hint
    // is the last message.
    for (const char* sub : {"maps", "scripts", "textures"})
        fs::create_directories(other / sub);
    prompts.dialogs.push_back([&](QDialog& d) {
        FindNamed<QLineEdit>(&d, "Work mod")->setText(Q(other));
        d.accept();
        return d.result();
    });
    window->command(moraine::ID_PREFERENCES)->trigger();
    EXPECT_EQ(settings.GameBasePath, other.string());
    EXPECT_TRUE(window->windowTitle().contains(Q(other)));
    EXPECT_EQ(prompts.messages.last(),
              "Since you've changed the work mod folder, you'd better to restart Moraine.");

    // OK with the same folder and undo depth keeps the history and suggests nothing.
    document.SetVertexHeight(3, 50);
    // The vertex edit above gives the history a step to lose, and this count is the mark against
    // which a new message would show.
    const auto messages = prompts.messages.size();
    prompts.dialogs.push_back([](QDialog& d) {
        d.accept();
        return d.result();
    });
    window->command(moraine::ID_PREFERENCES)->trigger();
    EXPECT_TRUE(document.CanUndo());
    EXPECT_EQ(prompts.messages.size(), messages);
}

TEST(About, ListsTheBindingsOneALineAndTheVersion) {
    EXPECT_EQ(moraine::FormatVersion(1.42), "1.42");
    // Trailing zeros are dropped but the decimal point stays, so 2.0 reads "2." while 1.42 is
    // unchanged.
    EXPECT_EQ(moraine::FormatVersion(2.0), "2.");
    const QString list = moraine::CommandListText();
    EXPECT_TRUE(list.startsWith(
        "note: Grid,Modifier,Alphamap,Models and Entities commands work only when the specified TAB "
        "is active\n\nAlphamapPaint\t\tCTRL+SHIFT+LeftClk\n"));
    EXPECT_TRUE(list.endsWith("ViewJump\t\tLeftDblClk\n\n"));
    // Keys the editor does not have are not listed (C moves the camera down; S does nothing).
    EXPECT_FALSE(list.contains("ToggleSmoothing"));
    EXPECT_FALSE(list.contains("ToggleCulling"));
    // Tabs line the keys up: with stops every 8 columns, Redo (4 letters) needs three tabs and
    // PlayerPlace (11) needs two to reach column 24. Several shortcuts for one command share a
    // line, parted by commas.
    EXPECT_TRUE(list.contains("Redo\t\t\tCTRL+Y, CTRL+SHIFT+Z\n"));
    EXPECT_TRUE(list.contains("PlayerPlace\t\tSHIFT+LeftDblClk (in every tab)\n"));
    EXPECT_TRUE(list.contains("EntityPlace\t\tCTRL+LeftDblClk\n"));
}

} // namespace
