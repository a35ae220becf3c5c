// The texture window over a whole game's textures: every texture folder of the game files (loose and
// in archives, the base game's too) added at once, timed from the call to the last thumbnail listed,
// with the memory it took; then the filter, timed from the keystroke to the repainted grid.
//
//   texturebrowser_bench [WORK_FOLDER]     (default: OpenArena's baseoa as Debian installs it)
//   QT_QPA_PLATFORM=offscreen works; the window is shown at the editor's usual column size.
#include "app/Prompts.h"
#include "app/TextureWindow.h"
#include "common/Settings.h"
#include "document/Document.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CSettings settings;
    settings.SetDefaults();
    settings.GameBasePath = argc > 1 ? argv[1] : "/usr/share/games/openarena/baseoa";
    settings.TextureFilterExt = "jpg;tga;png";
    Document document(settings, {});
    document.New();
    WidgetPrompts prompts;
    TextureWindow window(document, prompts);
    window.resize(385, 500);
    window.show();
    QApplication::processEvents();

    const double before = ResidentMiB();
    QElapsedTimer clock;
    clock.start();
    const std::vector<std::string> folders = document.GameTextureFolders();
    for (const std::string& folder : folders)
        if (Result r = window.loadFolder(folder, false); !r)
            std::printf("%s: %s\n", folder.c_str(), r.message.c_str());
    const double listed = double(clock.elapsed()) / 1000.0;
    while (window.pending() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const double loaded = double(clock.elapsed()) / 1000.0;
    QApplication::processEvents();
    const double after = ResidentMiB();
    std::printf("folders               %zu\n", folders.size());
    std::printf("textures              %d\n", document.textures().Count());
    std::printf("folders listed        %.2f s\n", listed);
    std::printf("all thumbnails shown  %.2f s\n", loaded);
    std::printf("memory added          %.1f MiB (%.1f -> %.1f)\n", after - before, before, after);

    // The filter: each text as typed, from the call to the repainted grid.
    double worst = 0;
    for (const char* text : {"r", "ro", "roc", "rock", "", "g", "gr", "gra", "grass", "", "base_wall", ""}) {
        clock.restart();
        window.setFilter(text);
        window.canvas()->repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        std::printf("filter %-10s     %.2f ms\n", (std::string("\"") + text + "\"").c_str(), ms);
    }
    std::printf("filter worst          %.2f ms\n", worst);
    return 0;
}
