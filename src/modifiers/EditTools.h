// The edit tools: none, Smooth, Base and the scripted modifiers. The tool state is the model side of
// the document's edit-tool fields; whoever owns the document (the editor, moraine-cli) owns one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;
class CUndoStack;
class CModifierMan;

class Random;

// Negative kinds are the document's own tools (a stamp image, erosion within a disc): SelectTool refuses
// them, the document chooses them with what they need.
enum ToolKind : int {
    ToolErode = -2,
    ToolStamp = -1,
    ToolNone = 0,
    ToolSmooth = 1,
    ToolBase = 2,
    ToolFirstModifier = 3
};

// A tool's radius, height (Smooth: strength), mode and angle as last used, so that going back to a tool
// finds it as it was left.
struct ToolSettings {
    float radius = 256.0f, height = 256.0f, angle = 0.0f;
    int mode = -1; // -1: the definition's default
};

struct ToolState {
    int toolKind = ToolNone; // 0 none, 1 Smooth, 2 Base, 3 + i definition i
    int toolMode = 1;        // scripted modifiers: 0 Add, 1 Compare, 2 Replace
    float toolX = 0, toolY = 0;
    float smoothRadius = 0;
    float smoothHeight = 0; // strength, used in 0..255
    float baseNoise = 0;    // 0..1
    int baseKernel = 0;     // 2 x slider + 1
    float baseScale = 1.0f; // 0..2
    // Base within the tool's disc instead of the whole terrain, fading to nothing at the rim.
    bool baseInDisc = false;
    float baseRadius = 256.0f;
    float toolDragFactor = 8.0f;
    bool showTool = true;
    bool previewDirty = true;
    // Set by an apply: the preview shows the terrain as it now is (no second application stacked on
    // top) until the tool moves or a setting changes.
    bool previewHeld = false;
    // Edits may go below height 0; the caller then lowers the terrain's base (LiftBelowZero).
    bool digBelowBase = false;
    // Settings of the tools used this session, by tool kind.
    std::map<int, ToolSettings> remembered;

    // The values after New document; the session's remembered settings and the dig switch stay.
    void Reset() {
        auto keep = std::move(remembered);
        const bool dig = digBelowBase;
        *this = ToolState();
        remembered = std::move(keep);
        digBelowBase = dig;
    }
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

// Base's noise, smooth and scale; within the disc of radius around (x, y) when radius >= 0, where the
// change is weighted by the brush's soft falloff so the disc's rim meets the untouched terrain.
void ApplyBase(CTerrainGrid& grid, Random& random, float noise, int kernel, float scale, float x, float y,
               float radius);

// The pieces of Smooth and Base. radius -1 means the whole grid.
void SmoothHeights(CTerrainGrid& grid, int kernel, float x, float y, float radius);
void AddNoise(CTerrainGrid& grid, Random& random, float amplitude, float x, float y, float radius);
void ScaleHeights(CTerrainGrid& grid, float factor);

// When the committed heights (buffer 0) hold values below 0: every height is raised by the depth of the
// lowest one rounded up to a whole unit, and the origin's z lowered by as much, so every point keeps its
// map position. Returns the amount (0 when nothing was below 0).
float LiftBelowZero(CTerrainGrid& grid);

// The freehand brush: one dab changes the heights within its radius, weighted by a soft falloff
// (1 - (d/r)^2)^2. Raise and Lower move by strength units at the centre, Noise by up to strength either
// way; Smooth and Flatten move towards the neighbours' mean or the flatten height by strength percent.
enum BrushKind : int { BrushRaise = 0, BrushLower, BrushSmooth, BrushFlatten, BrushNoise };
inline constexpr const char* kBrushKindNames[] = {"raise", "lower", "smooth", "flatten", "noise"};
inline constexpr int kBrushKindCount = 5;

struct BrushSettings {
    int kind = BrushRaise;
    float radius = 128.0f;
    float strength = 8.0f;
    float flattenHeight = 0.0f; // the height under a stroke's first point
    bool keepBelowZero = false;
};

// One dab on the selected height buffer; returns the first and last rows touched (-1 when none).
void BrushDab(CTerrainGrid& grid, const BrushSettings& brush, float x, float y, Random& random, int& firstRow,
              int& lastRow);
// Dabs along the segment from (x0, y0) to (x1, y1), a quarter radius apart, the start point excluded
// when skipStart (a stroke's segments share their ends).
void BrushSegment(CTerrainGrid& grid, const BrushSettings& brush, float x0, float y0, float x1, float y1,
                  bool skipStart, Random& random, int& firstRow, int& lastRow);

// The kernel width Smooth uses for a strength: 0 below 51, then 3, 5, ... up to 11 at 255.
int SmoothKernelForStrength(float strength);

} // namespace moraine
