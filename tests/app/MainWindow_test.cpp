/*
 * Drives the main window of a Qt terrain editor through its command actions, accessibility
 * interfaces and close events, and checks the results in the document, the view and a scripted set
 * of prompts. Fixture tests share one new project and one window, and trigger actions by id
 * instead of clicking. Questions the window asks take their answers from lists filled beforehand,
 * so those lists must be set before the action or event that asks. Start-up is tested apart from
 * the fixture, once as a table of settings files and once with the modifier library loading in the
 * background.
 */
#include "app/CommandPanel.h"
#include "app/CommandTable.h"
#include "app/Editor.h"
#include "app/MainWindow.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"
#include "view/TerrainView.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include <functional>
#include <vector>

using namespace moraine;

namespace {

using moraine::MainWindow;
using Answer = moraine::Prompts::Answer;
namespace fs = std::filesystem;

// Gives each test its own temporary folder, settings, document and window, so edits and saved
// files do not carry over from one test to the next.
class MainWindowTest : public ::testing::Test {
protected:
    // The document is constructed on the settings first and the paths are filled in afterwards,
    // but before the window exists. The window is built last, on a document that already has its
    // modifier library and a new project.
    MainWindowTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        document.LoadModifierLibrary();
        document.New();
        window = std::make_unique<MainWindow>(document, prompts);
    }

    // Returns the window's own QAction, the object that its menus and toolbar share, so triggering
    // it takes the same route as a user's click.
    QAction* command(int id) { return window->command(id); }

    // Members are destroyed in reverse order of declaration: the window goes before the prompts
    // and document it was given, and the temporary folder goes last.
    testutil::TempDir dir;
    CSettings settings;
    moraine::Document document;
    testutil::FakePrompts prompts;
    // Held by pointer because the window has to wait for the constructor's body to prepare the
    // document.
    std::unique_ptr<MainWindow> window;
};

// An unsaved project has no name, so the title begins straight with the separator. Saving puts the
// full path in front, with no call from the test to refresh the window.
TEST_F(MainWindowTest, TitleNamesProjectAndWorkFolder) {
    EXPECT_EQ(window->windowTitle(),
              " - [" + QString::fromStdString(settings.GameBasePath) + "] - Moraine"); // no stray backslash
    const auto path = dir / "t.mrn";
    ASSERT_TRUE(document.Save(path));
    EXPECT_TRUE(window->windowTitle().startsWith(QString::fromStdString(path.string()) + " - ["));
}

// Save As opens on the project's own file; a new project gets a name in a folder that exists (a missing
// folder would read as a file name).
TEST_F(MainWindowTest, SaveAsOpensOnTheProjectsFolderAndName) {
    // Triggers the command and returns the path the file dialog was asked to open on, as recorded
    // by the prompts.
    const auto saveAs = [&] {
        command(moraine::ID_FILE_SAVE_AS)->trigger();
        return prompts.fileStarts.last();
    };
    // The exe folder has no Save folder yet, so the maps folder under the work folder is proposed.
    fs::create_directories(dir / "work" / "maps");
    EXPECT_EQ(saveAs(), QString::fromStdString((dir / "work" / "maps" / "untitled.mrn").string()));
    // Both folders exist from here on, and Save beside the exe wins over the work folder's maps.
    fs::create_directories(dir / "Save");
    EXPECT_EQ(saveAs(), QString::fromStdString((dir / "Save" / "untitled.mrn").string()));
    // Once the project has a file of its own, that path is proposed although the Save folder still
    // exists.
    const auto path = dir / "work" / "maps" / "Valley.mrn";
    ASSERT_TRUE(document.Save(path));
    EXPECT_EQ(saveAs(), QString::fromStdString(path.string()));
    EXPECT_EQ(prompts.fileTitles, QStringList({"Save As", "Save As", "Save As"}));
}

// Walks through undo, render modes, frames and overlays on one window. Later blocks build on the
// state left by earlier ones, so their order matters.
TEST_F(MainWindowTest, CommandStatesFollowTheirRules) {
    EXPECT_FALSE(command(moraine::ID_EDIT_UNDO)->isEnabled());
    EXPECT_FALSE(command(moraine::ID_EDIT_CUT)->isEnabled());
    EXPECT_FALSE(command(moraine::ID_EDIT_PASTE)->isEnabled());
    // One height edit is enough to fill the undo history. Undoing it through the command then has
    // to enable redo.
    document.SetVertexHeight(3, 50);
    EXPECT_TRUE(command(moraine::ID_EDIT_UNDO)->isEnabled());
    command(moraine::ID_EDIT_UNDO)->trigger();
    EXPECT_TRUE(command(moraine::ID_EDIT_REDO)->isEnabled());

    // Frames are offered outside Wires only; render modes are exclusive check marks.
    command(moraine::ID_RENDER_WIRES)->trigger();
    EXPECT_TRUE(command(moraine::ID_RENDER_WIRES)->isChecked());
    EXPECT_FALSE(command(moraine::ID_RENDER_TEXTURE)->isChecked());
    EXPECT_FALSE(command(moraine::ID_FRAME_QUADS)->isEnabled());
    command(moraine::ID_RENDER_FLAT)->trigger();
    EXPECT_TRUE(command(moraine::ID_FRAME_QUADS)->isEnabled());
    command(moraine::ID_FRAME_TRIS)->trigger();
    EXPECT_TRUE(command(moraine::ID_FRAME_TRIS)->isChecked());
    EXPECT_FALSE(command(moraine::ID_FRAME_NONE)->isChecked());

    // Pairs a command with a reader of the state it switches, since these states live in different
    // places: the editor state, the document's grid and the view.
    struct Toggle {
        int id;
        std::function<bool()> state;
    };
    for (const Toggle& t :
         {Toggle{moraine::ID_SHOW_AXIS, [&] { return window->editorState().showAxis; }},
          Toggle{moraine::ID_SHOW_FLAT, [&] { return document.grid().showFlat(); }},
          Toggle{moraine::ID_SHOW_STEEP, [&] { return document.grid().showSteep(); }},
          Toggle{moraine::ID_SHOW_EXCLUDED, [&] { return document.grid().showExcluded(); }},
          Toggle{moraine::ID_CULLING, [&] { return window->view()->culling(); }},
          Toggle{moraine::ID_SHOW_MODELS_ALWAYS, [&] { return window->editorState().showModelsAlways; }}}) {
        SCOPED_TRACE(t.id);
        // Comparing with the value before the trigger keeps the check independent of whether a
        // switch starts on or off.
        const bool before = t.state();
        command(t.id)->trigger();
        EXPECT_NE(t.state(), before);
        // The flag and the check mark are compared with each other too, because an action could
        // flip its mark without reaching the state, or the reverse.
        EXPECT_EQ(command(t.id)->isChecked(), t.state());
    }
    // Show and hide are two commands for one flag, so exactly one of them is enabled: hide at
    // first, show after hiding.
    EXPECT_FALSE(command(moraine::ID_WORLD_SHOW)->isEnabled());
    command(moraine::ID_WORLD_HIDE)->trigger();
    EXPECT_TRUE(command(moraine::ID_WORLD_SHOW)->isEnabled());
    EXPECT_FALSE(command(moraine::ID_WORLD_HIDE)->isEnabled());
}

// The view's switches are the editor's, not the project's: they change nothing of the document (no undo
// step, no dirty mark) and start over with a new or opened project.
TEST_F(MainWindowTest, ViewSwitchesAreNotEditsAndStartOverWithAProject) {
    // Saving gives the second round a file to open and leaves the document without a dirty mark,
    // which the checks in the loop rely on.
    const auto path = dir / "switches.mrn";
    ASSERT_TRUE(document.Save(path));
    // The first round starts over with New, the second with Open. The assertion inside the lambda
    // leaves just the lambda on failure, so the checks after it still run.
    for (const std::function<void()>& reopen : std::vector<std::function<void()>>{
             [&] { document.New(); }, [&] { ASSERT_TRUE(document.Open(path)); }}) {
        // This is a toggle, so it turns the axis off only if the axis was on. The second round
        // therefore depends on the first round's New having restored it.
        command(moraine::ID_SHOW_AXIS)->trigger();
        command(moraine::ID_WORLD_HIDE)->trigger();
        // Taken by reference and read again after reopening, so the switches must be reset in this
        // same object.
        moraine::EditorState& editor = window->editorState();
        EXPECT_FALSE(editor.showAxis);
        EXPECT_FALSE(editor.showWorld);
        EXPECT_FALSE(document.CanUndo());
        EXPECT_FALSE(document.isDirty());
        reopen();
        EXPECT_TRUE(editor.showAxis);
        EXPECT_TRUE(editor.showWorld);
        EXPECT_TRUE(command(moraine::ID_SHOW_AXIS)->isChecked());
        EXPECT_TRUE(command(moraine::ID_WORLD_HIDE)->isEnabled());
    }
}

// A widget shortcut fires only while a widget holding the action has the focus. The action must
// therefore belong to the view, and typing the same key in a panel field does not trigger the
// command.
TEST_F(MainWindowTest, SingleKeysBelongToTheView) {
    for (int id : {moraine::ID_TOOL_APPLY, moraine::ID_TOOL_HIDE, moraine::ID_MODEL_DELETE,
                   moraine::ID_SHOW_AXIS, moraine::ID_PREFERENCES, moraine::ID_ZOOM_IN}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(command(id)->shortcutContext(), Qt::WidgetShortcut);
        EXPECT_TRUE(window->view()->actions().contains(command(id)));
    }
    EXPECT_EQ(command(moraine::ID_FILE_SAVE)->shortcut(), QKeySequence("Ctrl+S"));
}

// Every action a menu holds, submenus included.
void MenuActions(const QList<QAction*>& actions, QList<QAction*>& out) {
    // Goes depth first and adds a submenu's own action before its contents. Separators are
    // included as well, so callers that need commands must skip both.
    for (QAction* a : actions) {
        out << a;
        if (a->menu()) MenuActions(a->menu()->actions(), out);
    }
}

TEST_F(MainWindowTest, KeyboardReachesEveryCommand) {
    QList<QAction*> inMenus;
    MenuActions(window->menuBar()->actions(), inMenus);
    auto* toolBar = window->findChild<QToolBar*>("toolbar");
    ASSERT_NE(toolBar, nullptr);
    // Compares pointers: the menu must hold the very action of the button, not another one with
    // the same text.
    for (QAction* a : toolBar->actions())
        if (!a->isSeparator()) {
            EXPECT_TRUE(inMenus.contains(a)) << a->text().toStdString();
        }
    for (int id :
         {moraine::ID_SHOW_FLAT, moraine::ID_SHOW_STEEP, moraine::ID_SHOW_EXCLUDED, moraine::ID_TOOL_APPLY,
          moraine::ID_TOOL_RIGHT, moraine::ID_TOOL_RAISE, moraine::ID_TOOL_GROW})
        EXPECT_TRUE(inMenus.contains(command(id))) << id;

    EXPECT_EQ(command(moraine::ID_APP_EXIT)->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(command(moraine::ID_FILE_SAVE_AS)->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(command(moraine::ID_MENU_BAR)->shortcut(), QKeySequence(Qt::Key_F10));
    // Keys of commands that do nothing are gone.
    for (QAction* a : window->findChildren<QAction*>())
        for (const char* key : {"E", "Ctrl+Tab", "Ctrl+T"})
            EXPECT_FALSE(a->shortcuts().contains(QKeySequence(key))) << a->text().toStdString() << " " << key;

    // The tool moves a cell, and grows and rises eight units, a key at a time.
    window->panel()->showTab(moraine::kTabModifier);
    ASSERT_TRUE(document.SelectTool(moraine::ToolSmooth));
    // This is a copy, so it keeps the starting values while the four commands below change the
    // document's tool.
    const moraine::ToolState before = document.tool();
    command(moraine::ID_TOOL_RIGHT)->trigger();
    command(moraine::ID_TOOL_FORWARD)->trigger();
    command(moraine::ID_TOOL_RAISE)->trigger();
    command(moraine::ID_TOOL_GROW)->trigger();
    // The moves are measured in the grid's cell widths and so depend on the terrain's divisions,
    // while height and radius change by a fixed 8.
    EXPECT_FLOAT_EQ(document.tool().toolX, before.toolX + document.grid().cellWidthX());
    EXPECT_FLOAT_EQ(document.tool().toolY, before.toolY + document.grid().cellWidthY());
    EXPECT_FLOAT_EQ(document.tool().smoothHeight, before.smoothHeight + 8);
    EXPECT_FLOAT_EQ(document.tool().smoothRadius, before.smoothRadius + 8);
    EXPECT_EQ(command(moraine::ID_TOOL_LEFT)->shortcutContext(), Qt::WidgetShortcut);
}

TEST_F(MainWindowTest, ScreenReadersGetNamesAndValues) {
    // Toolbar buttons each have a name of their own, without tab characters.
    auto* toolBar = window->findChild<QToolBar*>("toolbar");
    QStringList names;
    for (QAction* a : toolBar->actions()) {
        if (a->isSeparator()) continue;
        // The toolbar creates a widget for an action it holds, and that widget, not the action, is
        // what a screen reader meets.
        QWidget* button = toolBar->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        names << iface->text(QAccessible::Name);
    }
    for (const QString& name : names) {
        // In a menu text Qt treats what follows a tab as the shortcut column, so a tab left in a
        // name would be read out as part of it.
        EXPECT_FALSE(name.contains('\t')) << name.toStdString();
        EXPECT_EQ(names.count(name), 1) << name.toStdString();
    }
    EXPECT_TRUE(names.contains("Import heightmap"));
    EXPECT_TRUE(names.contains("Export heightmap"));
    QList<QAction*> inMenus;
    MenuActions(window->menuBar()->actions(), inMenus);
    for (QAction* a : inMenus)
        EXPECT_FALSE(a->text().contains('\t')) << a->text().toStdString();

    // A status pane is read with its value, through a text interface.
    emit window->view()->posStatusChanged("Pos = 12 , 34 , 56");
    // The signal is emitted by hand above, so the pane can be tested without moving a mouse over
    // the view.
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(window->statusPane(2));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(QAccessible::Name), "Pos = 12 , 34 , 56");
    // The name alone is not enough: the text interface must also return the whole value, from 0 to
    // its character count.
    ASSERT_NE(pane->textInterface(), nullptr);
    EXPECT_EQ(pane->textInterface()->text(0, pane->textInterface()->characterCount()), "Pos = 12 , 34 , 56");

    // The combo boxes are labelled by their labels.
    for (const char* name : {"X align", "Y align", "Modifier", "Show :"}) {
        QComboBox* box = nullptr;
        for (QComboBox* b : window->findChildren<QComboBox*>())
            if (b->accessibleName() == name) box = b;
        ASSERT_NE(box, nullptr) << name;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        const auto labels = iface->relations(QAccessible::Label);
        ASSERT_FALSE(labels.isEmpty()) << name;
        // The box's name is cut before the comparison: \"Show :\" becomes \"Show\", which the
        // label's text has to begin with.
        EXPECT_TRUE(labels.front().first->text(QAccessible::Name).startsWith(QString(name).remove(" :")))
            << name;
    }
}

TEST_F(MainWindowTest, CloseAsksToSaveChangesOrToQuit) {
    QCloseEvent clean;
    prompts.answers = {Answer::No};
    // The event is sent directly and handled before the call returns, so its accepted flag can be
    // read at once. A new event starts out accepted, so a false flag means the window refused to
    // close.
    QApplication::sendEvent(window.get(), &clean);
    EXPECT_FALSE(clean.isAccepted());
    EXPECT_EQ(prompts.messages.last(), "Really Quit ?");

    document.SetVertexHeight(3, 50);
    const auto path = dir / "saved.mrn";
    // The project has no file yet, so answering Yes leads on to a file question, and the path must
    // be queued together with the answer.
    prompts.answers = {Answer::Yes};
    prompts.files = {QString::fromStdString(path.string())};
    QCloseEvent changed;
    QApplication::sendEvent(window.get(), &changed);
    EXPECT_TRUE(changed.isAccepted());
    // The save question being the last message also shows that no quit question follows it: one
    // Yes is enough to close.
    EXPECT_TRUE(prompts.messages.last().startsWith("Save changes to "));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(MainWindowTest, NewOffersToSaveAndCancelKeepsTheTerrain) {
    // 20 cells differ from the 12 of a new project, so the cell count tells whether the terrain
    // was kept (20 after Cancel) or replaced (12 after No).
    document.ApplyDivisions(20, 20, true, 1, 1);
    prompts.answers = {Answer::Cancel};
    command(moraine::ID_FILE_NEW)->trigger();
    EXPECT_EQ(document.grid().cellsX(), 20);
    prompts.answers = {Answer::No};
    command(moraine::ID_FILE_NEW)->trigger();
    EXPECT_EQ(document.grid().cellsX(), 12);
}

TEST_F(MainWindowTest, BadProjectOnOpenKeepsEverything) {
    // The changed division count would expose a failed open that had reset or partly replaced the
    // terrain.
    document.ApplyDivisions(20, 20, true, 1, 1);
    const auto bad = dir / "bad.mrn";
    testutil::WriteFile(bad, "not a project");
    EXPECT_FALSE(window->openProject(QString::fromStdString(bad.string())));
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(document.grid().cellsX(), 20);
    // The bad file must not become the project's path either.
    EXPECT_TRUE(document.projectPath().empty());
}

// Start-up: which messages appear and whether the editor runs.
struct StartupCase {
    // Also becomes part of the test's name, so it may contain only letters, digits and
    // underscores.
    const char* name;
    const char* ini; // the settings file, or null for a first run
    // Whether the preferences callback sets a work folder and reports success.
    bool preferencesSetFolder;
    bool runs;
    // Beginning of the first message, or null when start-up should ask nothing and open no
    // preferences.
    const char* firstMessage;
};

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, Flow) {
    const StartupCase& c = GetParam();
    testutil::TempDir dir;
    CSettings settings;
    settings.SetExeFolder(dir.path());
    if (c.ini) testutil::WriteFile(dir / "Moraine.ini", c.ini);
    testutil::FakePrompts prompts;
    int dialogs = 0;
    // The callback takes the place of the preferences dialog: it counts its calls and, on success,
    // sets the folder before returning true. Its argument plays no part here.
    auto outcome = moraine::RunStartup(settings, prompts, [&](bool) {
        ++dialogs;
        if (c.preferencesSetFolder) settings.GameBasePath = (dir / "work").string();
        return c.preferencesSetFolder;
    });
    EXPECT_EQ(outcome == moraine::StartupOutcome::Run, c.runs);
    if (c.firstMessage) {
        ASSERT_FALSE(prompts.messages.isEmpty());
        EXPECT_TRUE(prompts.messages.first().startsWith(c.firstMessage))
            << prompts.messages.first().toStdString();
        EXPECT_EQ(dialogs, 1);
        // A missing settings file gets the longer first-run text, whose ending is checked too. A
        // file with an empty folder gets a different message.
        if (!c.ini) {
            EXPECT_TRUE(prompts.messages.first().endsWith(
                "(the textures of its base game are offered as they are: nothing needs copying)"));
        }
    } else {
        EXPECT_TRUE(prompts.messages.isEmpty());
        EXPECT_EQ(dialogs, 0);
    }
    // A cancelled start says goodbye as its last message, after the one that explained the
    // problem.
    if (!c.runs) {
        EXPECT_TRUE(prompts.messages.last().contains("Moraine now quitting ... bye bye."));
    }
    // Checked just for cases that began with a settings file: a successful start must leave it in
    // place.
    if (c.ini && c.runs) {
        EXPECT_TRUE(std::filesystem::exists(dir / "Moraine.ini"));
    }
}

// FolderSet runs although its preferencesSetFolder is false, because with a folder in the file the
// callback is not called. In the other four cases that flag decides the outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTest,
    ::testing::Values(
        StartupCase{"FirstRunConfirmed", nullptr, true, true, "Since this seems to be the first time"},
        StartupCase{"FirstRunCancelled", nullptr, false, false, "Since this seems to be the first time"},
        StartupCase{"EmptyFolderCancelled", "[general]\r\nGameBasePath=\r\n", false, false,
                    "Work MOD directory not set"},
        StartupCase{"EmptyFolderSet", "[general]\r\nGameBasePath=\r\n", true, true,
                    "Work MOD directory not set"},
        StartupCase{"FolderSet", "[general]\r\nGameBasePath=/tmp\r\n", false, true, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace

namespace {

// Every command of the table, with its action's state as the predicates say it should be.
void ExpectActionsFollowPredicates(const moraine::CommandTable& table) {
    // Evaluates the predicates afresh and compares them with the actions, so an action that was
    // not refreshed after a change shows up here.
    for (const moraine::Command& c : table.commands()) {
        QAction* a = table.action(c.id);
        ASSERT_NE(a, nullptr) << c.id;
        // A command without an enabled predicate counts as enabled. In the same way, having a
        // checked predicate is what makes an action checkable.
        EXPECT_EQ(a->isEnabled(), !c.enabled || c.enabled()) << c.text.toStdString();
        EXPECT_EQ(a->isCheckable(), static_cast<bool>(c.checked)) << c.text.toStdString();
        if (c.checked) {
            EXPECT_EQ(a->isChecked(), c.checked()) << c.text.toStdString();
        }
    }
}

} // namespace

// One table: every command named for the screen reader, every menu item and toolbar button one of its
// actions, and after each change the actions' enabled and checked states match the document's.
TEST_F(MainWindowTest, CommandTableDrivesMenusToolbarAndStates) {
    const moraine::CommandTable& table = window->commands();
    std::set<int> ids;
    for (const moraine::Command& c : table.commands()) {
        // The insertion reports false for an id already in the set, which catches two commands
        // sharing one id.
        EXPECT_TRUE(ids.insert(c.id).second) << "twice: " << c.id;
        EXPECT_FALSE(c.text.isEmpty()) << c.id;
        EXPECT_FALSE(moraine::CommandTable::accessibleName(c).isEmpty()) << c.id;
        EXPECT_EQ(window->command(c.id), table.action(c.id));
    }
    QList<QAction*> used;
    MenuActions(window->menuBar()->actions(), used);
    auto* toolBar = window->findChild<QToolBar*>("toolbar");
    ASSERT_NE(toolBar, nullptr);
    used << toolBar->actions();
    for (QAction* a : used) {
        // Separators and submenu titles carry no command id, so they cannot be looked up in the
        // table.
        if (a->isSeparator() || a->menu()) continue;
        // The action carries its command's id as data. Looking that id up must lead back to the
        // same action, which rules out copies made for a menu or the toolbar.
        const int id = a->data().toInt();
        EXPECT_EQ(table.action(id), a) << a->text().toStdString();
    }
    for (QAction* a : toolBar->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_EQ(toolBar->widgetForAction(a)->accessibleName(),
                  moraine::CommandTable::accessibleName(*table.find(a->data().toInt())));
    }

    // A change to make and the states expected after it. The maps name just the ids of interest,
    // as the predicate check covers the rest of the table.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::map<int, bool> enabled, checked;
    };
    // The cases run in order on one window and build on each other: \"undone\" takes back the tool
    // applied in \"dirty with undo\", and the work folder stays cleared after the second case.
    const std::vector<Case> cases = {
        {"new project",
         [] {},
         {{ID_EDIT_UNDO, false},
          {ID_EDIT_REDO, false},
          {ID_EDIT_CUT, false},
          {ID_TOOL_APPLY, false},
          {ID_COMPILE, true},
          {ID_WORLD_SHOW, false},
          {ID_WORLD_HIDE, true},
          {ID_FILE_SAVE, true}},
         {{ID_SHOW_AXIS, true}, {ID_SHOW_FLAT, false}, {ID_VIEW_TOOLBAR, true}}},
        {"no work folder",
         [&] {
             // Clearing a plain string tells nobody, so the document has to announce the settings
             // change before the actions can follow.
             settings.GameBasePath.clear();
             document.Notify(kChangeSettings);
         },
         {{ID_COMPILE, false}, {ID_RUN, false}},
         {}},
        {"tool active", [&] { ASSERT_TRUE(document.SelectTool(ToolSmooth)); }, {{ID_TOOL_APPLY, true}}, {}},
        {"dirty with undo",
         [&] { ASSERT_TRUE(document.ApplyTool()); },
         {{ID_EDIT_UNDO, true}, {ID_EDIT_REDO, false}},
         {}},
        {"undone", [&] { document.Undo(); }, {{ID_EDIT_UNDO, false}, {ID_EDIT_REDO, true}}, {}},
        {"no tool", [&] { document.ClearTool(); }, {{ID_TOOL_APPLY, false}}, {}},
        {"overlays toggled",
         [&] {
             command(ID_SHOW_AXIS)->trigger();
             // Changed through the document while its neighbours go through commands: the check
             // mark must follow whichever way the state is changed.
             document.ToggleShowFlat();
             command(ID_WORLD_HIDE)->trigger();
         },
         {{ID_WORLD_SHOW, true}, {ID_WORLD_HIDE, false}},
         {{ID_SHOW_AXIS, false}, {ID_SHOW_FLAT, true}}},
        {"wireframe",
         [&] { window->view()->setRenderMode(TerrainView::Wires); },
         {{ID_FRAME_NONE, false}, {ID_FRAME_TRIS, false}},
         {{ID_RENDER_WIRES, true}, {ID_RENDER_TEXTURE, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ExpectActionsFollowPredicates(table);
        // The predicate check would pass if a predicate and its action were wrong in the same way.
        // These fixed values pin down the expected answer.
        for (const auto& [id, on] : c.enabled)
            EXPECT_EQ(command(id)->isEnabled(), on) << id;
        for (const auto& [id, on] : c.checked)
            EXPECT_EQ(command(id)->isChecked(), on) << id;
    }
    EXPECT_TRUE(document.isDirty());

    // A toolbar button's accessible press does what its click does.
    for (int id : {ID_SHOW_AXIS, ID_RENDER_FLAT}) {
        QWidget* button = toolBar->widgetForAction(command(id));
        ASSERT_NE(button, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        // The cases above left the axis off and the mode at Wires, so both buttons start
        // unchecked. This matters for the render mode, where pressing the current choice would not
        // flip it.
        const bool before = command(id)->isChecked();
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_NE(command(id)->isChecked(), before) << id;
        ExpectActionsFollowPredicates(table);
    }
    // The two presses took the axis from off to on and the mode from Wires to Flat, which makes
    // the frame commands available again.
    EXPECT_TRUE(window->editorState().showAxis);
    EXPECT_EQ(window->view()->renderMode(), TerrainView::Flat);
    EXPECT_TRUE(command(ID_FRAME_TRIS)->isEnabled());
}

namespace {

// At start-up the window is up while the modifier library compiles on another thread: the Modifier tab
// says it is loading and offers no tool until the library is swapped in; a failure goes to the presenter.
TEST(MainWindowStartTest, TheWindowIsUpBeforeTheModifierLibrary) {
    // Runs once with the real modifier files and once with an empty modifiers folder, the case in
    // which loading fails.
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        testutil::TempDir dir, data;
        fs::create_directories(data / "modifiers");
        if (!empty)
            for (const auto& entry : fs::directory_iterator(fs::path(MORAINE_DATA_DIR) / "modifiers"))
                fs::copy_file(entry.path(), data / "modifiers" / entry.path().filename());
        CSettings settings;
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        moraine::Document document(settings, data.path());
        document.New();
        testutil::FakePrompts prompts;
        // Not shown: the offscreen platform has no OpenGL for the view.
        MainWindow window(document, prompts);
        // Starts the load and returns. The checks up to the wait run before the test spins the
        // event loop, so they see the window in its loading state.
        window.loadModifierLibrary();
        auto* tools = window.findChild<QComboBox*>("Modifier");
        ASSERT_NE(tools, nullptr);
        EXPECT_TRUE(document.modifiersLoading());
        EXPECT_FALSE(tools->isEnabled());
        EXPECT_EQ(tools->count(), 1);
        // The document itself refuses a tool while loading, besides the combo box being disabled.
        EXPECT_FALSE(document.SelectTool(moraine::ToolSmooth));

        // Processes events while waiting, for up to 20 seconds, so work handed back to this thread
        // can arrive. A plain sleep would block it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document.modifiersLoading(); }, 20000));
        EXPECT_TRUE(tools->isEnabled());
        // Three entries are there regardless of the library, plus one per definition, so an empty
        // folder leaves a count of 3.
        EXPECT_EQ(tools->count(), 3 + document.modifiers().GetDefinitionCount());
        EXPECT_EQ(document.modifiers().GetDefinitionCount() > 0, !empty);
        // A failed load is reported exactly once and a successful one stays silent. The joined
        // messages are printed if the count is off.
        EXPECT_EQ(prompts.messages.size(), empty ? 1 : 0) << prompts.messages.join("|").toStdString();
        if (empty) {
            EXPECT_TRUE(prompts.messages.value(0).contains("No modifiers found"));
        }
    }
}

} // namespace
