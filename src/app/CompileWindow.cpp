// Compile and Run: q3map2 on the exported map with its log in a window, and the engine on the result.
#include "app/MainWindow.h"

namespace moraine {

void MainWindow::compileMap() {}
void MainWindow::runMap() {}

} // namespace moraine
