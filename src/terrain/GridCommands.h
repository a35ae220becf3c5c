// The terrain commands of the Grid tab, the Terrain and Textures menus and Entire Flip | Mirror, as
// core functions: each checks its limits, pushes its undo snapshot and changes the grid, and returns
// the refusal text or the document flags the editor must set. Nothing here talks to a user.
#pragma once

#include "common/Vector.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <cstdint>
#include <string>

namespace moraine {

// Recompute flags of the document that a command asks for.
enum GridDirty : unsigned {
    kPreviewDirty = 1u,
    kColoursDirty = 2u,
    kTextureDirty = 4u,
};

struct GridCommandResult {
    bool ok = true;
    std::string message; // the refusal, in the editor's words; empty when ok
    unsigned dirty = 0;  // GridDirty bits to set when ok
    // How the kept terrain moved in its own coordinates; what stands on it (placed models) follows.
    AxisMove moveX, moveY;

    explicit operator bool() const { return ok; }
};

// The alignment combos: which edge of the old terrain stays in place.
enum AlignX : int { kAlignRight = 0, kAlignCenter = 1, kAlignLeft = 2 };
enum AlignY : int { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2 };

constexpr int kMinCells = 2;
constexpr int kMaxCells = 1024;
constexpr int kMinWidth = 64;
constexpr float kMinCellWidth = 1.0f;
constexpr float kMinMaxHeight = 0.0f;

// The limits of Apply divisions alone, so the editor can refuse before it estimates the memory.
GridCommandResult CheckDivisions(int cellsX, int cellsY);

// The memory question of Apply divisions. askUser is set when the new grid needs more than three
// quarters of the physical memory; question is then the text to ask with Yes / No / Cancel.
struct DivisionsMemory {
    uint64_t neededBytes = 0;
    uint64_t physicalBytes = 0; // 0 when unknown: then nothing is asked
    int64_t neededMB = 0;
    int64_t physicalMB = 0;
    bool askUser = false;
    std::string question;
};
DivisionsMemory EstimateDivisionsMemory(int cellsX, int cellsY, uint64_t physicalBytes);
// Total physical memory of this machine in bytes, 0 when it cannot be found.
uint64_t TotalPhysicalMemory();

// The four Apply buttons. Refusals leave the grid and the undo stack untouched; an accepted command
// pushes a snapshot first, even when the values equal the current ones.
GridCommandResult ApplyDivisions(CTerrainGrid& grid, CUndoStack& undo, int cellsX, int cellsY, bool lock,
                                 int alignX, int alignY);
GridCommandResult ApplyWidths(CTerrainGrid& grid, CUndoStack& undo, float widthX, float widthY, bool lock,
                              int alignX, int alignY);
GridCommandResult ApplyCellWidths(CTerrainGrid& grid, CUndoStack& undo, float cellWidthX, float cellWidthY,
                                  bool lock, int alignX, int alignY);
GridCommandResult ApplyMaxHeight(CTerrainGrid& grid, CUndoStack& undo, float maxHeight);

// The origin of the Grid tab (no undo snapshot). Returns the camera move, old origin - new origin, that
// keeps the imported map where it is on the screen while the terrain moves.
CVector3 SetGridOrigin(CTerrainGrid& grid, const CVector3& origin);
// The six step buttons, in the order of their ids.
enum class OriginStep { XMinus, XPlus, YPlus, YMinus, ZPlus, ZMinus };
CVector3 SteppedOrigin(const CVector3& origin, OriginStep button, float step);

// Entire Flip | Mirror with choice 0..7 (north, south, east, west source rotated by 180 degrees, then the
// same four mirrored), optionally doubling the grid first so the current terrain is the source half.
constexpr int kMirrorChoices = 8;
GridCommandResult EntireFlipMirror(CTerrainGrid& grid, CUndoStack& undo, int choice, bool doubleGrid);

// Terrain / Clear excluded tris (pushes a snapshot even when nothing is excluded).
GridCommandResult ClearExcludedTriangles(CTerrainGrid& grid, CUndoStack& undo);

// Texture zoom: In skips -1 upwards (-2 -> 1), Out skips 0 downwards (1 -> -2), 1:1 is 0.
int ZoomInLevel(int zoom);
int ZoomOutLevel(int zoom);
constexpr int kZoomOneToOne = 0;
GridCommandResult TextureZoomIn(CTerrainGrid& grid);
GridCommandResult TextureZoomOut(CTerrainGrid& grid);
GridCommandResult TextureZoomOneToOne(CTerrainGrid& grid);

} // namespace moraine
