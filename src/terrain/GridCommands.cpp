/*
 * Runs the editor's terrain commands on a CTerrainGrid and reports each outcome as a
 * GridCommandResult. The commands that can refuse follow one order: test the input, push an undo
 * snapshot, change the grid, then return dirty flags and axis moves, so a refusal leaves both grid
 * and undo stack alone. Origin and texture zoom changes push no snapshot. Resizing is delegated to
 * the grid's own setters, while mirroring may first double the grid around the old terrain and
 * then runs a fixed sequence of MirrorX and MirrorY steps. The memory estimate is separate:
 * ApplyDivisions never consults it, so a caller that wants the question asked must do so
 * beforehand.
 */
#include "terrain/GridCommands.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace moraine {

namespace {

// The pattern must hold exactly one %lld, because the value is always passed as long long; int
// arguments widen at the call. Text beyond 127 characters is cut off.
std::string Format(const char* pattern, long long value) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

GridCommandResult Refuse(std::string message) {
    GridCommandResult result;
    result.ok = false;
    result.message = std::move(message);
    return result;
}

GridCommandResult Done(unsigned dirty) {
    GridCommandResult result;
    result.dirty = dirty;
    return result;
}

// A width is cut to a whole number of map units; beyond the int range that cut has no value.
bool FitsWidth(float width) {
    // The bound is 2^31, which a float holds exactly, whereas INT_MAX has no float of its own. The
    // largest float below it is 2147483520, so whatever passes the upper bound converts to int.
    // NaN fails the comparison.
    return width < 2147483648.0f;
}

GridCommandResult RefuseWidthTooLarge() {
    return Refuse(Format("Width can't be more than %lld units", INT_MAX));
}

} // namespace

GridCommandResult CheckDivisions(int cellsX, int cellsY) {
    if (cellsX < kMinCells || cellsY < kMinCells) return Refuse("Cells can't be less than 2");
    if (cellsX > kMaxCells || cellsY > kMaxCells)
        return Refuse(Format("Cells can't be more than %lld", kMaxCells));
    return Done(0);
}

DivisionsMemory EstimateDivisionsMemory(int cellsX, int cellsY, uint64_t physicalBytes) {
    // Two heights, an index and a colour per vertex; a face and two triangles per cell; the coordinates
    // of the columns and rows.
    const auto x = static_cast<uint64_t>(cellsX < 0 ? 0 : cellsX);
    const auto y = static_cast<uint64_t>(cellsY < 0 ? 0 : cellsY);
    DivisionsMemory m;
    // The sum is done in 64 bits. For 1024 x 1024 cells it is 25,215,000 + 306,184,192 + 8,200 =
    // 331,407,392 bytes, shown as 316 MB after the division cuts the fraction.
    m.neededBytes = 24 * (x + 1) * (y + 1) + 292 * x * y + 4 * (x + 1) + 4 * (y + 1);
    m.physicalBytes = physicalBytes;
    m.neededMB = static_cast<int64_t>(m.neededBytes / 1048576);
    m.physicalMB = static_cast<int64_t>(physicalBytes / 1048576);
    // An unknown memory size (0) must not ask, since any need would exceed three quarters of
    // nothing. A need of exactly three quarters does not ask either.
    m.askUser =
        physicalBytes != 0 && static_cast<double>(m.neededBytes) > 0.75 * static_cast<double>(physicalBytes);
    if (m.askUser) {
        std::ostringstream text;
        text << "The new grid needs at least " << m.neededMB
             << " MB of ram.\r\n\r\nYour system seems to have " << m.physicalMB
             << " MB of physical ram avilable at moment.\r\n\r\nDo you want to continue ?";
        m.question = text.str();
    }
    return m;
}

uint64_t TotalPhysicalMemory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 on failure, in which case the code falls through to /proc/meminfo. Both
    // factors are widened first because long may have only 32 bits.
    if (pages > 0 && pageSize > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    // Reads the first word of each line and skips the rest. A file that can't be opened, or a
    // MemTotal without a number, puts the stream in a failed state, which ends the loop and gives
    // 0.
    while (meminfo >> key) {
        if (key == "MemTotal:" && meminfo >> kilobytes) return kilobytes * 1024;
        meminfo.ignore(1 << 20, '\n');
    }
    return 0;
}

GridCommandResult ApplyDivisions(CTerrainGrid& grid, CUndoStack& undo, int cellsX, int cellsY, bool lock,
                                 int alignX, int alignY) {
    GridCommandResult check = CheckDivisions(cellsX, cellsY);
    if (!check) return check;
    undo.Push(grid);
    GridCommandResult done = Done(kTextureDirty | kPreviewDirty);
    // The Y call works on the grid the X call has already rebuilt. An axis whose count is
    // unchanged returns at once without a rebuild, so faces and excluded flags survive only when
    // neither count changes.
    done.moveX = grid.SetCellsX(cellsX, lock, alignX);
    done.moveY = grid.SetCellsY(cellsY, lock, alignY);
    return done;
}

GridCommandResult ApplyWidths(CTerrainGrid& grid, CUndoStack& undo, float widthX, float widthY, bool lock,
                              int alignX, int alignY) {
    // Written so that NaN is refused with the rest.
    if (!(widthX >= static_cast<float>(kMinWidth) && widthY >= static_cast<float>(kMinWidth)))
        return Refuse(Format("Width can't be less than %lld units", kMinWidth));
    if (!FitsWidth(widthX) || !FitsWidth(widthY)) return RefuseWidthTooLarge();
    undo.Push(grid);
    GridCommandResult done = Done(kTextureDirty | kPreviewDirty);
    // The cast drops the fraction, so 100.9 becomes 100. It must come after the range check, as
    // converting a float outside the int range is undefined.
    done.moveX = grid.SetWidthX(static_cast<int>(widthX), lock, alignX);
    done.moveY = grid.SetWidthY(static_cast<int>(widthY), lock, alignY);
    return done;
}

GridCommandResult ApplyCellWidths(CTerrainGrid& grid, CUndoStack& undo, float cellWidthX, float cellWidthY,
                                  bool lock, int alignX, int alignY) {
    if (!(cellWidthX >= kMinCellWidth && cellWidthY >= kMinCellWidth))
        return Refuse("CellWidths can't be lesser than 1");
    // The grid stores total widths, so the cell width that results can be smaller than the one
    // asked for: 10 cells of 10.25 make 102.5, cut to 102, which gives cells of 10.2.
    const float widthX = static_cast<float>(grid.cellsX()) * cellWidthX;
    const float widthY = static_cast<float>(grid.cellsY()) * cellWidthY;
    if (!FitsWidth(widthX) || !FitsWidth(widthY)) return RefuseWidthTooLarge();
    undo.Push(grid);
    GridCommandResult done = Done(kTextureDirty | kPreviewDirty);
    done.moveX = grid.SetWidthX(static_cast<int>(widthX), lock, alignX);
    done.moveY = grid.SetWidthY(static_cast<int>(widthY), lock, alignY);
    return done;
}

GridCommandResult ApplyMaxHeight(CTerrainGrid& grid, CUndoStack& undo, float maxHeight) {
    // Negated so that NaN is refused too; 0 itself is accepted.
    if (!(maxHeight >= kMinMaxHeight)) return Refuse("MaxHeight can't be lesser than 0");
    undo.Push(grid);
    grid.ScaleToMaxHeight(maxHeight);
    return Done(kPreviewDirty);
}

CVector3 SetGridOrigin(CTerrainGrid& grid, const CVector3& origin) {
    // Copied before the origin is replaced, as the returned move needs both. Moving x from 0 to 64
    // returns -64.
    const CVector3 old = grid.GetOrigin();
    grid.SetOrigin(origin);
    return old - origin;
}

// Only computes the new origin from a copy; the grid doesn't move until the result is given to
// SetGridOrigin.
CVector3 SteppedOrigin(const CVector3& origin, OriginStep button, float step) {
    CVector3 v = origin;
    switch (button) {
    case OriginStep::XMinus:
        v.x -= step;
        break;
    case OriginStep::XPlus:
        v.x += step;
        break;
    case OriginStep::YPlus:
        v.y += step;
        break;
    case OriginStep::YMinus:
        v.y -= step;
        break;
    case OriginStep::ZPlus:
        v.z += step;
        break;
    case OriginStep::ZMinus:
        v.z -= step;
        break;
    }
    return v;
}

namespace {

// The current terrain becomes the source half of a grid twice as large in the mirror's direction; the
// other half starts flat with index 0, and faces and excluded flags start from their defaults. The grid
// is rebuilt in place (what copying back a filled temporary grid would give, without the second grid).
GridCommandResult DoubleForMirror(CTerrainGrid& grid, int choice) {
    const bool alongY = choice == 0 || choice == 1 || choice == 4 || choice == 5;
    const bool upperHalf = choice == 0 || choice == 4 || choice == 2 || choice == 6; // north or east
    const int oldVertsX = grid.vertsX(), oldVertsY = grid.vertsY();
    // Heights and indices are copied out before Create rebuilds the grid, and the shifts below
    // also need the old cell counts.
    const std::vector<float> heights(grid.HeightBuffer(grid.SelectedHeightBuffer()),
                                     grid.HeightBuffer(grid.SelectedHeightBuffer()) + grid.vertexCount());
    std::vector<int32_t> alpha(static_cast<size_t>(grid.vertexCount()));
    for (int i = 0; i < grid.vertexCount(); ++i)
        alpha[static_cast<size_t>(i)] = grid.GetAlphaIndex(i);
    // With 4 old cells the 5 vertex rows go to rows 4..8 of 9 for the upper half, or stay at 0..4
    // for the lower. Row 4 is the seam both halves share.
    const int shiftCol = !alongY && upperHalf ? grid.cellsX() : 0;
    const int shiftRow = alongY && upperHalf ? grid.cellsY() : 0;

    // Cells and width double together, so each cell keeps its size.
    if (alongY)
        grid.Create(grid.cellsX(), 2 * grid.cellsY(), grid.widthX(), 2.0f * grid.widthY());
    else
        grid.Create(2 * grid.cellsX(), grid.cellsY(), 2.0f * grid.widthX(), grid.widthY());
    float* target = grid.HeightBuffer(0);
    for (int row = 0; row < oldVertsY; ++row) {
        for (int col = 0; col < oldVertsX; ++col) {
            const size_t from =
                static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(oldVertsX);
            const int to = grid.VertexIndex(col + shiftCol, row + shiftRow);
            target[to] = heights[from];
            grid.SetAlphaIndex(to, alpha[from]);
        }
    }
    // The old terrain, centred before, now fills the north (east) or south (west) half.
    GridCommandResult moved;
    AxisMove& move = alongY ? moved.moveY : moved.moveX;
    // The width is already the doubled one here: an old width of 1000 reads as 2000, and the
    // centre moves by 500.
    move.shift = (upperHalf ? 0.25 : -0.25) * (alongY ? grid.widthY() : grid.widthX());
    return moved;
}

// One step of a sequence: MirrorX or MirrorY with swap and whole.
struct MirrorStep {
    bool alongX;
    // Without swap the higher rows or columns overwrite the lower ones; with it the two halves
    // trade places.
    bool swap;
    // When false, only the lower half of the other direction is touched.
    bool whole;
};

// The choice indexes the table directly, so it must already be within 0..7; EntireFlipMirror
// checks that.
void RunMirrorSequence(CTerrainGrid& grid, int choice) {
    // The suffix letters are swap and whole: X_tf is MirrorX(true, false).
    constexpr MirrorStep X_ft{true, false, true}, X_tt{true, true, true}, X_tf{true, true, false};
    constexpr MirrorStep Y_ft{false, false, true}, Y_tt{false, true, true}, Y_tf{false, true, false};
    // The south and west sources flip the whole terrain, work as for north or east, and flip back; the
    // rotated variants then swap the halves of the new half only.
    static const std::vector<MirrorStep> kSequences[kMirrorChoices] = {
        {Y_ft, X_tf}, {Y_tt, Y_ft, X_tf, Y_tt}, {X_ft, Y_tf}, {X_tt, X_ft, Y_tf, X_tt},
        {Y_ft},       {Y_tt, Y_ft, Y_tt},       {X_ft},       {X_tt, X_ft, X_tt},
    };
    // For choice 0, Y_ft copies the north half mirrored onto the south, then X_tf swaps east and
    // west in the southern rows, which turns the mirror image into a rotation by 180 degrees.
    for (const MirrorStep& step : kSequences[choice]) {
        if (step.alongX)
            grid.MirrorX(step.swap, step.whole);
        else
            grid.MirrorY(step.swap, step.whole);
    }
}

} // namespace

GridCommandResult EntireFlipMirror(CTerrainGrid& grid, CUndoStack& undo, int choice, bool doubleGrid) {
    if (choice < 0 || choice >= kMirrorChoices)
        return Refuse(Format("Flip | Mirror choice must be 0..%lld", kMirrorChoices - 1));
    if (doubleGrid) {
        // A doubled grid beyond the largest size could be saved but never opened again.
        const bool alongY = choice == 0 || choice == 1 || choice == 4 || choice == 5;
        // Tested before the snapshot is pushed. 512 cells double to 1024 and pass; 513 are
        // refused.
        const int doubled = 2 * (alongY ? grid.cellsY() : grid.cellsX());
        if (doubled > kMaxCells)
            return Refuse("Doubling would give " + std::to_string(alongY ? grid.cellsX() : doubled) + " x " +
                          std::to_string(alongY ? doubled : grid.cellsY()) +
                          " cells; a terrain has at most " + std::to_string(kMaxCells) +
                          " cells per direction");
    }
    undo.Push(grid);
    GridCommandResult done = Done(kPreviewDirty);
    if (doubleGrid) {
        // Must precede the sequence, which overwrites the half opposite the source. Doubling puts
        // the old terrain in the source half, so none of it is lost.
        const GridCommandResult doubled = DoubleForMirror(grid, choice);
        done.moveX = doubled.moveX;
        done.moveY = doubled.moveY;
        done.dirty |= kTextureDirty;
    }
    RunMirrorSequence(grid, choice);
    return done;
}

GridCommandResult ClearExcludedTriangles(CTerrainGrid& grid, CUndoStack& undo) {
    undo.Push(grid);
    for (int t = 0; t < grid.triangleCount(); ++t)
        grid.SetExcluded(t, false);
    return Done(kColoursDirty);
}

int ZoomInLevel(int zoom) {
    // Stops at the end of the int range, where adding 1 would overflow.
    if (zoom == INT_MAX) return zoom;
    int next = zoom + 1;
    // Only a step landing on -1 jumps: -3 gives -2, -2 gives 1, and 0 gives 1.
    return next == -1 ? 1 : next;
}

int ZoomOutLevel(int zoom) {
    if (zoom == INT_MIN) return zoom;
    int next = zoom - 1;
    // Only a step landing on 0 jumps: 2 gives 1, 1 gives -2, and -2 gives -3.
    return next == 0 ? -2 : next;
}

GridCommandResult TextureZoomIn(CTerrainGrid& grid) {
    grid.SetTextureZoom(ZoomInLevel(grid.GetTextureZoom()));
    return Done(kTextureDirty | kPreviewDirty);
}

GridCommandResult TextureZoomOut(CTerrainGrid& grid) {
    grid.SetTextureZoom(ZoomOutLevel(grid.GetTextureZoom()));
    return Done(kTextureDirty | kPreviewDirty);
}

GridCommandResult TextureZoomOneToOne(CTerrainGrid& grid) {
    grid.SetTextureZoom(kZoomOneToOne);
    return Done(kTextureDirty | kPreviewDirty);
}

} // namespace moraine
