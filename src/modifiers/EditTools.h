// The edit tools: none, Smooth, Base and the scripted modifiers. The tool state is the model side of
// the document's edit-tool fields; whoever owns the document (the editor, moraine-cli) owns one.
#pragma once

#include <cstdint>
#include <string>

class CTerrainGrid;
class CUndoStack;
class CModifierMan;

namespace moraine {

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
