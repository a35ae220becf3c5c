// The commands of the main window that open a dialog first.
#include "app/MainWindow.h"

#include "app/Editor.h"
#include "app/Prompts.h"
#include "document/Document.h"

namespace moraine {

void MainWindow::exportMap() {}
void MainWindow::exportHeightmap() {}
void MainWindow::exportAlphamap() {}
void MainWindow::importMap() {}
void MainWindow::importHeightmap() {}
void MainWindow::importAlphamap() {}
void MainWindow::flipMirror() {}
void MainWindow::preferences() {}
void MainWindow::about() {}

} // namespace moraine

namespace moraine {
bool RunPreferences(CSettings&, Prompts&, QWidget*, bool, QString*) {
    return false;
}
} // namespace moraine
