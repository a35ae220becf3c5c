#include "app/MainWindow.h"

#include "app/CommandPanel.h"
#include "app/Prompts.h"
#include "app/TextureWindow.h"
#include "document/Document.h"
#include "view/TerrainView.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>

namespace moraine {

MainWindow::MainWindow(Document& document, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_document(document), m_prompts(prompts) {
    createPanes();
    createStatusBar();
    updateTitle();
    m_listener = m_document.Subscribe([this](const DocNotice&) { updateTitle(); });
}

MainWindow::~MainWindow() {
    m_document.Unsubscribe(m_listener);
}

QAction* MainWindow::command(int id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

QLabel* MainWindow::statusPane(int i) const {
    return i == 1 ? m_modPane : i == 2 ? m_posPane : i == 3 ? m_gridPane : nullptr;
}

void MainWindow::createPanes() {
    m_outer = new QSplitter(Qt::Horizontal, this);
    m_inner = new QSplitter(Qt::Vertical, m_outer);
    m_panel = new CommandPanel(m_document, m_prompts, m_inner);
    m_textures = new TextureWindow(m_document, m_prompts, m_inner);
    m_view = new TerrainView(m_document, m_outer);
    m_outer->addWidget(m_inner);
    m_outer->addWidget(m_view);
    m_outer->setStretchFactor(1, 1);
    setCentralWidget(m_outer);
}

void MainWindow::createCommands() {}
void MainWindow::createMenus() {}
void MainWindow::createToolBar() {}

void MainWindow::createStatusBar() {
    m_modPane = new QLabel("Mod = ", this);
    m_modPane->setMinimumWidth(210);
    m_posPane = new QLabel("Pos = ", this);
    m_posPane->setMinimumWidth(180);
    m_gridPane = new QLabel("Grid =", this);
    m_gridPane->setMinimumWidth(100);
    statusBar()->addPermanentWidget(m_modPane);
    statusBar()->addPermanentWidget(m_posPane);
    statusBar()->addPermanentWidget(m_gridPane);
    statusBar()->showMessage("Ready");
    connect(m_view, &TerrainView::modStatusChanged, m_modPane, &QLabel::setText);
    connect(m_view, &TerrainView::posStatusChanged, m_posPane, &QLabel::setText);
}

void MainWindow::updateCommands() {}

void MainWindow::updateTitle() {
    setWindowTitle(QString::fromStdString(m_document.windowTitle()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

} // namespace moraine
