// The edit tools: none, Smooth, Base and the scripted modifiers. The tool state is the model side of
// the document's edit-tool fields; whoever owns the document (the editor, moraine-cli) owns one.
#pragma once

#include <cstdint>
#include <string>

namespace moraine {

class CTerrainGrid;
class CUndoStack;
class CModifierMan;

class Random;

enum ToolKind : int { ToolNone = 0, ToolSmooth = 1, ToolBase = 2, ToolFirstModifier = 3 };

struct ToolState {
    int toolKind = ToolNone; // 0 none, 1 Smooth, 2 Base, 3 + i definition i
    int toolMode = 1;        // scripted modifiers: 0 Add, 1 Compare, 2 Replace
    float toolX = 0, toolY = 0;
    float smoothRadius = 0;
    float smoothHeight = 0; // strength, used in 0..255
    float baseNoise = 0;    // 0..1
    int baseKernel = 0;     // 2 x slider + 1
    float baseScale = 1.0f; // 0..2
    float toolDragFactor = 8.0f;
    bool showTool = true;
    bool previewDirty = true;

    // The values after New document.
    void Reset() { *this = ToolState(); }
};

// Chooses the active tool. A scripted kind selects its definition and its default mode; false with
// the message in error when the definition does not exist (nothing is changed then).
bool SelectTool(ToolState& tool, CModifierMan& modifiers, int kind, std::string* error = nullptr);

// New document: the tool fields back to their defaults and definition 0 selected. False (with
// kModSelectError in error) when the library is empty; the tool state is reset either way.
bool ResetTools(ToolState& tool, CModifierMan& modifiers, std::string* error = nullptr);

// Esc on the Modifier tab, or another tab activated: no tool.
void ClearTool(ToolState& tool, CModifierMan& modifiers);

// H key: show or hide the tool's box.
inline void ToggleShowTool(ToolState& tool) {
    tool.showTool = !tool.showTool;
}

// The Base sliders (noise 0..100, smooth 0..10, scale 0..200) turned into the tool's values.
void SetBaseSliders(ToolState& tool, int noise, int smooth, int scale);

// What the Modifier tab shows for a tool kind: its description, and which modes it offers (bits 1, 2,
// 4 for Add, Compare, Replace; none for the built-in tools).
std::string ToolDescription(const CModifierMan& modifiers, int kind);
uint32_t OfferedModes(const CModifierMan& modifiers, int kind);

inline constexpr const char* kSmoothDescription = "Used to smooth an area.\r\n\r\nIncreasing modifier's "
                                                  "height increases the strenght of the smooth filter.";
inline constexpr const char* kBaseDescription =
    "Play with the three sliders to adjust:\r\n\r\nNoise\r\nSmoothness\r\n"
    "Height\r\n\r\n... of the whole terrain.";

// Applies the active tool once to the grid's selected height buffer.
void ApplyTool(ToolState& tool, CModifierMan& modifiers, CTerrainGrid& grid);

// The Apply command: an undo snapshot (always when pushAlways, else only when a tool is active), the
// tool applied to buffer 0, and the preview marked for recomputation.
void ApplyNow(ToolState& tool, CModifierMan& modifiers, CTerrainGrid& grid, CUndoStack& undo,
              bool pushAlways);

// Recomputes the preview: buffer 1 = buffer 0 with the active tool applied once. Buffer 0 is selected
// again on return.
void UpdatePreview(ToolState& tool, CModifierMan& modifiers, CTerrainGrid& grid);

// The pieces of Smooth and Base. radius -1 means the whole grid.
void SmoothHeights(CTerrainGrid& grid, int kernel, float x, float y, float radius);
void AddNoise(CTerrainGrid& grid, Random& random, float amplitude, float x, float y, float radius);
void ScaleHeights(CTerrainGrid& grid, float factor);

// The kernel width Smooth uses for a strength: 0 below 51, then 3, 5, ... up to 11 at 255.
int SmoothKernelForStrength(float strength);

} // namespace moraine
