// The main window: the command panel above the texture window on the left, the 3D view on the right,
// the menus, the toolbar and the status bar, and every command of the editor.
#pragma once

#include <QMainWindow>
#include <map>

class QAction;
class QLabel;
class QSplitter;

namespace moraine {

class CommandPanel;
class Document;
class Prompts;
class TerrainView;
class TextureWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Document& document, Prompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The command with this id (the command table's numbers), or null.
    QAction* command(int id) const;
    CommandPanel* panel() const { return m_panel; }
    TextureWindow* textureWindow() const { return m_textures; }
    TerrainView* view() const { return m_view; }
    QLabel* statusPane(int i) const;

    // Refreshes every command's enabled and checked state from the document and the view.
    void updateCommands();
    void updateTitle();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createPanes();
    void createCommands();
    void createMenus();
    void createToolBar();
    void createStatusBar();

    Document& m_document;
    Prompts& m_prompts;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
    CommandPanel* m_panel = nullptr;
    TextureWindow* m_textures = nullptr;
    TerrainView* m_view = nullptr;
    std::map<int, QAction*> m_commands;
    QLabel* m_modPane = nullptr;
    QLabel* m_posPane = nullptr;
    QLabel* m_gridPane = nullptr;
    int m_panelWidth = 0;
    int m_listener = 0;
};

} // namespace moraine
