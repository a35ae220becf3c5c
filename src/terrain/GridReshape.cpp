// Changing the number of cells or the total width along one direction. Both build a temporary grid,
// fill its heights and palette indices from this one and copy it back, so faces and excluded flags
// start over from their defaults.
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Where the old vertices sit in the new grid when the cell count changes without the lock: the edge
// chosen by align stays in place.
int AlignOffset(int difference, int align) {
    if (align == 0) return difference;
    if (align == 2) return 0;
    return difference / 2;
}

// Cell counts along X (columns) or Y (rows). "along" is the vertex position in that direction.
void ResampleCells(CTerrainGrid& grid, bool alongX, int n, bool lock, int align) {
    const int old = alongX ? grid.cellsX() : grid.cellsY();
    if (n == old || n < 1 || grid.vertexCount() == 0) return;
    CTerrainGrid temp;
    temp.Create(alongX ? n : grid.cellsX(), alongX ? grid.cellsY() : n, grid.widthX(), grid.widthY());
    temp.SetTexture(grid.GetTexture());
    float* heights = temp.HeightBuffer(0);

    for (int row = 0; row < temp.vertsY(); ++row) {
        for (int col = 0; col < temp.vertsX(); ++col) {
            const int along = alongX ? col : row;
            const int index = temp.VertexIndex(col, row);
            int source; // old vertex position along the direction, or -1 for none
            if (lock) {
                // Heights keep their profile in map units; indices come from the old column (row) at
                // the same proportion, not interpolated.
                heights[index] = alongX ? grid.HeightAlongRow(temp.GetColumnX(col), row)
                                        : grid.HeightAlongColumn(temp.GetRowY(row), col);
                source = static_cast<int>(static_cast<int64_t>(along) * old / n);
                temp.SetAlphaIndex(index, alongX ? grid.GetAlphaIndex(source, row)
                                                 : grid.GetAlphaIndex(col, source));
                continue;
            }
            if (n < old)
                source = along + AlignOffset(old - n, align);
            else
                source = along - AlignOffset(n - old, align);
            if (source < 0 || source > old) continue; // a new column (row): height 0, index 0
            const int from = alongX ? grid.VertexIndex(source, row) : grid.VertexIndex(col, source);
            heights[index] = grid.GetHeight(from);
            temp.SetAlphaIndex(index, grid.GetAlphaIndex(from));
        }
    }
    grid.CopyFrom(temp);
}

// Total width along X or Y; the cell counts stay.
void ResampleWidth(CTerrainGrid& grid, bool alongX, int w, bool lock, int align) {
    const float oldWidth = alongX ? grid.widthX() : grid.widthY();
    const float width = static_cast<float>(w);
    if (width == oldWidth || grid.vertexCount() == 0) return;
    CTerrainGrid temp;
    temp.Create(grid.cellsX(), grid.cellsY(), alongX ? width : grid.widthX(), alongX ? grid.widthY() : width);
    temp.SetTexture(grid.GetTexture());
    float* heights = temp.HeightBuffer(0);

    const bool narrower = width < oldWidth;
    const float r = narrower ? (oldWidth - width) / 2.0f : (width - oldWidth) / 2.0f;
    // Narrower: sample further east (north) to keep that edge; wider: the opposite.
    float shift = 0.0f;
    if (align == 0) shift = narrower ? r : -r;
    if (align == 2) shift = narrower ? -r : r;
    // Whether a sample lies on the old terrain is decided on the exact positions: the float columns are
    // sums of cell widths and may overshoot the old edge by a rounding error, which would flatten the
    // very edge the alignment keeps.
    const int cells = alongX ? grid.cellsX() : grid.cellsY();
    const double exactCell = static_cast<double>(width) / cells;
    const double oldHalf = static_cast<double>(oldWidth) / 2.0;
    const double slack = 1e-6 * std::max(static_cast<double>(width), static_cast<double>(oldWidth));

    for (int row = 0; row < temp.vertsY(); ++row) {
        for (int col = 0; col < temp.vertsX(); ++col) {
            const int index = temp.VertexIndex(col, row);
            if (!lock) {
                // The vertices stay; the shape stretches or squeezes with the width.
                heights[index] = grid.GetHeight(index);
                temp.SetAlphaIndex(index, grid.GetAlphaIndex(index));
                continue;
            }
            const int along = alongX ? col : row;
            const float position = (alongX ? temp.GetColumnX(col) : temp.GetRowY(row)) + shift;
            const double exact =
                -static_cast<double>(width) / 2.0 + along * exactCell + static_cast<double>(shift);
            if (!narrower && std::fabs(exact) > oldHalf + slack) continue; // beyond the old terrain
            heights[index] =
                alongX ? grid.HeightAlongRow(position, row) : grid.HeightAlongColumn(position, col);
            temp.SetAlphaIndex(index, grid.GetAlphaIndex(index));
        }
    }
    grid.CopyFrom(temp);
}

} // namespace

void CTerrainGrid::SetCellsX(int n, bool lock, int align) {
    ResampleCells(*this, true, n, lock, align);
}

void CTerrainGrid::SetCellsY(int n, bool lock, int align) {
    ResampleCells(*this, false, n, lock, align);
}

void CTerrainGrid::SetWidthX(int w, bool lock, int align) {
    ResampleWidth(*this, true, w, lock, align);
}

void CTerrainGrid::SetWidthY(int w, bool lock, int align) {
    ResampleWidth(*this, false, w, lock, align);
}
