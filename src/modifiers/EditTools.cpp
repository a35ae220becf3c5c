// Smooth, Base and scripted modifiers applied to the terrain, the preview and the Apply command.
#include "modifiers/EditTools.h"

#include "common/Vector.h"
#include "modifiers/ModifierMan.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace moraine {

namespace {

// The float nearest to 1/32767: turns a generator value into 0..1.
constexpr float kRandScale = 3.0518509e-05f;
// The float nearest to 1/51: strength to kernel half-width.
constexpr float kStrengthToKernel = 0.019607844f;

// Both ends are inclusive, so the default, with c1 and r1 at -1, is an empty range.
struct VertexRect {
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
};

// Every vertex (radius < 0), or the vertices GetVertexRange gives for the square around (x, y).
VertexRect RangeFor(const CTerrainGrid& grid, float x, float y, float radius) {
    // Columns come first here, while GetVertexRange fills the row bounds first. The range covers a
    // square, so callers must still test the distance to keep to the disc.
    VertexRect rect{0, grid.vertsX() - 1, 0, grid.vertsY() - 1};
    if (radius >= 0)
        grid.GetVertexRange(CVector2(x - radius, y - radius), CVector2(x + radius, y + radius), rect.r0,
                            rect.r1, rect.c0, rect.c1);
    return rect;
}

float Distance(float ax, float ay, float bx, float by) {
    const float dx = ax - bx, dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

// Source index of a block column: below 0 clamps to 0, beyond the last column reflects.
inline int BlockColumn(int c, int cellsX) {
    // With cellsX 8, the index of the last column, column 9 reads column 7 and column 10 reads
    // column 6.
    return c < 0 ? 0 : (c > cellsX ? 2 * cellsX - c : c);
}
// Unlike columns, rows clamp at both ends, so the last row is repeated instead of mirrored.
inline int BlockRow(int r, int lastRow) {
    return r < 0 ? 0 : (r > lastRow ? lastRow : r);
}

// The c x c block sums by running sums, first along rows, then down columns, in double precision.
void SmoothSeparable(const CTerrainGrid& grid, const std::vector<float>& snap, float* heights, int c,
                     const VertexRect& rect, float x, float y, float radius) {
    const int h = c / 2, vx = grid.vertsX(), cellsX = grid.cellsX(), lastRow = grid.vertsY() - 1;
    // The rows that any block of rect can reach, cut to the grid; rowSums holds just these, its
    // first row being ra.
    const int ra = std::max(0, rect.r0 - h), rb = std::min(lastRow, rect.r1 + h);
    const int width = rect.c1 - rect.c0 + 1;
    std::vector<double> rowSums(static_cast<size_t>(rb - ra + 1) * static_cast<size_t>(width));
    for (int r = ra; r <= rb; ++r) {
        const float* s = snap.data() + static_cast<size_t>(r) * static_cast<size_t>(vx);
        double* out = rowSums.data() + static_cast<size_t>(r - ra) * static_cast<size_t>(width);
        double sum = 0;
        for (int k = -h; k <= h; ++k)
            sum += s[BlockColumn(rect.c0 + k, cellsX)];
        for (int col = rect.c0; col <= rect.c1; ++col) {
            out[col - rect.c0] = sum;
            // Slides the window one column: with h = 2, column col + 3 enters and col - 2 leaves.
            // Both go through BlockColumn, so the edge rules match those of the first window.
            if (col < rect.c1) sum += s[BlockColumn(col + h + 1, cellsX)] - s[BlockColumn(col - h, cellsX)];
        }
    }
    auto rowOf = [&](int r) {
        // The clamp comes before subtracting ra; ra and rb were clamped in the same way, so the
        // row lies inside rowSums.
        return rowSums.data() + static_cast<size_t>(BlockRow(r, lastRow) - ra) * width;
    };
    std::vector<double> sums(static_cast<size_t>(width), 0.0);
    // Starts the column totals with the full block around the first row; the main loop then only
    // adds and removes one row at a time.
    for (int k = -h; k <= h; ++k) {
        const double* add = rowOf(rect.r0 + k);
        for (int i = 0; i < width; ++i)
            sums[static_cast<size_t>(i)] += add[i];
    }
    const double area = static_cast<double>(c) * c;
    for (int row = rect.r0; row <= rect.r1; ++row) {
        float* out = heights + static_cast<size_t>(row) * static_cast<size_t>(vx);
        const float py = grid.GetRowY(row);
        for (int col = rect.c0; col <= rect.c1; ++col) {
            // Only the write is skipped outside the disc. The running sums still have to move on
            // for every column, or later rows would be wrong.
            if (radius >= 0 && !(Distance(grid.GetColumnX(col), py, x, y) < radius)) continue;
            out[col] = static_cast<float>(sums[static_cast<size_t>(col - rect.c0)] / area);
        }
        // Stops before the next slide, which could ask for a row beyond rb that was never summed.
        if (row == rect.r1) break;
        const double* add = rowOf(row + h + 1);
        const double* sub = rowOf(row - h);
        for (int i = 0; i < width; ++i)
            sums[static_cast<size_t>(i)] += add[i] - sub[i];
    }
}

// The same by direct summation; used when a height is not finite, where running sums would spread
// an infinity or a NaN beyond its own block.
void SmoothDirect(const CTerrainGrid& grid, const std::vector<float>& snap, float* heights, int c,
                  const VertexRect& rect, float x, float y, float radius) {
    // Costs c x c reads for each vertex, where the running sums need a constant number of steps
    // whatever the kernel.
    const int h = c / 2, vx = grid.vertsX(), cellsX = grid.cellsX(), lastRow = grid.vertsY() - 1;
    const float area = static_cast<float>(c * c);
    for (int row = rect.r0; row <= rect.r1; ++row) {
        for (int col = rect.c0; col <= rect.c1; ++col) {
            if (radius >= 0 && !(Distance(grid.GetColumnX(col), grid.GetRowY(row), x, y) < radius)) continue;
            float sum = 0;
            for (int r = row - h; r <= row + h; ++r)
                for (int k = col - h; k <= col + h; ++k)
                    sum += snap[static_cast<size_t>(BlockRow(r, lastRow) * vx + BlockColumn(k, cellsX))];
            heights[static_cast<size_t>(row * vx + col)] = sum / area;
        }
    }
}

} // namespace

// Every 51 of strength widens the kernel by one vertex on each side: 64 gives floor(1.25) = 1 and
// a width of 3, 255 gives 11. Below 51 the result is 0, meaning no smoothing. The negated test
// also turns NaN into 0.
int SmoothKernelForStrength(float strength) {
    if (!(strength >= 0.0f)) return 0;
    strength = std::min(strength, 255.0f); // the strength is used in 0..255
    const int k = static_cast<int>(std::floor(strength * kStrengthToKernel));
    return k > 0 ? 2 * k + 1 : 0;
}

void SmoothHeights(CTerrainGrid& grid, int c, float x, float y, float radius) {
    // A kernel wider than the grid shrinks to the largest odd width that fits. (The tool's strength is
    // left as the user set it: the kernel is recomputed from it at every application.)
    const int t = std::min(grid.vertsX(), grid.vertsY());
    if (c > t) c = (t - 1) % 2 == 1 ? t - 1 : t - 2;
    // A width of 1 would average each vertex with itself alone, and an even width has no centre
    // vertex. The base tool's smooth slider at 0 arrives here as 1.
    if (c <= 1 || c % 2 == 0) return;
    const VertexRect rect = RangeFor(grid, x, y, radius);
    if (rect.c1 < rect.c0 || rect.r1 < rect.r0) return;
    float* heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    // The blocks are read from this copy because results are written into heights as the smoothing
    // goes; reading those back would make it depend on the visiting order.
    std::vector<float> snap(heights, heights + grid.vertexCount());
    const bool finite = std::all_of(snap.begin(), snap.end(), [](float v) { return std::isfinite(v); });
    if (finite)
        SmoothSeparable(grid, snap, heights, c, rect, x, y, radius);
    else
        SmoothDirect(grid, snap, heights, c, rect, x, y, radius);
}

// a is the full width of the noise: with a = 256 a vertex moves by -128 to +128. Reseeding from
// the position gives the same noise each time the same spot is used, so a preview and the real
// application agree.
void AddNoise(CTerrainGrid& grid, Random& random, float a, float x, float y, float radius) {
    random.Seed(static_cast<uint32_t>(SeedForPosition(x, y)));
    const VertexRect rect = RangeFor(grid, x, y, radius);
    float* heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    const int vx = grid.vertsX();
    for (int row = rect.r0; row <= rect.r1; ++row) {
        for (int col = rect.c0; col <= rect.c1; ++col) {
            float& z = heights[static_cast<size_t>(row * vx + col)];
            // Drawn before the distance test, so every vertex of the range uses up one value,
            // inside the disc or not.
            const float r = static_cast<float>(random.Next()) * kRandScale;
            if (radius < 0) {
                z = z + a * (r - 0.5f);
            } else {
                const float d = Distance(grid.GetColumnX(col), grid.GetRowY(row), x, y);
                if (!(d < radius)) continue;
                // Fades linearly from the centre to the rim: at radius 100 and distance 25 the
                // noise has 0.75 of its strength.
                z = z + a * (r - 0.5f) * (radius - d) * (1.0f / radius);
            }
            // Flattens low and negative results to 0, so the vertices noise touches never end up
            // below the base.
            if (z < 0.4f) z = 0;
        }
    }
}

void ScaleHeights(CTerrainGrid& grid, float factor) {
    float* heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    for (int i = 0; i < grid.vertexCount(); ++i)
        heights[i] *= factor;
}

namespace {

// The weight is (1 - (d/r)^2)^2: 1 at the centre, 0.5625 at half the radius, 0 at the rim. Its
// slope is also 0 there, so a dab leaves no crease. The first test catches NaN and a radius of 0
// before the division.
float Falloff(float d, float radius) {
    if (!(d < radius)) return 0;
    const float t = d / radius;
    const float u = 1.0f - t * t;
    return u * u;
}

} // namespace

// Noise, smoothing and scaling run in that order, so the smoothing softens the noise and the scale
// applies to the result. A negative radius means the whole terrain; otherwise all three still run
// everywhere and the disc is blended in afterwards.
void ApplyBase(CTerrainGrid& grid, Random& random, float noise, int kernel, float scale, float x, float y,
               float radius) {
    if (grid.vertexCount() == 0) return;
    if (radius >= 0 && !(std::isfinite(x) && std::isfinite(y) && std::isfinite(radius))) return;
    float* heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    // The old heights are needed only for the blend, so the copy is made only for a disc.
    std::vector<float> before;
    if (radius >= 0) before.assign(heights, heights + grid.vertexCount());
    // Noise of amplitude 0 changes no height, so it is skipped (it would only zero heights below 0.4).
    if (noise != 0.0f) AddNoise(grid, random, noise * 256.0f, x, y, -1.0f);
    SmoothHeights(grid, kernel, x, y, -1.0f);
    if (scale != 1.0f) ScaleHeights(grid, scale);
    if (radius < 0) return;
    // The whole-terrain result blended into the disc: outside it every height is as it was.
    const int vx = grid.vertsX();
    for (int row = 0; row < grid.vertsY(); ++row) {
        const float py = grid.GetRowY(row);
        for (int col = 0; col < vx; ++col) {
            const size_t i = static_cast<size_t>(row) * static_cast<size_t>(vx) + static_cast<size_t>(col);
            const float w = Falloff(Distance(grid.GetColumnX(col), py, x, y), radius);
            // A weight of 0 puts the old height back, since the steps above changed vertices
            // outside the disc too. Going from 100 to 140 with weight 0.5625 gives 122.5.
            heights[i] = w > 0 ? before[i] + w * (heights[i] - before[i]) : before[i];
        }
    }
}

namespace {

// The active tool's settings into the session's memory.
void RememberTool(ToolState& tool, const CModifierMan& modifiers) {
    // Of the base tool only the radius is kept here; its slider values stay in the tool state.
    if (tool.toolKind == ToolSmooth) {
        ToolSettings& s = tool.remembered[ToolSmooth];
        s.radius = tool.smoothRadius;
        s.height = tool.smoothHeight;
    } else if (tool.toolKind == ToolBase) {
        tool.remembered[ToolBase].radius = tool.baseRadius;
    } else if (tool.toolKind >= ToolFirstModifier) {
        ToolSettings& s = tool.remembered[tool.toolKind];
        s.radius = modifiers.radius;
        s.height = modifiers.height;
        s.angle = modifiers.angle;
        s.mode = tool.toolMode;
    }
}

} // namespace

bool SelectTool(ToolState& tool, CModifierMan& modifiers, int kind, std::string* error) {
    // Checked before anything changes, so a refused selection leaves the current tool and its
    // settings as they were.
    if (kind < 0 ||
        (kind >= ToolFirstModifier && kind - ToolFirstModifier >= modifiers.GetDefinitionCount())) {
        if (error) *error = kModSelectError;
        return false;
    }
    // Must come before toolKind changes, as it stores the settings under the old kind. It also
    // comes before the lookup, so choosing the active tool again finds the values just stored and
    // keeps them.
    RememberTool(tool, modifiers);
    const auto known = tool.remembered.find(kind);
    const ToolSettings* last = known == tool.remembered.end() ? nullptr : &known->second;
    tool.toolDragFactor = 8.0f;
    tool.toolKind = kind;
    if (kind == ToolSmooth) {
        tool.smoothRadius = last ? last->radius : 256.0f;
        tool.smoothHeight = last ? last->height : 64.0f;
    } else if (kind == ToolBase) {
        tool.baseRadius = last ? last->radius : 256.0f;
    } else if (kind >= ToolFirstModifier) {
        modifiers.SetHeight(last ? last->height : 256.0f);
        modifiers.SetRadius(last ? last->radius : 256.0f);
        modifiers.angle = last ? last->angle : 0.0f;
        modifiers.SelectDefinition(kind - ToolFirstModifier);
        const uint32_t flags = modifiers.GetSelectedFlags();
        static const uint32_t kModeFlag[] = {fl_modeAdd, fl_modeCompare, fl_modeForce};
        // A remembered mode is used again only when the definition offers it. Otherwise the first
        // one offered is taken, in the order add, compare, replace; with none of the three flags
        // toolMode stays as it was.
        if (last && last->mode >= 0 && last->mode <= 2 && (flags & kModeFlag[last->mode]))
            tool.toolMode = last->mode;
        else if (flags & fl_modeAdd)
            tool.toolMode = ModeAdd;
        else if (flags & fl_modeCompare)
            tool.toolMode = ModeCompare;
        else if (flags & fl_modeForce)
            tool.toolMode = ModeReplace;
    }
    tool.previewDirty = true;
    // Releases a held preview, which would otherwise make UpdatePreview show the terrain without
    // the new tool.
    tool.previewHeld = false;
    return true;
}

// The tool state is reset even when the result is false, which only tells that the first
// definition could not be selected.
bool ResetTools(ToolState& tool, CModifierMan& modifiers, std::string* error) {
    tool.Reset();
    if (modifiers.SelectDefinition(0)) return true;
    if (error) *error = kModSelectError;
    return false;
}

void ClearTool(ToolState& tool, CModifierMan& modifiers) {
    SelectTool(tool, modifiers, ToolNone);
    tool.previewDirty = true;
}

// Turns slider positions into the values ApplyBase takes: noise 25 becomes 0.25, which ApplyBase
// multiplies by 256 to get 64 units; smooth 3 becomes a kernel of 7; scale 100 becomes 1, which
// skips the scaling. Values out of range are clamped.
void SetBaseSliders(ToolState& tool, int noise, int smooth, int scale) {
    tool.baseNoise = static_cast<float>(std::clamp(noise, 0, 100)) * 0.01f;
    tool.baseKernel = 2 * std::clamp(smooth, 0, 10) + 1;
    tool.baseScale = static_cast<float>(std::clamp(scale, 0, 200)) * 0.01f;
    tool.previewDirty = true;
}

std::string ToolDescription(const CModifierMan& modifiers, int kind) {
    if (kind == ToolSmooth) return kSmoothDescription;
    if (kind == ToolBase) return kBaseDescription;
    const int index = kind - ToolFirstModifier;
    if (index >= 0 && index < modifiers.GetDefinitionCount())
        return modifiers.GetDefinition(index).description;
    return {};
}

// Returns a combination of the three mode flags, or 0 for a kind that is not a listed modifier.
uint32_t OfferedModes(const CModifierMan& modifiers, int kind) {
    const int index = kind - ToolFirstModifier;
    if (index < 0 || index >= modifiers.GetDefinitionCount()) return 0;
    return modifiers.GetDefinition(index).flags & (fl_modeAdd | fl_modeCompare | fl_modeForce);
}

// Works on whichever height buffer is selected, which lets ApplyNow and UpdatePreview share it.
// Corrected settings are written back into the tool or the modifiers, so they last beyond this
// call.
void ApplyTool(ToolState& tool, CModifierMan& modifiers, CTerrainGrid& grid) {
    if (grid.vertexCount() == 0) return;
    if (tool.toolKind == ToolSmooth) {
        const float m = std::min(grid.cellWidthX(), grid.cellWidthY());
        // A disc smaller than a cell could fall between the vertices and change nothing, so the
        // radius is at least the shorter cell side.
        if (m > tool.smoothRadius) tool.smoothRadius = m;
        // clamp passes NaN through because its comparisons are all false; the next line catches
        // it.
        tool.smoothHeight = std::clamp(tool.smoothHeight, 0.0f, 255.0f);
        if (!(tool.smoothHeight >= 0.0f)) tool.smoothHeight = 0.0f; // NaN
        SmoothHeights(grid, SmoothKernelForStrength(tool.smoothHeight), tool.toolX, tool.toolY,
                      tool.smoothRadius);
    } else if (tool.toolKind == ToolBase) {
        // A negative radius is caught here as well: ApplyBase would take it to mean the whole
        // terrain. A radius of 0 leaves every height as it was.
        if (tool.baseInDisc && !(tool.baseRadius >= 0.0f)) tool.baseRadius = 0.0f; // NaN
        ApplyBase(grid, modifiers.GetRandom(), tool.baseNoise, tool.baseKernel, tool.baseScale, tool.toolX,
                  tool.toolY, tool.baseInDisc ? tool.baseRadius : -1.0f);
    } else if (tool.toolKind >= ToolFirstModifier) {
        if (modifiers.selected < 0) return;
        if (modifiers.radius < 4.0f) modifiers.radius = 4.0f;
        if ((modifiers.GetSelectedFlags() & fl_positiveHeight) && modifiers.height < 0.0f)
            modifiers.height = 0.0f;
        // Copied at every application, so switching digBelowBase takes effect without selecting
        // the modifier again.
        modifiers.keepBelowZero = tool.digBelowBase;
        modifiers.Apply(grid, tool.toolMode);
    }
}

void ApplyNow(ToolState& tool, CModifierMan& modifiers, CTerrainGrid& grid, CUndoStack& undo,
              bool pushAlways) {
    // Pushed before the heights change, so that undo returns to the state before the tool.
    // pushAlways records a step even when no tool is active.
    if (pushAlways || tool.toolKind != ToolNone) undo.Push(grid);
    const int previous = grid.SelectedHeightBuffer();
    // The tool must write to buffer 0, which holds the committed heights, and not to the preview
    // in buffer 1. The caller's selection is put back afterwards.
    grid.SelectHeightBuffer(0);
    ApplyTool(tool, modifiers, grid);
    grid.SelectHeightBuffer(previous);
    tool.previewDirty = true;
}

// Starts from a fresh copy of the committed heights each time, so repeated previews do not pile
// up. A held preview shows that plain copy. Buffer 0 is selected on return, whatever was selected
// before.
void UpdatePreview(ToolState& tool, CModifierMan& modifiers, CTerrainGrid& grid) {
    tool.previewDirty = false;
    grid.SelectHeightBuffer(1);
    grid.CopyHeightBuffer(1, 0);
    if (!tool.previewHeld) ApplyTool(tool, modifiers, grid);
    grid.SelectHeightBuffer(0);
}

// Raises all heights until none is negative and lowers the origin by the same amount, so the
// terrain keeps its place in the map. Returns the lift, or 0 when nothing had to change. A lowest
// height of -10.3 gives a lift of 11 and ends at 0.7.
float LiftBelowZero(CTerrainGrid& grid) {
    float* heights = grid.HeightBuffer(0);
    const int n = grid.vertexCount();
    float lowest = 0;
    for (int i = 0; i < n; ++i)
        if (heights[i] < lowest) lowest = heights[i];
    if (!(lowest < 0)) return 0;
    // A whole amount keeps a whole origin whole (the export writes the origin in whole units).
    const float lift = std::ceil(-lowest);
    for (int i = 0; i < n; ++i) {
        heights[i] += lift;
        if (heights[i] < 0.4f) heights[i] = 0; // the lowest point lands within a unit of 0
    }
    CVector3 origin = grid.GetOrigin();
    origin.z -= lift;
    grid.SetOrigin(origin);
    return lift;
}

// Changes the selected buffer and widens firstRow..lastRow to take in the rows visited, so one
// pair can gather a whole stroke. A negative firstRow means no rows yet. A dab that is refused or
// reaches no vertex leaves both alone.
void BrushDab(CTerrainGrid& grid, const BrushSettings& brush, float x, float y, Random& random, int& firstRow,
              int& lastRow) {
    if (grid.vertexCount() == 0 || !(brush.radius > 0) || !std::isfinite(brush.radius) ||
        !std::isfinite(brush.strength) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const VertexRect rect = RangeFor(grid, x, y, brush.radius);
    if (rect.c1 < rect.c0 || rect.r1 < rect.r0) return;
    float* heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    const int vx = grid.vertsX(), vy = grid.vertsY();
    // Smooth reads the heights as they were before this dab, so the result does not depend on the order
    // the vertices are visited in.
    std::vector<float> before;
    if (brush.kind == BrushSmooth) {
        // One row more on each side, because the 3 x 3 average of an edge row reads its
        // neighbours. Indices into before are therefore relative to r0.
        const int r0 = std::max(0, rect.r0 - 1), r1 = std::min(vy - 1, rect.r1 + 1);
        before.assign(heights + static_cast<size_t>(r0) * static_cast<size_t>(vx),
                      heights + static_cast<size_t>(r1 + 1) * static_cast<size_t>(vx));
        for (int row = rect.r0; row <= rect.r1; ++row) {
            for (int col = rect.c0; col <= rect.c1; ++col) {
                const float w =
                    Falloff(Distance(grid.GetColumnX(col), grid.GetRowY(row), x, y), brush.radius);
                if (w == 0) continue;
                float sum = 0;
                int count = 0;
                for (int r = std::max(0, row - 1); r <= std::min(vy - 1, row + 1); ++r)
                    for (int c = std::max(0, col - 1); c <= std::min(vx - 1, col + 1); ++c) {
                        // Neighbours off the grid are left out instead of repeated, so count is 9
                        // inside, 6 along an edge and 4 in a corner of a larger grid.
                        sum += before[static_cast<size_t>((r - r0) * vx + c)];
                        ++count;
                    }
                float& z = heights[static_cast<size_t>(row * vx + col)];
                // Strength is a percentage here. At 50 and half the radius k is 0.5 * 0.5625 =
                // 0.28125, so a height of 100 with an average of 140 becomes 111.25.
                const float k = std::clamp(brush.strength * 0.01f, 0.0f, 1.0f) * w;
                z += (sum / static_cast<float>(count) - z) * k;
            }
        }
        firstRow = firstRow < 0 ? rect.r0 : std::min(firstRow, rect.r0);
        lastRow = std::max(lastRow, rect.r1);
        // Smoothing returns before the snap to 0 at the end of the other brushes, so low and
        // negative averages stay as computed.
        return;
    }
    for (int row = rect.r0; row <= rect.r1; ++row) {
        for (int col = rect.c0; col <= rect.c1; ++col) {
            const float w = Falloff(Distance(grid.GetColumnX(col), grid.GetRowY(row), x, y), brush.radius);
            if (w == 0) continue;
            float& z = heights[static_cast<size_t>(row * vx + col)];
            switch (brush.kind) {
            case BrushRaise:
                // For raising, lowering and noise the strength is in height units, reached in full
                // only at the centre.
                z += brush.strength * w;
                break;
            case BrushLower:
                z -= brush.strength * w;
                break;
            case BrushFlatten:
                // A percentage again: at 100 the centre reaches flattenHeight in a single dab,
                // while vertices further out need several.
                z += (brush.flattenHeight - z) * std::clamp(brush.strength * 0.01f, 0.0f, 1.0f) * w;
                break;
            case BrushNoise: {
                // The generator is not reseeded here, unlike in AddNoise, so overlapping dabs of a
                // stroke add different noise. 2r - 1 spreads the value over -1 to 1.
                const float r = static_cast<float>(random.Next()) * kRandScale;
                z += brush.strength * w * (2.0f * r - 1.0f);
                break;
            }
            default:
                break;
            }
            // With keepBelowZero a height of -5 stays, but 0.3 still becomes 0; without it both
            // become 0.
            if (z < 0.4f && !(brush.keepBelowZero && z < 0)) z = 0;
        }
    }
    firstRow = firstRow < 0 ? rect.r0 : std::min(firstRow, rect.r0);
    lastRow = std::max(lastRow, rect.r1);
}

// Places dabs a quarter of the radius apart, at least 1 unit. Radius 64 and length 100 give
// ceil(100 / 16) = 7 steps and so 8 dabs. skipStart leaves out the first, for a segment that
// begins where the last one ended and was already dabbed.
void BrushSegment(CTerrainGrid& grid, const BrushSettings& brush, float x0, float y0, float x1, float y1,
                  bool skipStart, Random& random, int& firstRow, int& lastRow) {
    const float length = Distance(x0, y0, x1, y1);
    const float spacing = std::max(brush.radius * 0.25f, 1.0f);
    if (!std::isfinite(length)) return;
    // Bounded: a segment far longer than the grid still makes a bounded number of dabs.
    const int steps = static_cast<int>(std::min(std::ceil(length / spacing), 100000.0f));
    for (int i = skipStart ? 1 : 0; i <= steps; ++i) {
        // A segment of no length has 0 steps: it makes one dab, or none with skipStart, and the
        // test avoids dividing 0 by 0.
        const float t = steps == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps);
        BrushDab(grid, brush, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, random, firstRow, lastRow);
    }
}

} // namespace moraine
