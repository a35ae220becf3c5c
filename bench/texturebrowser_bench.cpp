// The texture window over a whole game's textures: every texture folder of the game files (loose and
// in archives, the base game's too) added at once, timed from the call to the last thumbnail listed,
// with the memory it took; then the filter, timed from the keystroke to the repainted grid; then a
// scroll through the whole grid a screen at a time, each screen timed until its thumbnails are shown.
//
//   texturebrowser_bench [WORK_FOLDER]     (default: OpenArena's baseoa as Debian installs it)
//
// Runs itself twice, each in a fresh process so the memory figures do not mix: once with every
// thumbnail kept ("all kept") and once with the window's bounded cache ("bounded"), and prints the two
// side by side. QT_QPA_PLATFORM=offscreen works; the window has the editor's usual column size.
#include "app/Prompts.h"
#include "app/TextureWindow.h"
#include "common/Settings.h"
#include "document/Document.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace moraine;

namespace {

// Resident memory in MiB, from /proc.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// One measured figure, as the parent process reads it back.
void Figure(const char* name, double value, const char* unit) {
    std::printf("figure\t%s\t%.2f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

int Measure(const std::string& folder, bool bounded) {
    CSettings settings;
    settings.SetDefaults();
    settings.GameBasePath = folder;
    settings.TextureFilterExt = "jpg;tga;png";
    Document document(settings, {});
    document.New();
    WidgetPrompts prompts;
    TextureWindow window(document, prompts);
    if (!bounded) window.thumbnails().setBudget(std::numeric_limits<int64_t>::max());
    window.resize(385, 500);
    window.show();
    QApplication::processEvents();

    const double before = ResidentMiB();
    QElapsedTimer clock;
    clock.start();
    const std::vector<std::string> folders = document.GameTextureFolders();
    for (const std::string& f : folders)
        if (Result r = window.loadFolder(f, false); !r)
            std::fprintf(stderr, "%s: %s\n", f.c_str(), r.message.c_str());
    const double listed = double(clock.elapsed()) / 1000.0;
    while (window.pending() > 0 || window.redecoding() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const double loaded = double(clock.elapsed()) / 1000.0;
    QApplication::processEvents();
    const double after = ResidentMiB();
    Figure("texture folders", double(folders.size()), "");
    Figure("textures", document.textures().Count(), "");
    Figure("folders listed", listed, "s");
    Figure("all thumbnails listed", loaded, "s");
    Figure("memory added", after - before, "MiB");
    Figure("thumbnail bytes held", double(window.thumbnails().bytes()) / (1 << 20), "MiB");

    // The filter: each text as typed, from the call to the repainted grid.
    double worst = 0;
    for (const char* text : {"r", "ro", "roc", "rock", "", "g", "gr", "gra", "grass", "", "base_wall", ""}) {
        clock.restart();
        window.setFilter(text);
        window.canvas()->repaint();
        worst = std::max(worst, double(clock.nsecsElapsed()) / 1e6);
    }
    Figure("filter worst", worst, "ms");

    // Down the whole grid a screen at a time: each screen until its thumbnails are all shown.
    QScrollBar* bar = window.scrollArea()->verticalScrollBar();
    double worstScreen = 0, totalScroll = 0;
    int screens = 0;
    for (int at = 0;; at += bar->pageStep()) {
        clock.restart();
        bar->setValue(std::min(at, bar->maximum()));
        window.canvas()->repaint();
        while (window.redecoding() > 0)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        window.canvas()->repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        worstScreen = std::max(worstScreen, ms);
        totalScroll += ms;
        ++screens;
        if (at >= bar->maximum()) break;
    }
    Figure("screens scrolled", screens, "");
    Figure("screen shown, mean", totalScroll / std::max(1, screens), "ms");
    Figure("screen shown, worst", worstScreen, "ms");
    Figure("memory added after scroll", ResidentMiB() - before, "MiB");
    Figure("thumbnail bytes after scroll", double(window.thumbnails().bytes()) / (1 << 20), "MiB");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string folder = "/usr/share/games/openarena/baseoa";
    std::string mode;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mode=", 0) == 0)
            mode = arg.substr(7);
        else
            folder = arg;
    }
    if (!mode.empty()) return Measure(folder, mode == "bounded");

    // The two ways side by side, each in a process of its own.
    const char* modes[] = {"all-kept", "bounded"};
    std::vector<std::string> names;
    std::map<std::string, std::map<std::string, std::string>> table;
    for (const char* m : modes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromStdString(folder), QString("--mode=") + m});
        child.waitForFinished(-1);
        for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
            const QStringList parts = line.split('\t');
            if (parts.size() != 4 || parts[0] != "figure") continue;
            const std::string name = parts[1].toStdString();
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            table[name][m] = (parts[2] + " " + parts[3]).trimmed().toStdString();
        }
    }
    std::printf("%-30s %16s %16s\n", "", modes[0], modes[1]);
    for (const std::string& name : names)
        std::printf("%-30s %16s %16s\n", name.c_str(), table[name][modes[0]].c_str(),
                    table[name][modes[1]].c_str());
    return 0;
}
