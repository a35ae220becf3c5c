#include "app/Editor.h"

#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "common/Settings.h"
#include "document/Document.h"

#include <QApplication>

namespace moraine {

int RunEditor(QApplication& app) {
    static CSettings theSettings;
    theSettings.SetExeFolder();
    theSettings.Load(theSettings.SettingsPath());
    Document document(theSettings, ExecutableFolder());
    document.LoadModifierLibrary();
    document.LoadModelLibrary();
    document.New();
    WidgetPrompts prompts;
    MainWindow window(document, prompts);
    window.resize(1280, 800);
    window.show();
    const QStringList args = app.arguments();
    if (args.size() > 1) document.Open(args[1].toStdString());
    return app.exec();
}

} // namespace moraine
