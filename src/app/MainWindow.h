// The main window: the command panel above the texture window on the left, the 3D view on the right,
// the menus, the toolbar and the status bar, and every command of the editor.
#pragma once

#include "common/Result.h"
#include "view/EditorState.h"

#include <QFuture>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QSplitter;
class QTimer;
class QToolBar;

namespace moraine {

class CommandPanel;
class CommandTable;
class Document;
class Prompts;
class ResultPresenter;
class TerrainView;
class TextureWindow;

// The command ids of the editor, as the command table numbers them.
enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_EXPORT_MAP = 32771,
    ID_EXPORT_HEIGHTMAP = 32790,
    ID_EXPORT_ALPHAMAP = 32825,
    ID_EXPORT_METASHADER = 32827,
    ID_IMPORT_MAP = 32866,
    ID_IMPORT_HEIGHTMAP = 32791,
    ID_IMPORT_ALPHAMAP = 32826,
    ID_APP_EXIT = 57665,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_EDIT_CUT = 57635,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_FLIP_MIRROR = 32840,
    ID_PREFERENCES = 32810,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_RENDER_WIRES = 32799,
    ID_RENDER_FLAT = 32801,
    ID_RENDER_TEXTURE = 32802,
    ID_RENDER_ALPHAMAP = 32822,
    ID_RENDER_COMPILED = 32880,
    ID_FRAME_NONE = 32830,
    ID_FRAME_QUADS = 32823,
    ID_FRAME_TRIS = 32829,
    ID_SHADE_FLAT = 32804,
    ID_SHADE_SMOOTH = 32805,
    ID_CULLING = 32807,
    ID_TEXTURES_ADD = 32792,
    ID_TEXTURES_CLEAR = 32793,
    ID_ZOOM_IN = 32785,
    ID_ZOOM_OUT = 32786,
    ID_ZOOM_ONE = 32787,
    ID_CLEAR_EXCLUDED = 32868,
    ID_WORLD_REMOVE = 32869,
    ID_WORLD_SHOW = 32870,
    ID_WORLD_HIDE = 32871,
    ID_APP_ABOUT = 57664,
    ID_SHOW_AXIS = 32813,
    ID_SHOW_FLAT = 32860,
    ID_SHOW_STEEP = 32865,
    ID_SHOW_EXCLUDED = 32867,
    ID_TOOL_APPLY = 32775,
    ID_TOOL_HIDE = 32776,
    ID_TOOL_NONE = 32777,
    ID_MODEL_DELETE = 32862,
    ID_WORLD_TOGGLE = 32872,
    ID_EYE_MODE = 32820,
    ID_CYCLE_COLOURS = 32779,
    ID_CTRL_T = 32780,
    ID_COMPILE = 32881,
    ID_RUN = 32882,
    ID_SHOW_MODELS_ALWAYS = 32890,
    // The tool from the keyboard, and the menu bar.
    ID_TOOL_LEFT = 32900,
    ID_TOOL_RIGHT = 32901,
    ID_TOOL_FORWARD = 32902,
    ID_TOOL_BACK = 32903,
    ID_TOOL_RAISE = 32904,
    ID_TOOL_LOWER = 32905,
    ID_TOOL_GROW = 32906,
    ID_TOOL_SHRINK = 32907,
    ID_MENU_BAR = 32908,
    ID_VIEW_MESSAGES = 32909,
    // The terrain tools (MainWindowTerrainTools.cpp).
    ID_ERODE = 32910,
    ID_STAMP = 32911,
    ID_IMPORT_HEIGHTMAP16 = 32912,
    ID_SHOW_MERGED = 32960,
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Document& document, Prompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The command with this id, or null.
    QAction* command(int id) const;
    // Every command with its predicates; menus, toolbar and keys hold its actions.
    const CommandTable& commands() const { return *m_commands; }
    CommandPanel* panel() const { return m_panel; }
    TextureWindow* textureWindow() const { return m_textures; }
    TerrainView* view() const { return m_view; }
    // What the windows remember between gestures (active tab, paint radius, view switches).
    EditorState& editorState() { return m_editor; }
    QLabel* statusPane(int i) const;
    // Shows every operation's result (failures, notes and warnings).
    ResultPresenter& presenter() const { return *m_presenter; }
    // "Brushes = N" of the export as it stands (one per triangle not excluded).
    void showBrushCount();

    // Refreshes every command's enabled and checked state from the document and the view.
    void updateCommands();
    void updateTitle();
    void toggleShowWorld();

    // File commands, also used at start-up. Each reports its failure to the user.
    void newDocument(bool ask);
    bool openProject(const QString& path);
    bool saveProject(bool askForName);
    // Where Save As opens: the project's own file, or a new name in a folder that exists.
    QString saveAsStart() const;
    // The save offer of a changed project: false when the user cancelled (or the save failed).
    bool offerToSave();

    // Compiles the modifier library on another thread and swaps it in on this one when done; the
    // Modifier tab says it is loading meanwhile and the outcome goes to the presenter. Returns at once.
    void loadModifierLibrary();

    // Runs work on another thread with a progress window whose bar follows the work's progress; the
    // window keeps repainting meanwhile. work receives a progress callback (false once Cancel was
    // pressed) and must not touch the document: it builds state that this thread swaps in afterwards.
    Result runInBackground(const QString& caption,
                           const std::function<Result(const std::function<bool(int64_t, int64_t)>&)>& work,
                           bool cancellable = false);

    // Recovery copies: one of a changed project every RecoverySeconds (and before long operations),
    // written in the background; finishRecoveryCopy waits for one under way.
    void writeRecoveryCopy();
    void finishRecoveryCopy();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPanes();
    void createCommands();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void documentChanged(unsigned changes);
    void report(const Result& result, const QString& what = {});
    void restorePanelWidth();
    // Gives the command panel this height in the left column, the texture window the rest.
    void fitPanelHeight(int height);

    // Commands with dialogs.
    void exportMap();
    void exportHeightmap();
    void exportAlphamap();
    void importMap();
    void importHeightmap();
    void importAlphamap();
    void flipMirror();
    void preferences();
    void about();
    void compileMap();
    void runMap();
    // The terrain tools (MainWindowTerrainTools.cpp).
    void createTerrainToolCommands();
    void erodeTerrain();
    // Apply with a progress window and Cancel for a tool too slow for the interface thread.
    void applyTool();
    void stampTerrain();
    void scatterModels();
    void importHeightmap16();

    Document& m_document;
    Prompts& m_prompts;
    EditorState m_editor;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
    CommandPanel* m_panel = nullptr;
    TextureWindow* m_textures = nullptr;
    TerrainView* m_view = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::unique_ptr<CommandTable> m_commands;
    QLabel* m_modPane = nullptr;
    QLabel* m_posPane = nullptr;
    QLabel* m_gridPane = nullptr;
    QLabel* m_brushPane = nullptr; // the brushes the export writes, against the classic limit
    int m_panelWidth = 340;
    int m_pendingPanelHeight = -1; // a panel height waiting for the column's first layout
    int m_listener = 0;
    bool m_closing = false;
    QTimer* m_recoveryTimer = nullptr;
    QFuture<Result> m_recoveryJob;
    uint64_t m_recoveredAt = 0;
    void applyRecoverySetting();
    QString m_lastMapPath;
    std::unique_ptr<ResultPresenter> m_presenter;
    bool m_working = false; // background work is running: the window stays open until it ends
};

} // namespace moraine
