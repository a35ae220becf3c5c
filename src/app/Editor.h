// Start-up of the editor: settings, the work folder, the libraries, the window, the command line.
#pragma once

#include <functional>

class QApplication;
class QString;
class QWidget;

namespace moraine {

class CSettings;

class Prompts;

enum class StartupOutcome { Run, Quit };

// Runs the Preferences dialog (firstRun: the first start, which may also offer a demo work folder);
// true when the user confirmed it.
using PreferencesRunner = std::function<bool(bool firstRun)>;

// Reads the settings (saving them back at once), makes sure a work folder is set through the
// Preferences dialog, or says goodbye; then lower-cases the texture filter.
StartupOutcome RunStartup(CSettings& settings, Prompts& prompts, const PreferencesRunner& runPreferences);

// Edit / Preferences: the dialog over the settings; true on OK (the settings file is then written).
// On the first run the dialog may make a demo work folder: demoProject then names its project.
bool RunPreferences(CSettings& settings, Prompts& prompts, QWidget* parent, bool firstRun,
                    QString* demoProject = nullptr);

int RunEditor(QApplication& app);

} // namespace moraine
