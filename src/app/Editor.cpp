#include "app/Editor.h"

#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/ResultPresenter.h"
#include "common/FileIO.h"
#include "common/Settings.h"
#include "common/TextBuffer.h"
#include "document/Document.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

namespace {

// The one settings object of the editor, read by every part of it.
CSettings theSettings;

const char* kNotSet = "Work MOD directory not set, please use the next dialog.";
const char* kQuitFolder =
    "Moraine can't work properly if you don't specify a work MOD folder (ie: baseq3)\r\n\r\n"
    "Moraine now quitting ... bye bye.";
// The base game's textures need no copying into the work folder: the message says so at once.
const char* kFirstRun =
    "Since this seems to be the first time you run Moraine,\r\n\r\nplease browse for a work MOD "
    "directory in the next dialog\r\n\r\n(the textures of its base game are offered as they are: "
    "nothing needs copying)";
const char* kQuitDirectory =
    "Moraine can't work properly if you don't specify a work MOD directory (ie: baseq3)\r\n\r\n"
    "Moraine now quitting ... bye bye.";

// modifiers/ and templates/ beside the executable, else in the installed data folder.
fs::path DataFolder() {
    const fs::path exe = ExecutableFolder();
    std::error_code ec;
    if (fs::is_directory(exe / "modifiers", ec)) return exe;
    const fs::path shared = exe.parent_path() / "share" / "moraine";
    if (fs::is_directory(shared / "modifiers", ec)) return shared;
    return exe;
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Tests of whole sessions of this executable set MORAINE_TEST_SESSION (no user does): "edit" makes one
// edit once the window is up, as a click would; "answer" answers every question Yes, writes each
// question and message to standard error, prints the height of vertex 0 and quits once started.
const char* TestSession() {
    const char* session = std::getenv("MORAINE_TEST_SESSION");
    return session ? session : "";
}

class AnsweringPrompts : public WidgetPrompts {
public:
    void Message(QWidget*, const QString& text, Icon) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    Answer Ask(QWidget*, const QString& text, bool) override {
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
        return Answer::Yes;
    }
};

} // namespace

StartupOutcome RunStartup(CSettings& settings, Prompts& prompts, const PreferencesRunner& runPreferences) {
    const fs::path path = settings.SettingsPath();
    std::string error;
    const bool loaded = settings.Load(path, error);
    if (loaded) {
        std::string saveError;
        if (!settings.Save(path, saveError))
            prompts.Message(nullptr, Text(saveError), Prompts::Icon::Warning);
        if (settings.GameBasePath.empty()) {
            prompts.Message(nullptr, kNotSet, Prompts::Icon::Information);
            runPreferences(false);
            if (settings.GameBasePath.empty()) {
                prompts.Message(nullptr, kQuitFolder, Prompts::Icon::Information);
                return StartupOutcome::Quit;
            }
        }
    } else {
        prompts.Message(nullptr, kFirstRun, Prompts::Icon::Information);
        runPreferences(true);
        if (settings.GameBasePath.empty()) {
            prompts.Message(nullptr, kQuitDirectory, Prompts::Icon::Information);
            return StartupOutcome::Quit;
        }
    }
    settings.TextureFilterExt = LowerAscii(settings.TextureFilterExt);
    return StartupOutcome::Run;
}

int RunEditor(QApplication& app) {
    theSettings.SetExeFolder();
    theSettings.SetDefaults();
    WidgetPrompts widgetPrompts;
    AnsweringPrompts answeringPrompts;
    const bool answering = std::strcmp(TestSession(), "answer") == 0;
    Prompts& prompts = answering ? static_cast<Prompts&>(answeringPrompts) : widgetPrompts;
    QString demoProject;
    auto preferences = [&](bool firstRun) {
        return RunPreferences(theSettings, prompts, nullptr, firstRun, &demoProject);
    };
    if (RunStartup(theSettings, prompts, preferences) == StartupOutcome::Quit) return 0;

    Document document(theSettings, DataFolder());
    document.ApplyUndoDepth();
    document.New();

    MainWindow window(document, prompts);
    window.resize(1280, 860);
    window.show();
    // The modifier library compiles on another thread while the window is up.
    window.loadModifierLibrary();
    // The model library can be large: load it with the window up and a progress window.
    // It is scanned on another thread and swapped in here; a cancel leaves the library empty.
    std::unique_ptr<DocModelLibrary> library = document.BeginModelLibrary();
    window.runInBackground(
        "Loading models ...",
        [&](const auto& progress) {
            library->Build(progress);
            return library->built;
        },
        true);
    window.presenter().Show(document.ApplyModelLibrary(*library), "Loading models");

    QString file = demoProject;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i)
        if (!args[i].startsWith("-")) file = args[i];

    // What a killed session left: its hidden temporaries beside the files it wrote, and its recovery copy.
    for (const std::filesystem::path& folder : {std::filesystem::path(file.toStdString()).parent_path(),
                                                std::filesystem::path(theSettings.GameBasePath),
                                                std::filesystem::path(theSettings.GameBasePath) / "maps",
                                                std::filesystem::path(theSettings.GameBasePath) / "scripts"})
        if (!folder.empty()) RemoveStaleTemporaries(folder);
    std::filesystem::path copy, original;
    if (document.FindRecovery(copy, original)) {
        const QString what = original.empty() ? QString("an untitled project") : Text(original.string());
        if (prompts.Ask(&window,
                        "Moraine did not close normally last time. A recovery copy of " + what +
                            " holds changes that were not saved.\r\n\r\nOpen the recovered project ?",
                        false) == Prompts::Answer::Yes) {
            Result recovered = document.OpenRecovery(copy, original);
            if (recovered)
                file.clear();
            else
                prompts.Message(&window, Text(recovered.Text()), Prompts::Icon::Warning);
        } else {
            document.RemoveRecovery();
        }
    }
    // A file that cannot be opened is reported and the editor starts with a new terrain.
    if (!file.isEmpty() && !window.openProject(file)) document.New();
    if (std::strcmp(TestSession(), "edit") == 0)
        QTimer::singleShot(0, &window, [&document] { document.SetVertexHeight(0, 345); });
    if (answering) {
        std::fprintf(stderr, "vertex 0 height %g\n", double(document.grid().HeightBuffer(0)[0]));
        // Out of the event loop without closing the window, which would ask about saving.
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    }
    const int status = app.exec();
    // A normal close: nothing to recover from.
    window.finishRecoveryCopy();
    document.RemoveRecovery();
    return status;
}

} // namespace moraine
