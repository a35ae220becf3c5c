#include "app/MainWindow.h"

#include "app/Accessible.h"
#include "app/CommandPanel.h"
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
    Q_INIT_RESOURCE(icons);
}

namespace moraine {

namespace {
const char* kProjectFilter = "Moraine (*.mrn)";
} // namespace

MainWindow::MainWindow(Document& document, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_document(document), m_prompts(prompts),
      m_presenter(std::make_unique<ResultPresenter>(prompts, this)) {
    RegisterIcons();
    setWindowIcon(QIcon(":/icons/moraine.svg"));
    createPanes();
    createCommands();
    createMenus();
    createToolBar();
    createStatusBar();
    m_listener = m_document.Subscribe([this](const DocNotice& n) { documentChanged(n.changes); });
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
    connect(m_view, &TerrainView::previewCutShort, this, [this](bool cut) {
        if (cut)
            statusBar()->showMessage("Preview cut short: the modifier takes too long (Esc drops the tool)");
        else
            statusBar()->showMessage("Ready");
    });
    connect(m_view, &TerrainView::modifiersChanged, this, [this] { m_panel->modifierTab()->showProblems(); });
    connect(m_panel->modifierTab(), &ModifierTab::choiceMade, this, [this] { m_view->setFocus(); });
    connect(m_panel->gridTab(), &GridTab::cameraMoveRequested, this, [this](float dx, float dy, float dz) {
        m_view->moveCameraBy({dx, dy, dz});
    });
    m_panel->showTab(m_panel->currentTab());
    updateTitle();
    updateCommands();

    m_recoveryTimer = new QTimer(this);
    connect(m_recoveryTimer, &QTimer::timeout, this, &MainWindow::writeRecoveryCopy);
    applyRecoverySetting();
}

MainWindow::~MainWindow() {
    finishRecoveryCopy();
    m_document.Unsubscribe(m_listener);
}

// --- Recovery copies -------------------------------------------------------------------------------

void MainWindow::applyRecoverySetting() {
    const int seconds = m_document.settings().RecoverySeconds;
    if (seconds > 0)
        m_recoveryTimer->start(seconds * 1000);
    else
        m_recoveryTimer->stop();
}

void MainWindow::writeRecoveryCopy() {
    // One copy at a time, and only of changes not copied yet; the copy is taken here and written on
    // another thread, so the editing goes on meanwhile.
    if (!m_document.isDirty() || m_document.changeCount() == m_recoveredAt) return;
    if (m_recoveryJob.isRunning()) return;
    m_recoveredAt = m_document.changeCount();
    m_recoveryJob = QtConcurrent::run(m_document.RecoveryWriter());
}

void MainWindow::finishRecoveryCopy() {
    m_recoveryJob.waitForFinished();
}

QAction* MainWindow::command(int id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

QLabel* MainWindow::statusPane(int i) const {
    return i == 1 ? m_modPane : i == 2 ? m_posPane : i == 3 ? m_gridPane : i == 4 ? m_brushPane : nullptr;
}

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
    m_inner->setStretchFactor(1, 1);
    m_outer->addWidget(m_inner);
    m_outer->addWidget(m_view);
    m_outer->setStretchFactor(0, 0);
    m_outer->setStretchFactor(1, 1);
    m_panelWidth = std::max(m_panel->sizeHint().width(), m_panel->minimumWidth());
    m_outer->setSizes({m_panelWidth, 1000});
    setCentralWidget(m_outer);
}

void MainWindow::fitPanelHeight(int height) {
    QList<int> sizes = m_inner->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    m_pendingPanelHeight = total <= 0 ? height : -1;
    if (total > 0) m_inner->setSizes({height, std::max(0, total - height)});
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_inner && event->type() == QEvent::Resize && m_pendingPanelHeight >= 0 &&
        m_inner->height() > 0) {
        const int height = std::min(m_pendingPanelHeight, m_inner->height());
        m_pendingPanelHeight = -1;
        m_inner->setSizes({height, m_inner->height() - height});
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::restorePanelWidth() {
    QList<int> sizes = m_outer->sizes();
    if (sizes.size() != 2 || sizes[0] == m_panelWidth) return;
    m_outer->setSizes({m_panelWidth, sizes[0] + sizes[1] - m_panelWidth});
}

QAction* MainWindow::addCommand(int id, const QString& text, const QString& prompt, const QString& tip,
                                const std::function<void()>& handler, const QString& icon) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString("command%1").arg(id));
    action->setData(id);
    if (!prompt.isEmpty()) action->setStatusTip(prompt);
    if (!tip.isEmpty()) action->setToolTip(tip);
    if (!icon.isEmpty()) action->setIcon(QIcon(":/icons/" + icon + ".svg"));
    if (handler) connect(action, &QAction::triggered, this, [handler] { handler(); });
    m_commands[id] = action;
    return action;
}

void MainWindow::createCommands() {
    Document& d = m_document;
    auto keys = [](QAction* a, std::initializer_list<QKeySequence> list) {
        a->setShortcuts(QList<QKeySequence>(list));
    };
    // Keys of a single key act only while the 3D view has the focus, never while typing in an edit.
    auto viewKey = [this](QAction* a, std::initializer_list<QKeySequence> list) {
        a->setShortcuts(QList<QKeySequence>(list));
        a->setShortcutContext(Qt::WidgetShortcut);
        m_view->addAction(a);
    };

    keys(addCommand(
             ID_FILE_NEW, "&New", "Create a new document", "New", [this] { newDocument(true); }, "new"),
         {QKeySequence("Ctrl+N")});
    keys(addCommand(
             ID_FILE_OPEN, "&Open...", "Open an existing document", "Open",
             [this] {
                 if (!offerToSave()) return;
                 QString path = m_prompts.OpenFile(
                     this, "Open", QString::fromStdString(m_document.settings().MakeExePath("Save").string()),
                     kProjectFilter);
                 if (!path.isEmpty()) openProject(path);
             },
             "open"),
         {QKeySequence("Ctrl+O")});
    keys(addCommand(
             ID_FILE_SAVE, "&Save", "Save the active document", "Save", [this] { saveProject(false); },
             "save"),
         {QKeySequence("Ctrl+S")});
    keys(addCommand(ID_FILE_SAVE_AS, "Save &As...", "Save the active document with a new name", "Save As",
                    [this] { saveProject(true); }),
         {QKeySequence("Ctrl+Shift+S")});
    addCommand(
        ID_EXPORT_MAP, "Terrain entity (.map)", "Export Quake3 map ( + alphamap + metashader )",
        "Export map ( + alphamap + metashader )", [this] { exportMap(); }, "export-map");
    addCommand(
        ID_EXPORT_HEIGHTMAP, "Heightmap (.bmp)", "Export heightmap", "Export heightmap",
        [this] { exportHeightmap(); }, "export-heightmap");
    addCommand(
        ID_EXPORT_ALPHAMAP, "Alphamap (.pcx)", "Export alphamap", "Export alphamap",
        [this] { exportAlphamap(); }, "export-alphamap");
    addCommand(ID_EXPORT_METASHADER, "Metashader (.shader)", {}, {}, [this] {
        m_prompts.Message(
            this,
            "To export the metashader use the 'Quake 3 map' export function\r\nand disable 'save map' & "
            "'save alphamap'",
            Prompts::Icon::Information);
    });
    addCommand(ID_IMPORT_MAP, "Radiant map (.map)", {}, {}, [this] { importMap(); });
    addCommand(
        ID_IMPORT_HEIGHTMAP, "Heightmap (.bmp)", "Import hightmap", "Import heightmap",
        [this] { importHeightmap(); }, "import-heightmap");
    addCommand(
        ID_IMPORT_ALPHAMAP, "Alphamap (.pcx)", "Import alphamap", "Import alphamap",
        [this] { importAlphamap(); }, "import-alphamap");
    createTerrainToolCommands();
    keys(addCommand(ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents", "Exit",
                    [this] { close(); }),
         {QKeySequence("Ctrl+Q")});

    keys(addCommand(
             ID_EDIT_UNDO, "&Undo", "Undo the last action", "Undo", [&d] { d.Undo(); }, "undo"),
         {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")});
    keys(addCommand(
             ID_EDIT_REDO, "&Redo", "Redo the last undone action", "Redo", [&d] { d.Redo(); }, "redo"),
         {QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")});
    keys(addCommand(ID_EDIT_CUT, "Cu&t", "Cut the selection and put it on the Clipboard", "Cut", {}, "cut"),
         {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")});
    keys(addCommand(ID_EDIT_COPY, "&Copy", "Copy the selection and put it on the Clipboard", "Copy", {},
                    "copy"),
         {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")});
    keys(addCommand(ID_EDIT_PASTE, "&Paste", "Insert Clipboard contents", "Paste", {}, "paste"),
         {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")});
    addCommand(
        ID_FLIP_MIRROR, "Entire Flip | Mirror", "Flip | Mirror the entire terrain (useful for ctf maps)",
        "Entire Flip & Mirror", [this] { flipMirror(); }, "flip-mirror");
    viewKey(addCommand(ID_PREFERENCES, "&Preferences", {}, {}, [this] { preferences(); }),
            {QKeySequence("P")});

    auto* toolbar =
        addCommand(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar", [this] {
            m_toolBar->setVisible(!m_toolBar->isVisible());
            updateCommands();
        });
    toolbar->setCheckable(true);
    auto* status = addCommand(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar",
                              "Toggle StatusBar", [this] {
                                  statusBar()->setVisible(!statusBar()->isVisible());
                                  updateCommands();
                              });
    status->setCheckable(true);
    addCommand(ID_VIEW_MESSAGES, "&Messages...", "Show the notes and warnings of the last export or import",
               "Messages", [this] { m_presenter->ShowMessages(); });

    struct Mode {
        int id;
        const char *text, *prompt, *tip, *icon;
        int mode;
    };
    for (const Mode& m :
         {Mode{ID_RENDER_WIRES, "Wires", "View as Wireframe", "Rendering: Wireframe", "render-wires", 0},
          Mode{ID_RENDER_FLAT, "Flat", "View as Flat", "Rendering: Flat", "render-flat", 1},
          Mode{ID_RENDER_TEXTURE, "Texture", "View as Texture", "Rendering: Texture", "render-texture", 2},
          Mode{ID_RENDER_ALPHAMAP, "Alphamap", "View as Alphamap", "Rendering: Alphamap", "render-alphamap",
               3},
          Mode{ID_RENDER_COMPILED, "Compiled", "View as the map compiler will blend the textures",
               "Rendering: Compiled", "render-compiled", 4}}) {
        const int mode = m.mode;
        addCommand(
            m.id, m.text, m.prompt, m.tip, [this, mode] { m_view->setRenderMode(mode); }, m.icon)
            ->setCheckable(true);
    }
    for (const Mode& m :
         {Mode{ID_FRAME_NONE, "... + no frame", "No frame", "Frame: none", "frame-none", 0},
          Mode{ID_FRAME_QUADS, "... + Quad frame", "Quad frame", "Frame: quads", "frame-quads", 1},
          Mode{ID_FRAME_TRIS, "... + Tris frame", "Tris frame", "Frame: triangles", "frame-tris", 2}}) {
        const int mode = m.mode;
        addCommand(
            m.id, m.text, m.prompt, m.tip, [this, mode] { m_view->setFrameMode(mode); }, m.icon)
            ->setCheckable(true);
    }
    addCommand(ID_SHADE_FLAT, "Flat Shade", {}, {}, [this] {
        m_view->setSmoothShading(false);
    })->setCheckable(true);
    addCommand(ID_SHADE_SMOOTH, "Flat Smooth", {}, {}, [this] {
        m_view->setSmoothShading(true);
    })->setCheckable(true);
    addCommand(ID_CULLING, "Culling", {}, {}, [this] {
        m_view->setCulling(!m_view->culling());
    })->setCheckable(true);

    addCommand(ID_TEXTURES_ADD, "&Add folder ...", "Load a texture folder in the texture window", {},
               [this] { m_textures->addFolder(); });
    addCommand(ID_TEXTURES_CLEAR, "&Clear", "Clear unused textures from the window", {},
               [this] { m_textures->clear(); });
    viewKey(addCommand(ID_ZOOM_IN, "Zoom &In", {}, {}, [&d] { d.TextureZoomIn(); }),
            {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
    viewKey(addCommand(ID_ZOOM_OUT, "Zoom &Out", {}, {}, [&d] { d.TextureZoomOut(); }),
            {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});
    viewKey(addCommand(ID_ZOOM_ONE, "Zoom 1:1", {}, {}, [&d] { d.TextureZoomOneToOne(); }),
            {QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)});
    addCommand(ID_CLEAR_EXCLUDED, "&Clear excluded tris", {}, {}, [&d] { d.ClearExcludedTriangles(); });
    addCommand(ID_WORLD_REMOVE, "&Remove", {}, {}, [&d] { d.ClearWorld(); });
    addCommand(ID_WORLD_SHOW, "&Show", {}, {}, [this] {
        if (!m_editor.showWorld) toggleShowWorld();
    });
    addCommand(ID_WORLD_HIDE, "&Hide", {}, {}, [this] {
        if (m_editor.showWorld) toggleShowWorld();
    });
    addCommand(
        ID_APP_ABOUT, "&About Moraine...", "Command list", "About", [this] { about(); }, "about");
    addCommand(
        ID_COMPILE, "&Compile map", "Compile the exported map with q3map2", "Compile",
        [this] { compileMap(); }, "compile");
    addCommand(
        ID_RUN, "&Run map", "Start the game on the compiled map", "Run", [this] { runMap(); }, "run");

    addCommand(ID_SHOW_MODELS_ALWAYS, "&Models on every tab",
               "Show the placed models while sculpting and painting", {},
               [this] {
                   m_editor.showModelsAlways = !m_editor.showModelsAlways;
                   m_document.Notify(kChangeModels | kChangeState);
               })
        ->setCheckable(true);

    // Commands without a menu entry.
    auto* axis = addCommand(
        ID_SHOW_AXIS, "Show axis", "Show axis", "Draw Axis",
        [this] {
            m_editor.showAxis = !m_editor.showAxis;
            m_document.Notify(kChangeState);
        },
        "axis");
    axis->setCheckable(true);
    viewKey(axis, {QKeySequence("X")});
    addCommand(
        ID_SHOW_FLAT, "Show flat triangles", "Show flat triangles", "Draw: flat triangles",
        [&d] { d.ToggleShowFlat(); }, "show-flat")
        ->setCheckable(true);
    addCommand(
        ID_SHOW_STEEP, "Show triangles a player can't climb", "Show triangles a player can't climb",
        "Draw: steep triangles", [&d] { d.ToggleShowSteep(); }, "show-steep")
        ->setCheckable(true);
    addCommand(
        ID_SHOW_EXCLUDED, "Show triangles that will not be exported",
        "Show triangles that will not be exported", "Draw: excluded triangles",
        [&d] { d.ToggleShowExcluded(); }, "show-excluded")
        ->setCheckable(true);
    viewKey(addCommand(ID_TOOL_APPLY, "Apply the tool", {}, {}, [&d] { d.ApplyTool(); }),
            {QKeySequence(Qt::Key_Space)});
    viewKey(addCommand(ID_TOOL_HIDE, "Show or hide the tool", {}, {}, [&d] { d.ToggleShowTool(); }),
            {QKeySequence("H")});
    viewKey(addCommand(ID_TOOL_NONE, "No tool", {}, {},
                       [this, &d] {
                           // On the Models tab Esc clears the model selection; elsewhere it drops the tool.
                           if (m_editor.activeTab == kTabModels)
                               d.SelectModel(nullptr);
                           else if (m_editor.activeTab == kTabEntities)
                               d.SelectEntity(-1);
                           else
                               d.ClearTool();
                       }),
            {QKeySequence(Qt::Key_Escape)});
    viewKey(addCommand(ID_MODEL_DELETE, "Delete the selected model or entity", {}, {},
                       [this, &d] {
                           if (m_editor.activeTab == kTabEntities)
                               d.DeleteEntity(d.selectedEntity());
                           else
                               d.DeleteSelectedModel();
                       }),
            {QKeySequence(Qt::Key_Backspace)});
    viewKey(addCommand(ID_WORLD_TOGGLE, "Show or hide the world", {}, {}, [this] { toggleShowWorld(); }),
            {QKeySequence("W")});
    // Listed commands without an action of their own take no key.
    addCommand(ID_EYE_MODE, "In eye mode", "In eye mode", "Player view", {});
    addCommand(ID_CYCLE_COLOURS, "Cycle grid colors", "Cycle grid colors", {}, {});
    addCommand(ID_CTRL_T, "Ctrl+T", {}, {}, {});

    // The tool's place, height and radius from the keyboard, as the Modifier tab's gestures set them:
    // a cell a step across, eight units a step up or out.
    // Without a tool the Shift keys are the camera's keys, faster (see ViewInput::Key).
    struct ToolKey {
        int id;
        const char* text;
        QKeySequence key;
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
        const ToolKey step = k;
        viewKey(addCommand(step.id, step.text, {}, {},
                           [this, &d, step] {
                               if (m_editor.activeTab != kTabModifier || d.tool().toolKind == ToolNone) {
                                   if (step.camera >= 0 &&
                                       m_view->input().Key(static_cast<CameraKey>(step.camera), true))
                                       m_view->update();
                                   return;
                               }
                               if (step.dx != 0 || step.dy != 0)
                                   d.MoveTool(step.dx * d.grid().cellWidthX(),
                                              step.dy * d.grid().cellWidthY());
                               if (step.dz != 0) d.AddToolHeight(step.dz);
                               if (step.dr != 0) d.AddToolRadius(step.dr);
                           }),
                {step.key});
    }
    // F10 opens the first menu, as in other desktop programs.
    keys(addCommand(ID_MENU_BAR, "Menu bar", {}, {},
                    [this] {
                        if (!menuBar()->actions().isEmpty())
                            menuBar()->setActiveAction(menuBar()->actions().front());
                    }),
         {QKeySequence(Qt::Key_F10)});
    for (auto& [id, action] : m_commands)
        if (!action->shortcuts().isEmpty() && action->shortcutContext() != Qt::WidgetShortcut)
            addAction(action);
}

void MainWindow::createMenus() {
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
    add(view, {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_RENDER_WIRES, ID_RENDER_FLAT, ID_RENDER_TEXTURE,
               ID_RENDER_ALPHAMAP, ID_RENDER_COMPILED, 0, ID_FRAME_NONE, ID_FRAME_QUADS, ID_FRAME_TRIS, 0,
               ID_SHADE_FLAT, ID_SHADE_SMOOTH, 0, ID_CULLING, 0, ID_SHOW_MODELS_ALWAYS});
    add(view, {0, ID_SHOW_AXIS, ID_SHOW_FLAT, ID_SHOW_STEEP, ID_SHOW_EXCLUDED, 0, ID_VIEW_MESSAGES});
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

void MainWindow::createToolBar() {
    m_toolBar = addToolBar("Toolbar");
    m_toolBar->setObjectName("toolbar");
    m_toolBar->setAccessibleName("Toolbar");
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(20, 20));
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
                button->setAccessibleName(action->toolTip().isEmpty() ? action->iconText()
                                                                      : action->toolTip());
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
    m_brushPane = new QLabel(this);
    m_brushPane->setMinimumWidth(130);
    m_brushPane->setAccessibleName("Brushes =");
    statusBar()->addPermanentWidget(m_brushPane);
    showBrushCount();
    statusBar()->showMessage("Ready");
    auto follow = [](QLabel* label) {
        return [label](const QString& text) {
            label->setText(text);
            label->setAccessibleName(text.trimmed());
        };
    };
    connect(m_view, &TerrainView::modStatusChanged, m_modPane, follow(m_modPane));
    connect(m_view, &TerrainView::posStatusChanged, m_posPane, [this, follow](const QString& text) {
        follow(m_posPane)(text);
        // The view's status comes as one: the cell under the pointer with the position.
        follow(m_gridPane)(QString::fromStdString(m_view->input().GridStatus()));
    });
}

void MainWindow::documentChanged(unsigned changes) {
    if (changes & (kChangeState | kChangeSettings)) updateTitle();
    if ((changes & kChangeSettings) && m_recoveryTimer) applyRecoverySetting();
    // A new or opened project starts with the view's switches as they start.
    if (changes & kChangeProject) m_editor.StartProject();
    if ((changes & kChangeState) && !m_document.statusNote().empty())
        statusBar()->showMessage(QString::fromStdString(m_document.TakeStatusNote()), 8000);
    if (changes & kChangeCameraNew) m_view->resetCameraNew();
    if (changes & kChangeCameraFit) m_view->resetCameraFit();
    if (changes & (kChangeGeometry | kChangeColours)) showBrushCount();
    updateCommands();
}

void MainWindow::showBrushCount() {
    const long long brushes = PlainTerrainBrushes(m_document.grid(), false);
    m_brushPane->setText(QString("Brushes = %1").arg(QString::fromStdString(ThousandsText(brushes))));
    // Past the classic compilers' limit the count turns red; the export dialog tells the rest.
    m_brushPane->setStyleSheet(brushes > kClassicBrushLimit ? "color: #c00000;" : "");
    m_brushPane->setToolTip(
        QString(
            "Terrain brushes of the export; classic q3map2 takes %1, later ones %2 (Optimise in the export "
            "options merges flat ground)")
            .arg(QString::fromStdString(ThousandsText(kClassicBrushLimit)),
                 QString::fromStdString(ThousandsText(kLaterBrushLimit))));
}

void MainWindow::updateCommands() {
    const Document& d = m_document;
    auto set = [this](int id, bool enabled, int checked = -1) {
        if (QAction* a = command(id)) {
            a->setEnabled(enabled);
            if (checked >= 0) a->setChecked(checked != 0);
        }
    };
    set(ID_EDIT_UNDO, d.CanUndo());
    set(ID_EDIT_REDO, d.CanRedo());
    set(ID_EDIT_CUT, false);
    set(ID_EDIT_COPY, false);
    set(ID_EDIT_PASTE, false);
    // Both work on a map of the work folder (the last one exported, or one the user picks).
    set(ID_COMPILE, !d.workFolder().empty());
    set(ID_RUN, !d.workFolder().empty());
    const int mode = m_view->renderMode();
    set(ID_RENDER_WIRES, true, mode == TerrainView::Wires);
    set(ID_RENDER_FLAT, true, mode == TerrainView::Flat);
    set(ID_RENDER_TEXTURE, true, mode == TerrainView::Texture);
    set(ID_RENDER_ALPHAMAP, true, mode == TerrainView::Alphamap);
    set(ID_RENDER_COMPILED, true, mode == TerrainView::Compiled);
    const bool frames = mode != TerrainView::Wires;
    const int frame = m_view->frameMode();
    set(ID_FRAME_NONE, frames, frame == TerrainView::NoFrame);
    set(ID_FRAME_QUADS, frames, frame == TerrainView::QuadFrame);
    set(ID_FRAME_TRIS, frames, frame == TerrainView::TrisFrame);
    set(ID_SHADE_FLAT, true, !m_view->smoothShading());
    set(ID_SHADE_SMOOTH, true, m_view->smoothShading());
    set(ID_CULLING, true, m_view->culling());
    set(ID_SHOW_AXIS, true, m_editor.showAxis);
    set(ID_SHOW_FLAT, true, d.grid().showFlat());
    set(ID_SHOW_STEEP, true, d.grid().showSteep());
    set(ID_SHOW_EXCLUDED, true, d.grid().showExcluded());
    set(ID_WORLD_SHOW, !m_editor.showWorld);
    set(ID_WORLD_HIDE, m_editor.showWorld);
    set(ID_VIEW_TOOLBAR, true, m_toolBar && !m_toolBar->isHidden());
    set(ID_VIEW_STATUS_BAR, true, !statusBar()->isHidden());
    set(ID_SHOW_MODELS_ALWAYS, true, m_editor.showModelsAlways);
}

void MainWindow::toggleShowWorld() {
    // Not an edit: the view and the commands follow as for any change of the switches.
    m_editor.showWorld = !m_editor.showWorld;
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
    if (!m_document.isDirty()) return true;
    const QString name = m_document.projectPath().empty()
                             ? QString("Untitled")
                             : QString::fromStdString(m_document.projectPath().string());
    switch (m_prompts.Ask(this, "Save changes to " + name + "?", true)) {
    case Prompts::Answer::Yes:
        return saveProject(false);
    case Prompts::Answer::No:
        return true;
    default:
        return false;
    }
}

void MainWindow::newDocument(bool ask) {
    if (ask) {
        if (m_document.isDirty()) {
            if (!offerToSave()) return;
        } else if (m_prompts.Ask(this, "Start new terrain and loose changes ?", true) !=
                   Prompts::Answer::Yes) {
            return;
        }
    }
    m_document.New();
    m_panel->resetTabs();
    m_view->resetCameraNew();
    updateTitle();
}

bool MainWindow::openProject(const QString& path) {
    // The file is read into new state on another thread and swapped in here.
    std::unique_ptr<DocOpen> built = m_document.BeginOpen(path.toStdString());
    runInBackground(
        "Loading ...",
        [&](const auto& progress) {
            built->Build(progress);
            return built->built;
        },
        true);
    Result r = m_document.ApplyOpen(*built);
    report(r, "Open");
    if (!r) return false;
    m_panel->showTab(m_panel->currentTab());
    m_view->resetCameraFit();
    updateTitle();
    return true;
}

bool MainWindow::saveProject(bool askForName) {
    std::filesystem::path path = m_document.projectPath();
    if (askForName || path.empty()) {
        const QString chosen = m_prompts.SaveFile(this, "Save As", saveAsStart(), kProjectFilter, "mrn");
        if (chosen.isEmpty()) return false;
        path = chosen.toStdString();
    }
    Result r = m_document.Save(path);
    report(r);
    updateTitle();
    return r.ok;
}

QString MainWindow::saveAsStart() const {
    // A saved project: its own file, so the chooser opens in its folder with its name.
    const std::filesystem::path path = m_document.projectPath();
    if (!path.empty()) return QString::fromStdString(path.string());
    // A new one: the Save folder beside the program when there is one, else the work mod's maps folder
    // (a folder that does not exist would be taken for a file name).
    std::error_code ec;
    std::filesystem::path folder = m_document.settings().MakeExePath("Save");
    if (!std::filesystem::is_directory(folder, ec)) {
        folder = std::filesystem::path(m_document.settings().GameBasePath) / "maps";
        if (m_document.settings().GameBasePath.empty() || !std::filesystem::is_directory(folder, ec))
            folder = QDir::homePath().toStdString();
    }
    return QString::fromStdString((folder / "untitled.mrn").string());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_working) {
        event->ignore();
        return;
    }
    bool close = false;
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

Result
MainWindow::runInBackground(const QString& caption,
                            const std::function<Result(const std::function<bool(int64_t, int64_t)>&)>& work,
                            bool cancellable) {
    // A long operation is where a crash costs most: the unsaved work is copied first.
    writeRecoveryCopy();
    std::atomic<int64_t> done{0}, total{0};
    std::atomic<bool> cancel{false};
    auto progress = [&](int64_t d, int64_t t) {
        done = d;
        total = t;
        return !cancel.load();
    };
    QProgressDialog dialog(caption, cancellable ? "Cancel" : QString(), 0, 1000, this);
    dialog.setWindowTitle("Moraine");
    dialog.setAccessibleName(caption);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(300);
    if (!cancellable) dialog.setCancelButton(nullptr);
    connect(&dialog, &QProgressDialog::canceled, this, [&] { cancel = true; });

    m_working = true;
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        const int64_t t = total.load();
        // Counts beyond 32 bits are scaled to the dialog's range.
        if (t > 0) dialog.setValue(static_cast<int>(done.load() * 1000 / t));
    });
    timer.start(50);
    watcher.setFuture(QtConcurrent::run([&] { return work(progress); }));
    if (!watcher.isFinished()) {
        // A cancellable window shows at once, so its Cancel button can be clicked while the (window
        // modal) dialog keeps every other input away from the main window.
        if (cancellable) dialog.show();
        loop.exec(cancellable ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    timer.stop();
    m_working = false;
    dialog.reset();
    Result r = watcher.result();
    m_view->update();
    return r;
}

} // namespace moraine
