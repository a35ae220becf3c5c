// Changing the number of cells or the total width along one direction. The new heights and palette
// indices are sampled from the grid as it is, then the grid is rebuilt with Create and takes them: the
// same result as filling a temporary grid and copying it back (faces and excluded flags start over from
// their defaults; origin, texture, zoom and switches stay), without building and copying a second
// grid of the largest size.
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace moraine {

namespace {

// Where the old vertices sit in the new grid when the cell count changes without the lock: the edge
// chosen by align stays in place.
int AlignOffset(int difference, int align) {
    if (align == 0) return difference;
    if (align == 2) return 0;
    return difference / 2;
}

// The vertex positions of n cells over width along one direction, exactly as Create lays them out
// (they depend on nothing else).
std::vector<float> NewPositions(bool alongX, int n, float width) {
    CTerrainGrid layout;
    layout.Create(alongX ? n : 1, alongX ? 1 : n, width, width);
    std::vector<float> positions(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
        positions[static_cast<size_t>(i)] = alongX ? layout.GetColumnX(i) : layout.GetRowY(i);
    return positions;
}

// The old vertex column (row) nearest to a map position along X (Y), clamped to the old terrain: with the
// lock on, paint goes where the heights go.
int NearestOldVertex(const CTerrainGrid& grid, bool alongX, float position) {
    const int cells = alongX ? grid.cellsX() : grid.cellsY();
    const double first = alongX ? grid.GetColumnX(0) : grid.GetRowY(0);
    const double cell = static_cast<double>(alongX ? grid.widthX() : grid.widthY()) / cells;
    const double at = std::nearbyint((static_cast<double>(position) - first) / cell);
    return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(cells)));
}

// The heights and indices of the new grid, vertex index order; anything not set stays 0.
struct Samples {
    int vertsX;
    std::vector<float> heights;
    std::vector<int32_t> alpha;
    Samples(int vx, int vy)
        : vertsX(vx), heights(static_cast<size_t>(vx) * static_cast<size_t>(vy), 0.0f),
          alpha(heights.size(), 0) {}
    size_t Index(int col, int row) const {
        return static_cast<size_t>(col) + static_cast<size_t>(row) * vertsX;
    }
};

void Rebuild(CTerrainGrid& grid, int cellsX, int cellsY, float widthX, float widthY, const Samples& s) {
    grid.Create(cellsX, cellsY, widthX, widthY);
    std::copy(s.heights.begin(), s.heights.end(), grid.HeightBuffer(0));
    for (size_t i = 0; i < s.alpha.size(); ++i)
        grid.SetAlphaIndex(static_cast<int>(i), s.alpha[i]);
}

// Cell counts along X (columns) or Y (rows). "along" is the vertex position in that direction.
AxisMove ResampleCells(CTerrainGrid& grid, bool alongX, int n, bool lock, int align) {
    const int old = alongX ? grid.cellsX() : grid.cellsY();
    if (n == old || n < 1 || grid.vertexCount() == 0) return {};
    const int cellsX = alongX ? n : grid.cellsX(), cellsY = alongX ? grid.cellsY() : n;
    const std::vector<float> positions = NewPositions(alongX, n, alongX ? grid.widthX() : grid.widthY());
    Samples s(cellsX + 1, cellsY + 1);

    for (int row = 0; row <= cellsY; ++row) {
        for (int col = 0; col <= cellsX; ++col) {
            const int along = alongX ? col : row;
            const size_t index = s.Index(col, row);
            int source; // old vertex position along the direction
            if (lock) {
                // Heights keep their profile in map units; indices come from the old vertex nearest to
                // the same position, not interpolated.
                const float position = positions[static_cast<size_t>(along)];
                s.heights[index] =
                    alongX ? grid.HeightAlongRow(position, row) : grid.HeightAlongColumn(position, col);
                source = NearestOldVertex(grid, alongX, position);
                s.alpha[index] = alongX ? grid.GetAlphaIndex(source, row) : grid.GetAlphaIndex(col, source);
                continue;
            }
            if (n < old)
                source = along + AlignOffset(old - n, align);
            else
                source = along - AlignOffset(n - old, align);
            if (source < 0 || source > old) continue; // a new column (row): height 0, index 0
            const int from = alongX ? grid.VertexIndex(source, row) : grid.VertexIndex(col, source);
            s.heights[index] = grid.GetHeight(from);
            s.alpha[index] = grid.GetAlphaIndex(from);
        }
    }
    Rebuild(grid, cellsX, cellsY, grid.widthX(), grid.widthY(), s);
    if (lock) return {}; // the heights kept their map positions
    // Old vertex v became vertex v - offset (fewer cells) or v + offset (more) of the same width.
    const double width = alongX ? grid.widthX() : grid.widthY();
    const int offset = n < old ? -AlignOffset(old - n, align) : AlignOffset(n - old, align);
    AxisMove move;
    move.scale = static_cast<double>(old) / n;
    move.shift = width / 2.0 * move.scale - width / 2.0 + offset * width / n;
    return move;
}

// Total width along X or Y; the cell counts stay.
AxisMove ResampleWidth(CTerrainGrid& grid, bool alongX, int w, bool lock, int align) {
    const float oldWidth = alongX ? grid.widthX() : grid.widthY();
    const float width = static_cast<float>(w);
    if (width == oldWidth || grid.vertexCount() == 0) return {};
    const int cells = alongX ? grid.cellsX() : grid.cellsY();
    const std::vector<float> positions = NewPositions(alongX, cells, width);
    Samples s(grid.vertsX(), grid.vertsY());

    const bool narrower = width < oldWidth;
    const float r = narrower ? (oldWidth - width) / 2.0f : (width - oldWidth) / 2.0f;
    // Narrower: sample further east (north) to keep that edge; wider: the opposite.
    float shift = 0.0f;
    if (align == 0) shift = narrower ? r : -r;
    if (align == 2) shift = narrower ? -r : r;
    // Whether a sample lies on the old terrain is decided on the exact positions: the float columns are
    // sums of cell widths and may overshoot the old edge by a rounding error, which would flatten the
    // very edge the alignment keeps.
    const double exactCell = static_cast<double>(width) / cells;
    const double oldHalf = static_cast<double>(oldWidth) / 2.0;
    const double slack = 1e-6 * std::max(static_cast<double>(width), static_cast<double>(oldWidth));

    for (int row = 0; row < grid.vertsY(); ++row) {
        for (int col = 0; col < grid.vertsX(); ++col) {
            const size_t index = s.Index(col, row);
            const int same = grid.VertexIndex(col, row);
            if (!lock) {
                // The vertices stay; the shape stretches or squeezes with the width.
                s.heights[index] = grid.GetHeight(same);
                s.alpha[index] = grid.GetAlphaIndex(same);
                continue;
            }
            const int along = alongX ? col : row;
            const float position = positions[static_cast<size_t>(along)] + shift;
            const double exact =
                -static_cast<double>(width) / 2.0 + along * exactCell + static_cast<double>(shift);
            // The paint follows the heights: the old vertex nearest to the position (the old edge's
            // paint carries on beyond it, where the ground is new and flat).
            const int source = NearestOldVertex(grid, alongX, position);
            s.alpha[index] = alongX ? grid.GetAlphaIndex(source, row) : grid.GetAlphaIndex(col, source);
            if (!narrower && std::fabs(exact) > oldHalf + slack) continue; // beyond the old terrain
            s.heights[index] =
                alongX ? grid.HeightAlongRow(position, row) : grid.HeightAlongColumn(position, col);
        }
    }
    Rebuild(grid, grid.cellsX(), grid.cellsY(), alongX ? width : grid.widthX(),
            alongX ? grid.widthY() : width, s);
    AxisMove move;
    if (lock)
        move.shift = -static_cast<double>(shift); // the ground at p came from p + shift
    else
        move.scale = static_cast<double>(width) / oldWidth; // the vertices stayed, the cells stretched
    return move;
}

} // namespace

AxisMove CTerrainGrid::SetCellsX(int n, bool lock, int align) {
    return ResampleCells(*this, true, n, lock, align);
}

AxisMove CTerrainGrid::SetCellsY(int n, bool lock, int align) {
    return ResampleCells(*this, false, n, lock, align);
}

AxisMove CTerrainGrid::SetWidthX(int w, bool lock, int align) {
    return ResampleWidth(*this, true, w, lock, align);
}

AxisMove CTerrainGrid::SetWidthY(int w, bool lock, int align) {
    return ResampleWidth(*this, false, w, lock, align);
}

} // namespace moraine
