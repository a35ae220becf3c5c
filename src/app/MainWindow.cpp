/*
 * Builds the editor's main window and carries user actions between the document, the tool panel,
 * the texture window and the terrain view. The constructor makes the panes first, then a table of
 * commands bound to them, then the menus, toolbar and status bar that look those commands up by
 * id. Commands mostly change the document or the shared editor switches; the document's notices
 * come back through documentChanged, which brings the title, the status panes and the commands up
 * to date. Long work runs on another thread while a nested event loop keeps the window alive, and
 * its outcome is applied on the window's own thread.
 */
#include "app/MainWindow.h"

#include "app/Accessible.h"
#include "app/CommandPanel.h"
#include "app/CommandTable.h"
#include "app/GridTab.h"
#include "app/ModifierTab.h"
#include "app/Prompts.h"
#include "app/ResultPresenter.h"
#include "app/TextureWindow.h"
#include "document/Document.h"
#include "mapio/MapBudget.h"
#include "view/TerrainView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFutureWatcher>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

// The icons are compiled into this static library; nothing references them, so the linker would drop
// them unless they are registered by name.
static void RegisterIcons() {
    // The macro declares an outside function and calls it, which works only in the global
    // namespace, so this helper stands before namespace moraine opens.
    Q_INIT_RESOURCE(icons);
}

namespace moraine {

namespace {
// Shared by the Open and the Save As choosers, so both list the same files.
const char* kProjectFilter = "Moraine (*.mrn)";

} // namespace

// The order of the steps matters: the commands take the view, the menus and the toolbar take the
// commands, and the status bar connects to the view. The document is subscribed to only after
// these, because documentChanged touches the panes and the commands.
MainWindow::MainWindow(Document& document, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_document(document), m_prompts(prompts),
      m_presenter(std::make_unique<ResultPresenter>(prompts, this)) {
    // Has to come before the first ":/icons" path is read, or the window icon would be empty.
    RegisterIcons();
    setWindowIcon(QIcon(":/icons/moraine.svg"));
    createPanes();
    createCommands();
    createMenus();
    createToolBar();
    createStatusBar();
    // The number returned is kept for the destructor, which needs it to end the subscription.
    m_listener = m_document.Subscribe([this](const DocNotice& n) { documentChanged(n.changes); });
    // Coming to the Alphamap tab from Wires or Flat switches the drawing to Alphamap, while
    // Texture, Alphamap and Compiled stay as they are. Each tab change also puts the left column
    // back to its fixed width.
    connect(m_panel, &CommandPanel::tabChanged, this, [this](int tab) {
        // The Alphamap tab shows the palette on the terrain unless textures are shown already.
        if (tab == kTabAlphamap && m_view->renderMode() != TerrainView::Texture &&
            m_view->renderMode() != TerrainView::Alphamap && m_view->renderMode() != TerrainView::Compiled)
            m_view->setRenderMode(TerrainView::Alphamap);
        restorePanelWidth();
        m_view->update();
    });
    connect(m_panel, &CommandPanel::panelHeightChanged, this, &MainWindow::fitPanelHeight);
    // Before the window is first laid out the column has no height to share: the texture window would
    // keep none. The height is applied again once the column has its size.
    m_inner->installEventFilter(this);
    connect(m_view, &TerrainView::displayChanged, this, &MainWindow::updateCommands);
    // Neither message has a timeout, so the warning stays until another message replaces it or the
    // view reports that the preview is whole again.
    connect(m_view, &TerrainView::previewCutShort, this, [this](bool cut) {
        if (cut)
            statusBar()->showMessage("Preview cut short: the modifier takes too long (Esc drops the tool)");
        else
            statusBar()->showMessage("Ready");
    });
    connect(m_view, &TerrainView::modifiersChanged, this, [this] { m_panel->modifierTab()->showProblems(); });
    // Once a choice is made the keyboard goes back to the view, so the next key acts on the
    // terrain and not on the panel's control.
    connect(m_panel->modifierTab(), &ModifierTab::choiceMade, this, [this] { m_view->setFocus(); });
    connect(m_panel->modifierTab(), &ModifierTab::applyInBackground, this, [this] { applyTool(); });
    connect(m_panel->gridTab(), &GridTab::cameraMoveRequested, this, [this](float dx, float dy, float dz) {
        m_view->moveCameraBy({dx, dy, dz});
    });
    // Shown again only now, with the connections above in place, so that what the panel signals
    // for its tab reaches the window.
    m_panel->showTab(m_panel->currentTab());
    updateTitle();
    updateCommands();

    // Made after the subscription, which is why documentChanged tests the pointer before it
    // applies the setting.
    m_recoveryTimer = new QTimer(this);
    connect(m_recoveryTimer, &QTimer::timeout, this, &MainWindow::writeRecoveryCopy);
    applyRecoverySetting();
}

// The document is only referenced here and outlives the window's use of it. The subscribed
// function captures this, so leaving it subscribed would let a later notice call into a destroyed
// window.
MainWindow::~MainWindow() {
    finishRecoveryCopy();
    m_document.Unsubscribe(m_listener);
}

// --- Recovery copies -------------------------------------------------------------------------------

void MainWindow::applyRecoverySetting() {
    // The setting is in seconds and the timer in milliseconds, so 120 becomes 120000. Zero or less
    // turns the copies off. Starting a running timer begins its interval anew, so each settings
    // change also puts off the next copy by a full interval.
    const int seconds = m_document.settings().RecoverySeconds;
    if (seconds > 0)
        m_recoveryTimer->start(seconds * 1000);
    else
        m_recoveryTimer->stop();
}

// Called by the timer and at the start of runInBackground. It returns without waiting for the file
// to be written.
void MainWindow::writeRecoveryCopy() {
    // One copy at a time, and only of changes not copied yet; the copy is taken here and written on
    // another thread, so the editing goes on meanwhile.
    if (!m_document.isDirty() || m_document.changeCount() == m_recoveredAt) return;
    // Tested before m_recoveredAt is moved on: changes passed over because a copy is still being
    // written stay marked as not copied, and a later call takes them.
    if (m_recoveryJob.isRunning()) return;
    // Noted when the copy is taken, not when it is written, so an edit made during the writing
    // moves the count past this value and gets a copy of its own.
    m_recoveredAt = m_document.changeCount();
    // RecoveryWriter() is called here, on the window's thread; only the function it returns runs
    // on the other one.
    m_recoveryJob = QtConcurrent::run(m_document.RecoveryWriter());
}

// Blocks until the copy under way is written. A future that never had a job counts as finished, so
// then this returns at once.
void MainWindow::finishRecoveryCopy() {
    m_recoveryJob.waitForFinished();
}

// The one way by which menus and toolbar reach a command; both get the same QAction, so its
// enabled and checked states agree wherever it is shown.
QAction* MainWindow::command(int id) const {
    return m_commands->action(id);
}

// Panes are numbered from 1 in the order they stand in the bar: mod, position, grid, brushes. Any
// other number, 0 included, gives nullptr.
QLabel* MainWindow::statusPane(int i) const {
    return i == 1 ? m_modPane : i == 2 ? m_posPane : i == 3 ? m_gridPane : i == 4 ? m_brushPane : nullptr;
}

// A horizontal splitter holds the left column and the view, and the left column is itself a
// vertical splitter with the panel over the texture window. fitPanelHeight and restorePanelWidth
// rely on this order, taking index 0 for the panel and for the column.
void MainWindow::createPanes() {
    m_outer = new QSplitter(Qt::Horizontal, this);
    m_outer->setAccessibleName("Main panes");
    m_inner = new QSplitter(Qt::Vertical, m_outer);
    m_inner->setAccessibleName("Left column");
    m_panel = new CommandPanel(m_document, m_editor, m_prompts, m_inner);
    m_textures = new TextureWindow(m_document, m_prompts, m_inner);
    m_view = new TerrainView(m_document, m_editor, m_outer);
    m_inner->addWidget(m_panel);
    m_inner->addWidget(m_textures);
    // Only the texture window stretches, so extra height goes to it and the panel keeps what it
    // was given.
    m_inner->setStretchFactor(1, 1);
    m_outer->addWidget(m_inner);
    m_outer->addWidget(m_view);
    m_outer->setStretchFactor(0, 0);
    m_outer->setStretchFactor(1, 1);
    // The wider of the wish and the minimum, kept as the width that restorePanelWidth returns to.
    m_panelWidth = std::max(m_panel->sizeHint().width(), m_panel->minimumWidth());
    // The 1000 is no width to be kept: QSplitter fits the sizes to the room it has.
    m_outer->setSizes({m_panelWidth, 1000});
    setCentralWidget(m_outer);
}

// Gives the panel the height it asks for and the texture window the rest: of 800 in all, a panel
// of 500 leaves 300. A panel asking for more than there is leaves 0, not a negative size.
void MainWindow::fitPanelHeight(int height) {
    QList<int> sizes = m_inner->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With no room to share yet the height is put aside for eventFilter. Once there is room, -1
    // also drops a height still waiting from before, which this newer one replaces.
    m_pendingPanelHeight = total <= 0 ? height : -1;
    if (total > 0) m_inner->setSizes({height, std::max(0, total - height)});
}

// Applies the height fitPanelHeight put aside, at the first resize that gives the column a real
// height.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_inner && event->type() == QEvent::Resize && m_pendingPanelHeight >= 0 &&
        m_inner->height() > 0) {
        // Limited to the column, so that the second size cannot fall below zero: 500 waiting in a
        // column of 400 gives 400 and 0.
        const int height = std::min(m_pendingPanelHeight, m_inner->height());
        // -1 means that nothing is waiting. The height is thus applied once, and later resizes
        // leave the split as the user has set it.
        m_pendingPanelHeight = -1;
        m_inner->setSizes({height, m_inner->height() - height});
    }
    // The event is only watched, not consumed; the splitter still has to handle its own resize.
    return QMainWindow::eventFilter(watched, event);
}

// Moves only the border between the column and the view. With a panel width of 300, sizes of 420
// and 980 become 300 and 1100, the sum staying 1400.
void MainWindow::restorePanelWidth() {
    QList<int> sizes = m_outer->sizes();
    if (sizes.size() != 2 || sizes[0] == m_panelWidth) return;
    m_outer->setSizes({m_panelWidth, sizes[0] + sizes[1] - m_panelWidth});
}

// Each command names only the fields it uses; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
void MainWindow::createCommands() {
    // The functions below may capture d by reference although they outlive this method: the
    // capture binds to the document itself, not to this local name.
    Document& d = m_document;
    // The table takes the view by reference, so createPanes must have run.
    m_commands = std::make_unique<CommandTable>(*this, *this, *m_view);
    auto add = [this](Command c) { m_commands->add(std::move(c)); };
    // For commands that are listed in the menus and the toolbar but cannot be used.
    auto never = [] { return false; };

    // File.
    add({.id = ID_FILE_NEW,
         .text = "&New",
         .prompt = "Create a new document",
         .tip = "New",
         .icon = "new",
         .keys = {QKeySequence("Ctrl+N")},
         .run = [this] { newDocument(true); }});
    add({.id = ID_FILE_OPEN,
         .text = "&Open...",
         .prompt = "Open an existing document",
         .tip = "Open",
         .icon = "open",
         .keys = {QKeySequence("Ctrl+O")},
         .run = [this] {
             // The question comes before the chooser. Cancelling it, or a save that fails, ends
             // the command with the document still open.
             if (!offerToSave()) return;
             QString path = m_prompts.OpenFile(
                 this, "Open", QString::fromStdString(m_document.settings().MakeExePath("Save").string()),
                 kProjectFilter);
             if (!path.isEmpty()) openProject(path);
         }});
    // False asks for a name only when the document has no path yet; Save As passes true and asks
    // each time.
    add({.id = ID_FILE_SAVE,
         .text = "&Save",
         .prompt = "Save the active document",
         .tip = "Save",
         .icon = "save",
         .keys = {QKeySequence("Ctrl+S")},
         .run = [this] { saveProject(false); }});
    add({.id = ID_FILE_SAVE_AS,
         .text = "Save &As...",
         .prompt = "Save the active document with a new name",
         .tip = "Save As",
         .keys = {QKeySequence("Ctrl+Shift+S")},
         .run = [this] { saveProject(true); }});
    add({.id = ID_EXPORT_MAP,
         .text = "Terrain entity (.map)",
         .prompt = "Export Quake3 map ( + alphamap + metashader )",
         .tip = "Export map ( + alphamap + metashader )",
         .icon = "export-map",
         .run = [this] { exportMap(); }});
    add({.id = ID_EXPORT_HEIGHTMAP,
         .text = "Heightmap (.bmp)",
         .prompt = "Export heightmap",
         .tip = "Export heightmap",
         .icon = "export-heightmap",
         .run = [this] { exportHeightmap(); }});
    add({.id = ID_EXPORT_ALPHAMAP,
         .text = "Alphamap (.pcx)",
         .prompt = "Export alphamap",
         .tip = "Export alphamap",
         .icon = "export-alphamap",
         .run = [this] { exportAlphamap(); }});
    add({.id = ID_EXPORT_METASHADER, .text = "Metashader (.shader)", .run = [this] {
             m_prompts.Message(
                 this,
                 "To export the metashader use the 'Quake 3 map' export function\r\nand disable "
                 "'save map' & 'save alphamap'",
                 Prompts::Icon::Information);
         }});
    add({.id = ID_IMPORT_MAP, .text = "Radiant map (.map)", .run = [this] { importMap(); }});
    add({.id = ID_IMPORT_HEIGHTMAP,
         .text = "Heightmap (.bmp)",
         .prompt = "Import hightmap",
         .tip = "Import heightmap",
         .icon = "import-heightmap",
         .run = [this] { importHeightmap(); }});
    add({.id = ID_IMPORT_ALPHAMAP,
         .text = "Alphamap (.pcx)",
         .prompt = "Import alphamap",
         .tip = "Import alphamap",
         .icon = "import-alphamap",
         .run = [this] { importAlphamap(); }});
    createTerrainToolCommands();
    // Both work on a map of the work folder (the last one exported, or one the user picks).
    auto hasWorkFolder = [&d] { return !d.workFolder().empty(); };
    // Enabled only while the document has a work folder. The test is run again as the commands are
    // refreshed, so it needs no call of its own when the folder changes.
    add({.id = ID_COMPILE,
         .text = "&Compile map",
         .prompt = "Compile the exported map with q3map2",
         .tip = "Compile",
         .icon = "compile",
         .run = [this] { compileMap(); },
         .enabled = hasWorkFolder});
    add({.id = ID_RUN,
         .text = "&Run map",
         .prompt = "Start the game on the compiled map",
         .tip = "Run",
         .icon = "run",
         .run = [this] { runMap(); },
         .enabled = hasWorkFolder});
    // Goes through close(), so that closeEvent asks its questions here just as for the window's
    // own close button.
    add({.id = ID_APP_EXIT,
         .text = "E&xit",
         .prompt = "Quit the application; prompts to save documents",
         .tip = "Exit",
         .keys = {QKeySequence("Ctrl+Q")},
         .run = [this] { close(); }});

    // Edit. Cut, copy and paste have nothing to work on yet.
    add({.id = ID_EDIT_UNDO,
         .text = "&Undo",
         .prompt = "Undo the last action",
         .tip = "Undo",
         .icon = "undo",
         .keys = {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")},
         .run = [&d] { d.Undo(); },
         .enabled = [&d] { return d.CanUndo(); }});
    add({.id = ID_EDIT_REDO,
         .text = "&Redo",
         .prompt = "Redo the last undone action",
         .tip = "Redo",
         .icon = "redo",
         .keys = {QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")},
         .run = [&d] { d.Redo(); },
         .enabled = [&d] { return d.CanRedo(); }});
    add({.id = ID_EDIT_CUT,
         .text = "Cu&t",
         .prompt = "Cut the selection and put it on the Clipboard",
         .tip = "Cut",
         .icon = "cut",
         .keys = {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")},
         .enabled = never});
    add({.id = ID_EDIT_COPY,
         .text = "&Copy",
         .prompt = "Copy the selection and put it on the Clipboard",
         .tip = "Copy",
         .icon = "copy",
         .keys = {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")},
         .enabled = never});
    add({.id = ID_EDIT_PASTE,
         .text = "&Paste",
         .prompt = "Insert Clipboard contents",
         .tip = "Paste",
         .icon = "paste",
         .keys = {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")},
         .enabled = never});
    add({.id = ID_FLIP_MIRROR,
         .text = "Entire Flip | Mirror",
         .prompt = "Flip | Mirror the entire terrain (useful for ctf maps)",
         .tip = "Entire Flip & Mirror",
         .icon = "flip-mirror",
         .run = [this] { flipMirror(); }});
    add({.id = ID_PREFERENCES,
         .text = "&Preferences",
         .keys = {QKeySequence("P")},
         .viewKey = true,
         .run = [this] { preferences(); }});

    // View: the window's bars.
    add({.id = ID_VIEW_TOOLBAR,
         .text = "&Toolbar",
         .prompt = "Show or hide the toolbar",
         .tip = "Toggle ToolBar",
         .run =
             [this] {
                 // The check mark below reads isHidden() instead of isVisible(), since a bar in a
                 // window not shown yet is not visible though nobody has hidden it. It also tests
                 // m_toolBar, because the commands are made before the toolbar.
                 m_toolBar->setVisible(!m_toolBar->isVisible());
                 // No document notice comes from hiding a bar, so the check mark has to be
                 // refreshed by hand.
                 updateCommands();
             },
         .checked = [this] { return m_toolBar && !m_toolBar->isHidden(); }});
    add({.id = ID_VIEW_STATUS_BAR,
         .text = "&Status Bar",
         .prompt = "Show or hide the status bar",
         .tip = "Toggle StatusBar",
         .run =
             [this] {
                 // statusBar() makes the bar when it is first asked for, so unlike the toolbar it
                 // needs no test for null.
                 statusBar()->setVisible(!statusBar()->isVisible());
                 updateCommands();
             },
         .checked = [this] { return !statusBar()->isHidden(); }});
    add({.id = ID_VIEW_MESSAGES,
         .text = "&Messages...",
         .prompt = "Show the notes and warnings of the last export or import",
         .tip = "Messages",
         .run = [this] { m_presenter->ShowMessages(); }});

    // View: how the terrain is drawn.
    struct Mode {
        // One row of the two tables below, which differ only in the setter and getter their
        // commands use.
        int id;
        const char *text, *prompt, *tip, *icon;
        // A render mode in the first table and a frame mode in the second.
        int mode;
    };
    for (const Mode& m :
         {Mode{ID_RENDER_WIRES, "Wires", "View as Wireframe", "Rendering: Wireframe", "render-wires",
               TerrainView::Wires},
          Mode{ID_RENDER_FLAT, "Flat", "View as Flat", "Rendering: Flat", "render-flat", TerrainView::Flat},
          Mode{ID_RENDER_TEXTURE, "Texture", "View as Texture", "Rendering: Texture", "render-texture",
               TerrainView::Texture},
          Mode{ID_RENDER_ALPHAMAP, "Alphamap", "View as Alphamap", "Rendering: Alphamap", "render-alphamap",
               TerrainView::Alphamap},
          Mode{ID_RENDER_COMPILED, "Compiled", "View as the map compiler will blend the textures",
               "Rendering: Compiled", "render-compiled", TerrainView::Compiled}}) {
        // Copied out of the row because the commands' functions outlive the table, which is gone
        // when the loop ends; capturing m would leave them a dangling reference.
        const int mode = m.mode;
        add({.id = m.id,
             .text = m.text,
             .prompt = m.prompt,
             .tip = m.tip,
             .icon = m.icon,
             .run = [this, mode] { m_view->setRenderMode(mode); },
             .checked = [this, mode] { return m_view->renderMode() == mode; }});
    }
    // Wireframe has no frame over it.
    auto frames = [this] { return m_view->renderMode() != TerrainView::Wires; };
    for (const Mode& m : {Mode{ID_FRAME_NONE, "... + no frame", "No frame", "Frame: none", "frame-none",
                               TerrainView::NoFrame},
                          Mode{ID_FRAME_QUADS, "... + Quad frame", "Quad frame", "Frame: quads",
                               "frame-quads", TerrainView::QuadFrame},
                          Mode{ID_FRAME_TRIS, "... + Tris frame", "Tris frame", "Frame: triangles",
                               "frame-tris", TerrainView::TrisFrame}}) {
        // A copy for the same reason as in the loop above.
        const int mode = m.mode;
        add({.id = m.id,
             .text = m.text,
             .prompt = m.prompt,
             .tip = m.tip,
             .icon = m.icon,
             .run = [this, mode] { m_view->setFrameMode(mode); },
             .enabled = frames,
             .checked = [this, mode] { return m_view->frameMode() == mode; }});
    }
    // This command and the next read the same flag in opposite senses, so exactly one of the two
    // is checked. Choosing the checked one again changes nothing.
    add({.id = ID_SHADE_FLAT,
         .text = "Flat Shade",
         .run = [this] { m_view->setSmoothShading(false); },
         .checked = [this] { return !m_view->smoothShading(); }});
    add({.id = ID_SHADE_SMOOTH,
         .text = "Flat Smooth",
         .run = [this] { m_view->setSmoothShading(true); },
         .checked = [this] { return m_view->smoothShading(); }});
    add({.id = ID_CULLING,
         .text = "Culling",
         .run = [this] { m_view->setCulling(!m_view->culling()); },
         .checked = [this] { return m_view->culling(); }});
    add({.id = ID_SHOW_MODELS_ALWAYS,
         .text = "&Models on every tab",
         .prompt = "Show the placed models while sculpting and painting",
         .run =
             [this] {
                 // The switch lives in the editor state, which tells nobody of a change; the
                 // notice that follows makes the listeners, this window among them, take it up.
                 m_editor.showModelsAlways = !m_editor.showModelsAlways;
                 m_document.Notify(kChangeModels | kChangeState);
             },
         .checked = [this] { return m_editor.showModelsAlways; }});
    add({.id = ID_SHOW_MERGED,
         .text = "Merged Triangles",
         .prompt = "Show the triangles the optimised export writes over the terrain",
         .run = [this] { m_view->setShowMerged(!m_view->showMerged()); },
         .checked = [this] { return m_view->showMerged(); }});

    // View: overlays on the terrain.
    add({.id = ID_SHOW_AXIS,
         .text = "Show axis",
         .prompt = "Show axis",
         .tip = "Draw Axis",
         .icon = "axis",
         .keys = {QKeySequence("X")},
         .viewKey = true,
         .run =
             [this] {
                 m_editor.showAxis = !m_editor.showAxis;
                 m_document.Notify(kChangeState);
             },
         .checked = [this] { return m_editor.showAxis; }});
    // The three triangle overlays are toggled through the document and read back from its grid, so
    // the window keeps no copy that could differ.
    add({.id = ID_SHOW_FLAT,
         .text = "Show flat triangles",
         .prompt = "Show flat triangles",
         .tip = "Draw: flat triangles",
         .icon = "show-flat",
         .run = [&d] { d.ToggleShowFlat(); },
         .checked = [&d] { return d.grid().showFlat(); }});
    add({.id = ID_SHOW_STEEP,
         .text = "Show triangles a player can't climb",
         .prompt = "Show triangles a player can't climb",
         .tip = "Draw: steep triangles",
         .icon = "show-steep",
         .run = [&d] { d.ToggleShowSteep(); },
         .checked = [&d] { return d.grid().showSteep(); }});
    add({.id = ID_SHOW_EXCLUDED,
         .text = "Show triangles that will not be exported",
         .prompt = "Show triangles that will not be exported",
         .tip = "Draw: excluded triangles",
         .icon = "show-excluded",
         .run = [&d] { d.ToggleShowExcluded(); },
         .checked = [&d] { return d.grid().showExcluded(); }});

    // Textures.
    add({.id = ID_TEXTURES_ADD,
         .text = "&Add folder ...",
         .prompt = "Load a texture folder in the texture window",
         .run = [this] { m_textures->addFolder(); }});
    add({.id = ID_TEXTURES_CLEAR,
         .text = "&Clear",
         .prompt = "Clear unused textures from the window",
         .run = [this] { m_textures->clear(); }});
    // With the keypad modifier the three zoom keys mean those of the numeric keypad, not the same
    // signs on the main keys.
    add({.id = ID_ZOOM_IN,
         .text = "Zoom &In",
         .keys = {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
         .viewKey = true,
         .run = [&d] { d.TextureZoomIn(); }});
    add({.id = ID_ZOOM_OUT,
         .text = "Zoom &Out",
         .keys = {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)},
         .viewKey = true,
         .run = [&d] { d.TextureZoomOut(); }});
    add({.id = ID_ZOOM_ONE,
         .text = "Zoom 1:1",
         .keys = {QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)},
         .viewKey = true,
         .run = [&d] { d.TextureZoomOneToOne(); }});

    // Terrain and world.
    add({.id = ID_CLEAR_EXCLUDED, .text = "&Clear excluded tris", .run = [&d] {
             d.ClearExcludedTriangles();
         }});
    add({.id = ID_WORLD_REMOVE, .text = "&Remove", .run = [&d] { d.ClearWorld(); }});
    add({.id = ID_WORLD_SHOW,
         .text = "&Show",
         .run =
             [this] {
                 // Tested again although the command is disabled in this state: toggleShowWorld
                 // only flips the switch, so a second Show would hide the world.
                 if (!m_editor.showWorld) toggleShowWorld();
             },
         .enabled = [this] { return !m_editor.showWorld; }});
    add({.id = ID_WORLD_HIDE,
         .text = "&Hide",
         .run =
             [this] {
                 if (m_editor.showWorld) toggleShowWorld();
             },
         .enabled = [this] { return m_editor.showWorld; }});
    add({.id = ID_WORLD_TOGGLE,
         .text = "Show or hide the world",
         .keys = {QKeySequence("W")},
         .viewKey = true,
         .run = [this] { toggleShowWorld(); }});
    add({.id = ID_APP_ABOUT,
         .text = "&About Moraine...",
         .prompt = "Command list",
         .tip = "About",
         .icon = "about",
         .run = [this] { about(); }});

    // The tool. Apply needs one; Esc and the model keys act on the tab's selection.
    add({.id = ID_TOOL_APPLY,
         .text = "Apply the tool",
         .keys = {QKeySequence(Qt::Key_Space)},
         .viewKey = true,
         .run = [this] { applyTool(); },
         .enabled = [&d] { return d.tool().toolKind != ToolNone; }});
    // Unlike Apply this has no condition, so it can be used with no tool chosen.
    add({.id = ID_TOOL_HIDE,
         .text = "Show or hide the tool",
         .keys = {QKeySequence("H")},
         .viewKey = true,
         .run = [&d] { d.ToggleShowTool(); }});
    // What is dropped depends on the active tab: the model on Models, the entity on Entities (-1
    // selects none) and the tool on the others. The tool thus survives Esc on the first two.
    add({.id = ID_TOOL_NONE,
         .text = "No tool",
         .keys = {QKeySequence(Qt::Key_Escape)},
         .viewKey = true,
         .run = [this, &d] {
             // On the Models tab Esc clears the model selection; elsewhere it drops the tool.
             if (m_editor.activeTab == kTabModels)
                 d.SelectModel(nullptr);
             else if (m_editor.activeTab == kTabEntities)
                 d.SelectEntity(-1);
             else
                 d.ClearTool();
         }});
    // On the Entities tab the selected entity goes; on each other tab the call goes to the
    // selected model.
    add({.id = ID_MODEL_DELETE,
         .text = "Delete the selected model or entity",
         .keys = {QKeySequence(Qt::Key_Backspace)},
         .viewKey = true,
         .run = [this, &d] {
             if (m_editor.activeTab == kTabEntities)
                 d.DeleteEntity(d.selectedEntity());
             else
                 d.DeleteSelectedModel();
         }});
    // Listed commands without an action of their own take no key.
    add({.id = ID_EYE_MODE, .text = "In eye mode", .prompt = "In eye mode", .tip = "Player view"});
    add({.id = ID_CYCLE_COLOURS, .text = "Cycle grid colors", .prompt = "Cycle grid colors"});
    add({.id = ID_CTRL_T, .text = "Ctrl+T"});

    // The tool's place, height and radius from the keyboard, as the Modifier tab's gestures set them:
    // a cell a step across, eight units a step up or out.
    // Without a tool the Shift keys are the camera's keys, faster (see ViewInput::Key).
    struct ToolKey {
        // One row for each key. A single one of dx, dy, dz and dr is not zero in each row, so a
        // key press makes one change to the tool.
        int id;
        const char* text;
        QKeySequence key;
        // dx and dy count cells, while dz (height) and dr (radius) are in units. Shift+Left is -1
        // in dx, and "]" is 8 in dr.
        float dx, dy, dz, dr;
        int camera; // the camera key it stands for without a tool, or -1
    };
    for (const ToolKey& k :
         {ToolKey{ID_TOOL_LEFT, "Move the tool left", QKeySequence("Shift+Left"), -1, 0, 0, 0,
                  int(CameraKey::TurnLeft)},
          ToolKey{ID_TOOL_RIGHT, "Move the tool right", QKeySequence("Shift+Right"), 1, 0, 0, 0,
                  int(CameraKey::TurnRight)},
          ToolKey{ID_TOOL_FORWARD, "Move the tool forward", QKeySequence("Shift+Up"), 0, 1, 0, 0,
                  int(CameraKey::Forward)},
          ToolKey{ID_TOOL_BACK, "Move the tool back", QKeySequence("Shift+Down"), 0, -1, 0, 0,
                  int(CameraKey::Back)},
          ToolKey{ID_TOOL_RAISE, "Raise the tool", QKeySequence("Shift+PgUp"), 0, 0, 8, 0,
                  int(CameraKey::Sky)},
          ToolKey{ID_TOOL_LOWER, "Lower the tool", QKeySequence("Shift+PgDown"), 0, 0, -8, 0,
                  int(CameraKey::Terrain)},
          ToolKey{ID_TOOL_GROW, "Widen the tool", QKeySequence("]"), 0, 0, 0, 8, -1},
          ToolKey{ID_TOOL_SHRINK, "Narrow the tool", QKeySequence("["), 0, 0, 0, -8, -1}}) {
        // A copy for the command to keep, since the table is gone after the loop.
        const ToolKey step = k;
        add({.id = step.id, .text = step.text, .keys = {step.key}, .viewKey = true, .run = [this, &d, step] {
                 // The tool moves only on the Modifier tab and with a tool chosen. In every other
                 // case the key is handed to the camera, and the two radius keys, whose camera is
                 // -1, do nothing.
                 if (m_editor.activeTab != kTabModifier || d.tool().toolKind == ToolNone) {
                     // The view is redrawn only when the input answers that the key had an effect.
                     if (step.camera >= 0 && m_view->input().Key(static_cast<CameraKey>(step.camera), true))
                         m_view->update();
                     return;
                 }
                 // Cells are turned into units with the grid's own cell size, which may differ by
                 // axis: on cells 64 wide, Shift+Right moves the tool by 64 and 0.
                 if (step.dx != 0 || step.dy != 0)
                     d.MoveTool(step.dx * d.grid().cellWidthX(), step.dy * d.grid().cellWidthY());
                 if (step.dz != 0) d.AddToolHeight(step.dz);
                 if (step.dr != 0) d.AddToolRadius(step.dr);
             }});
    }
    // F10 opens the first menu, as in other desktop programs.
    add({.id = ID_MENU_BAR, .text = "Menu bar", .keys = {QKeySequence(Qt::Key_F10)}, .run = [this] {
             // front() must not be called on an empty list, hence the test first.
             if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().front());
         }});
}

#pragma GCC diagnostic pop

// Needs the commands to be in the table already, as each id is looked up there.
void MainWindow::createMenus() {
    // An id of 0 stands for a separator, so no command may have the number 0.
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(command(id));
        }
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0});
    QMenu* exportMenu = file->addMenu("&Export");
    add(exportMenu, {ID_EXPORT_MAP, ID_EXPORT_HEIGHTMAP, ID_EXPORT_ALPHAMAP, ID_EXPORT_METASHADER});
    QMenu* importMenu = file->addMenu("&Import");
    add(importMenu, {ID_IMPORT_MAP, ID_IMPORT_HEIGHTMAP, ID_IMPORT_HEIGHTMAP16, ID_IMPORT_ALPHAMAP});
    file->addSeparator();
    add(file, {ID_COMPILE, ID_RUN, 0, ID_APP_EXIT});
    QMenu* edit = menuBar()->addMenu("&Edit");
    add(edit, {ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_FLIP_MIRROR, 0,
               ID_PREFERENCES});
    QMenu* view = menuBar()->addMenu("&View");
    // The View menu is filled by two calls; the 0 that opens the second list draws the line
    // between them.
    add(view, {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_RENDER_WIRES, ID_RENDER_FLAT, ID_RENDER_TEXTURE,
               ID_RENDER_ALPHAMAP, ID_RENDER_COMPILED, 0, ID_FRAME_NONE, ID_FRAME_QUADS, ID_FRAME_TRIS, 0,
               ID_SHADE_FLAT, ID_SHADE_SMOOTH, 0, ID_CULLING, 0, ID_SHOW_MODELS_ALWAYS});
    add(view, {0, ID_SHOW_AXIS, ID_SHOW_MERGED, ID_SHOW_FLAT, ID_SHOW_STEEP, ID_SHOW_EXCLUDED, 0,
               ID_VIEW_MESSAGES});
    QMenu* textures = menuBar()->addMenu("&Textures");
    add(textures, {ID_TEXTURES_ADD, ID_TEXTURES_CLEAR, 0, ID_ZOOM_IN, ID_ZOOM_OUT, ID_ZOOM_ONE});
    QMenu* terrain = menuBar()->addMenu("Te&rrain");
    add(terrain, {ID_CLEAR_EXCLUDED, 0, ID_ERODE, ID_STAMP});
    QMenu* tool = terrain->addMenu("&Tool");
    add(tool, {ID_TOOL_APPLY, ID_TOOL_HIDE, ID_TOOL_NONE, 0, ID_TOOL_LEFT, ID_TOOL_RIGHT, ID_TOOL_FORWARD,
               ID_TOOL_BACK, 0, ID_TOOL_RAISE, ID_TOOL_LOWER, ID_TOOL_GROW, ID_TOOL_SHRINK});
    QMenu* world = menuBar()->addMenu("&World");
    add(world, {ID_WORLD_REMOVE, ID_WORLD_SHOW, ID_WORLD_HIDE, ID_WORLD_TOGGLE});
    QMenu* help = menuBar()->addMenu("&Help");
    add(help, {ID_APP_ABOUT});
}

// Buttons are the same actions as the menu entries, so createCommands must have run.
void MainWindow::createToolBar() {
    m_toolBar = addToolBar("Toolbar");
    // QMainWindow tells its bars apart by object name when it saves or restores a layout, so the
    // name should stay the same.
    m_toolBar->setObjectName("toolbar");
    m_toolBar->setAccessibleName("Toolbar");
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(20, 20));
    // Rows are filled up with zeros to four ids, and the loop skips these. A group of more than
    // four needs the array widened.
    const int groups[][4] = {{ID_FILE_NEW},
                             {ID_FILE_OPEN, ID_FILE_SAVE},
                             {ID_IMPORT_HEIGHTMAP, ID_EXPORT_HEIGHTMAP},
                             {ID_IMPORT_ALPHAMAP, ID_EXPORT_ALPHAMAP},
                             {ID_EXPORT_MAP},
                             {ID_EDIT_UNDO, ID_EDIT_REDO},
                             {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE},
                             {ID_FLIP_MIRROR},
                             {ID_RENDER_WIRES, ID_RENDER_FLAT, ID_RENDER_ALPHAMAP, ID_RENDER_TEXTURE},
                             {ID_RENDER_COMPILED},
                             {ID_FRAME_NONE, ID_FRAME_QUADS, ID_FRAME_TRIS},
                             {ID_SHOW_AXIS},
                             {ID_SHOW_FLAT, ID_SHOW_STEEP, ID_SHOW_EXCLUDED},
                             {ID_APP_ABOUT}};
    // Separators go between groups only, so none stands before the first button.
    bool first = true;
    for (const auto& group : groups) {
        if (!first) m_toolBar->addSeparator();
        first = false;
        for (int id : group) {
            if (!id) continue;
            QAction* action = command(id);
            m_toolBar->addAction(action);
            // The button is read by what it does ("Import heightmap"), not by its menu text, which
            // several buttons share.
            if (QWidget* button = m_toolBar->widgetForAction(action))
                button->setAccessibleName(CommandTable::accessibleName(*m_commands->find(id)));
        }
    }
}

void MainWindow::createStatusBar() {
    // Each pane is read with its value: a text interface, and the accessible name follows the text.
    // Marked before anything can make Qt build and keep the label's accessible interface.
    auto pane = [this](const QString& text, int width) {
        auto* label = new QLabel(this);
        MarkReadableText(label);
        label->setText(text);
        label->setMinimumWidth(width);
        label->setAccessibleName(text.trimmed());
        return label;
    };
    m_modPane = pane("Mod = ", 210);
    m_posPane = pane("Pos = ", 180);
    m_gridPane = pane("Grid =", 100);
    statusBar()->addPermanentWidget(m_modPane);
    statusBar()->addPermanentWidget(m_posPane);
    statusBar()->addPermanentWidget(m_gridPane);
    // Not made by pane(): its accessible name stays fixed, while showBrushCount sets the text, the
    // colour and the tooltip.
    m_brushPane = new QLabel(this);
    m_brushPane->setMinimumWidth(130);
    m_brushPane->setAccessibleName("Brushes =");
    statusBar()->addPermanentWidget(m_brushPane);
    showBrushCount();
    statusBar()->showMessage("Ready");
    // Returns a slot for one label that sets the text and the accessible name together, so what is
    // read aloud does not lag behind what is shown. The label is captured as a pointer by value,
    // because the slot outlives this method.
    auto follow = [](QLabel* label) {
        return [label](const QString& text) {
            label->setText(text);
            label->setAccessibleName(text.trimmed());
        };
    };
    // With the label as the context object the connection ends when the label is destroyed.
    connect(m_view, &TerrainView::modStatusChanged, m_modPane, follow(m_modPane));
    // follow is a local and is captured by value, since this function is called long after
    // createStatusBar has returned.
    connect(m_view, &TerrainView::posStatusChanged, m_posPane, [this, follow](const QString& text) {
        follow(m_posPane)(text);
        // The view's status comes as one: the cell under the pointer with the position.
        follow(m_gridPane)(QString::fromStdString(m_view->input().GridStatus()));
    });
}

// The notice is a set of flags, so several branches can run for one change. The switches are reset
// before updateCommands at the end, because the commands' check marks read them.
void MainWindow::documentChanged(unsigned changes) {
    if (changes & (kChangeState | kChangeSettings)) updateTitle();
    // The timer does not exist until the constructor's last steps, and a notice may come before
    // that.
    if ((changes & kChangeSettings) && m_recoveryTimer) applyRecoverySetting();
    // A new or opened project starts with the view's switches as they start.
    if (changes & kChangeProject) m_editor.StartProject();
    // The note is fetched with Take, so it is shown for one notice, and it leaves the bar after
    // eight seconds.
    if ((changes & kChangeState) && !m_document.statusNote().empty())
        statusBar()->showMessage(QString::fromStdString(m_document.TakeStatusNote()), 8000);
    // When both camera flags are set the fit runs second and has the last word.
    if (changes & kChangeCameraNew) m_view->resetCameraNew();
    if (changes & kChangeCameraFit) m_view->resetCameraFit();
    if (changes & (kChangeGeometry | kChangeColours)) showBrushCount();
    updateCommands();
}

// Called at start and whenever the geometry or the colours change.
void MainWindow::showBrushCount() {
    const long long brushes = PlainTerrainBrushes(m_document.grid(), false);
    m_brushPane->setText(QString("Brushes = %1").arg(QString::fromStdString(ThousandsText(brushes))));
    // Past the classic compilers' limit the count turns red; the export dialog tells the rest.
    m_brushPane->setStyleSheet(brushes > kClassicBrushLimit ? "color: #c00000;" : "");
    // The count covers the plain export without merging, so the tooltip names both limits and the
    // option that lowers the number.
    m_brushPane->setToolTip(
        QString(
            "Terrain brushes of the export; classic q3map2 takes %1, later ones %2 (Optimise in the export "
            "options merges flat ground)")
            .arg(QString::fromStdString(ThousandsText(kClassicBrushLimit)),
                 QString::fromStdString(ThousandsText(kLaterBrushLimit))));
}

// Runs after every document notice and for view changes that the document does not hear of, such
// as a new render mode.
void MainWindow::updateCommands() {
    m_commands->refresh();
}

void MainWindow::toggleShowWorld() {
    // Not an edit: the view and the commands follow as for any change of the switches.
    m_editor.showWorld = !m_editor.showWorld;
    // The notice comes back to this window through documentChanged, so nothing has to be refreshed
    // here.
    m_document.Notify(kChangeWorld | kChangeState);
}

void MainWindow::updateTitle() {
    setWindowTitle(QString::fromStdString(WindowTitle(m_document)));
}

void MainWindow::report(const Result& result, const QString& what) {
    m_presenter->Show(result, what);
}

// --- File commands ---------------------------------------------------------------------------------

bool MainWindow::offerToSave() {
    // Returns true when the caller may go on and drop the document: nothing was unsaved, it has
    // just been saved, or the user chose not to save.
    if (!m_document.isDirty()) return true;
    const QString name = m_document.projectPath().empty()
                             ? QString("Untitled")
                             : QString::fromStdString(m_document.projectPath().string());
    switch (m_prompts.Ask(this, "Save changes to " + name + "?", true)) {
    case Prompts::Answer::Yes:
        // The result of the save decides, so closing the file chooser or failing to write also
        // stops what the caller was about to do.
        return saveProject(false);
    case Prompts::Answer::No:
        return true;
    // Any answer other than Yes or No counts as a refusal, and the unsaved work stays open.
    default:
        return false;
    }
}

// With ask false the document is replaced at once, unsaved changes included, so a caller must have
// settled them first. With ask true exactly one question comes up: whether to save when there are
// changes, otherwise whether to start anew.
void MainWindow::newDocument(bool ask) {
    if (ask) {
        if (m_document.isDirty()) {
            if (!offerToSave()) return;
        } else if (m_prompts.Ask(this, "Start new terrain and loose changes ?", true) !=
                   Prompts::Answer::Yes) {
            return;
        }
    }
    // The document is emptied first, so that the tabs and the camera are reset against the new
    // terrain.
    m_document.New();
    m_panel->resetTabs();
    m_view->resetCameraNew();
    updateTitle();
}

// Does not ask about unsaved changes; the Open command does that before it calls. Returns whether
// the project was opened.
bool MainWindow::openProject(const QString& path) {
    // The file is read into new state on another thread and swapped in here.
    std::unique_ptr<DocOpen> built = m_document.BeginOpen(path.toStdString());
    // The work captures built by reference. That holds because runInBackground returns only when
    // the work has ended.
    runInBackground(
        "Loading ...",
        [&](const auto& progress) {
            built->Build(progress);
            return built->built;
        },
        true);
    // Up to here the open document is untouched. The outcome that counts is that of ApplyOpen, so
    // the Result of the background run is not used.
    Result r = m_document.ApplyOpen(*built);
    report(r, "Open");
    // On failure the panel and the camera keep their state, as the project on screen has not been
    // replaced.
    if (!r) return false;
    m_panel->showTab(m_panel->currentTab());
    m_view->resetCameraFit();
    updateTitle();
    return true;
}

// Returns true only if the file was written; offerToSave relies on this before it lets the
// document go.
bool MainWindow::saveProject(bool askForName) {
    std::filesystem::path path = m_document.projectPath();
    if (askForName || path.empty()) {
        const QString chosen = m_prompts.SaveFile(this, "Save As", saveAsStart(), kProjectFilter, "mrn");
        // An empty name means the chooser was cancelled: nothing is written and nothing reported.
        if (chosen.isEmpty()) return false;
        path = chosen.toStdString();
    }
    // The document's own path is not set here but passed to Save, and the title is read again
    // afterwards because the name may be new.
    Result r = m_document.Save(path);
    report(r);
    updateTitle();
    return r.ok;
}

QString MainWindow::saveAsStart() const {
    // A saved project: its own file, so the chooser opens in its folder with its name.
    const std::filesystem::path path = m_document.projectPath();
    // This path is returned without looking whether the file still exists.
    if (!path.empty()) return QString::fromStdString(path.string());
    // A new one: the Save folder beside the program when there is one, else the work mod's maps folder
    // (a folder that does not exist would be taken for a file name).
    std::error_code ec;
    std::filesystem::path folder = m_document.settings().MakeExePath("Save");
    // The form with an error code does not throw; a folder that cannot be examined counts as
    // missing and the next choice is tried.
    if (!std::filesystem::is_directory(folder, ec)) {
        // The base path is tested for being empty as well, because joined with "maps" it would
        // give a relative path, looked up in whatever folder the program runs in. The home folder
        // is the last resort.
        folder = std::filesystem::path(m_document.settings().GameBasePath) / "maps";
        if (m_document.settings().GameBasePath.empty() || !std::filesystem::is_directory(folder, ec))
            folder = QDir::homePath().toStdString();
    }
    return QString::fromStdString((folder / "untitled.mrn").string());
}

// Every way of closing the window ends here, the Exit command included.
void MainWindow::closeEvent(QCloseEvent* event) {
    // Events are still handled while runInBackground waits, so a close can arrive in the middle of
    // it. It is refused, since the worker still uses that method's locals.
    if (m_working) {
        event->ignore();
        return;
    }
    bool close = false;
    // Only one question is asked: with unsaved changes the one about saving takes the place of
    // "Really Quit ?".
    if (m_document.isDirty())
        close = offerToSave();
    else
        close = m_prompts.Ask(this, "Really Quit ?", true) == Prompts::Answer::Yes;
    if (close)
        event->accept();
    else
        event->ignore();
}

// --- Background work -------------------------------------------------------------------------------

void MainWindow::loadModifierLibrary() {
    // The worker owns what it builds: a window closed meanwhile leaves it nothing to touch.
    std::shared_ptr<DocModifierLibrary> built = m_document.BeginModifierLibrary();
    // Made on the heap, because this method returns at once while the library is still being
    // built.
    auto* watcher = new QFutureWatcher<void>(this);
    // Both functions hold the shared pointer, so the data lives until the last of them is gone.
    // With this as the context, a destroyed window is not called.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, built] {
        // Deleted later and not at once, because the watcher is still in the middle of sending its
        // signal.
        watcher->deleteLater();
        m_presenter->Show(m_document.ApplyModifierLibrary(*built), "Loading the modifier library");
    });
    // Set after the connection, so that the finished signal cannot be missed. Build runs on the
    // other thread, ApplyModifierLibrary on the window's.
    watcher->setFuture(QtConcurrent::run([built] { built->Build(); }));
}

// Runs work on another thread and returns its Result, blocking the caller but not the painting of
// the window. Work may capture the caller's locals by reference, but must not touch widgets. It is
// handed a progress function taking the amount done and the total.
Result
MainWindow::runInBackground(const QString& caption,
                            const std::function<Result(const std::function<bool(int64_t, int64_t)>&)>& work,
                            bool cancellable) {
    // A long operation is where a crash costs most: the unsaved work is copied first.
    writeRecoveryCopy();
    // Written on one thread and read on the other, hence atomic.
    std::atomic<int64_t> done{0}, total{0};
    std::atomic<bool> cancel{false};
    // Called on the worker's thread. It only stores the numbers and answers false once the user
    // has cancelled; it is up to the work to stop on that answer.
    auto progress = [&](int64_t d, int64_t t) {
        done = d;
        total = t;
        return !cancel.load();
    };
    // The bar runs from 0 to 1000 whatever the work counts in.
    QProgressDialog dialog(caption, cancellable ? "Cancel" : QString(), 0, 1000, this);
    dialog.setWindowTitle("Moraine");
    dialog.setAccessibleName(caption);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(300);
    if (!cancellable) dialog.setCancelButton(nullptr);
    // Cancelling sets only the flag. The loop below goes on until the work has really returned, so
    // its data stays valid to the end.
    connect(&dialog, &QProgressDialog::canceled, this, [&] { cancel = true; });

    // From here until the loop ends closeEvent refuses to close the window.
    m_working = true;
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // The total is 0 until the first report, and dividing waits for it. Done 3000000000 of
        // 6000000000 gives 500; multiplying before dividing keeps the fraction.
        const int64_t t = total.load();
        // Counts beyond 32 bits are scaled to the dialog's range.
        if (t > 0) dialog.setValue(static_cast<int>(done.load() * 1000 / t));
    });
    // The bar is polled twenty times a second, so the worker may report as often as it likes
    // without flooding the event queue.
    timer.start(50);
    // The reference captures are valid because this method does not return before the work has
    // finished.
    watcher.setFuture(QtConcurrent::run([&] { return work(progress); }));
    // A finished signal is delivered through this thread's events, so work that ends between this
    // test and exec still ends the loop.
    if (!watcher.isFinished()) {
        // A cancellable window shows at once, so its Cancel button can be clicked while the (window
        // modal) dialog keeps every other input away from the main window.
        if (cancellable) dialog.show();
        // Without a Cancel button user input is held back altogether, and nothing can start a
        // second command meanwhile.
        loop.exec(cancellable ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    // Stopped before the dialog is reset, so that no late tick sets a value on it again.
    timer.stop();
    m_working = false;
    dialog.reset();
    // After a cancel this is still whatever the work itself returned, so the caller learns of the
    // cancelling only from that Result.
    Result r = watcher.result();
    m_view->update();
    return r;
}

} // namespace moraine
