// Start-up of the editor: settings, the work folder, the libraries, the window, the command line.
#pragma once

class QApplication;

namespace moraine {

int RunEditor(QApplication& app);

} // namespace moraine
