// What the editor's windows remember between gestures and never save with the project: the active tab,
// the paint radius, the view's switches, the brush's ring, the paint rules in use and the class
// Ctrl+double-click places. The main window owns it; the panel and the view read and set it. Edits that
// depend on a value get it as an argument.
#pragma once

#include "alphamap/AlphaRules.h"
#include "document/Document.h"

#include <string>
#include <vector>

namespace moraine {

// The tabs of the command panel; gestures in the view depend on the active one.
enum PanelTab : int { kTabGrid = 0, kTabModifier = 1, kTabAlphamap = 2, kTabModels = 3, kTabEntities = 4 };

struct EditorState {
    int activeTab = kTabGrid;
    // The Alphamap tab's paint radius in vertices.
    int paintRadius = 0;
    bool showAxis = true;
    bool showWorld = true;
    // Models drawn on every tab, not only on the Models tab.
    bool showModelsAlways = true;
    // The freehand brush of the Modifier tab; while active, Ctrl + Shift + left drag paints with it.
    bool brushActive = false;
    // Where the brush's ring is drawn: the terrain point under the pointer.
    float brushRingX = 0, brushRingY = 0;
    // The Alphamap tab's paint rules; while paintByRules, Ctrl + Shift + left paints with them within
    // the paint radius instead of the selected index.
    std::vector<PaintRule> paintRules;
    bool paintByRules = false;
    // The class Ctrl+double-click places in the Entities tab.
    std::string entityClassChoice = "info_player_deathmatch";

    // A new or opened project starts with the axis and the world shown and no paint radius.
    void StartProject() {
        paintRadius = 0;
        showAxis = true;
        showWorld = true;
    }
};

// "%s - [%s\] - Moraine" with the project path and the work mod folder.
inline std::string WindowTitle(const Document& document) {
    // Windows paths of folders end in a backslash here; elsewhere the folder is shown as it is.
#ifdef _WIN32
    return document.projectPath().string() + " - [" + document.settings().GameBasePath + "\\] - Moraine";
#else
    return document.projectPath().string() + " - [" + document.settings().GameBasePath + "] - Moraine";
#endif
}

} // namespace moraine
