/*
 * Presses a 16-bit grey picture into the selected height buffer of a grid. ApplyStamp lets
 * CheckStamp refuse bad input, asks the grid which vertices lie round the turned box, maps each of
 * them into the box's own frame and mixes the sampled grey into its height. The rows visited go
 * back to the caller, in the form the ranged CTerrainGrid::UpdateColours takes.
 */
#include "terrain/Stamp.h"

#include "common/ImageGrey16.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace moraine {

namespace {

// Bilinear grey at picture coordinates (px, py), in 0..1.
float SampleGrey(const GreyImage16& image, float px, float py) {
    // On the last pixel x1 and y1 fall back to x0 and y0, so a sample at the picture's edge blends
    // a pixel with itself instead of reading past the row.
    const int x0 = std::clamp(int(px), 0, image.width - 1), y0 = std::clamp(int(py), 0, image.height - 1);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const float fx = std::clamp(px - float(x0), 0.0f, 1.0f), fy = std::clamp(py - float(y0), 0.0f, 1.0f);
    const float top = float(image.At(x0, y0)) * (1 - fx) + float(image.At(x1, y0)) * fx;
    const float bottom = float(image.At(x0, y1)) * (1 - fx) + float(image.At(x1, y1)) * fx;
    return (top * (1 - fy) + bottom * fy) / 65535.0f;
}

} // namespace

std::string CheckStamp(const GreyImage16& image, const StampSettings& s) {
    if (image.IsNull() || image.pixels.size() != size_t(image.width) * size_t(image.height))
        return "No stamp image.";
    // Written as !(radius > 0) so that NaN fails as well; ApplyStamp divides by the radius.
    if (!(s.radius > 0) || !std::isfinite(s.radius)) return "The stamp radius must be above 0.";
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.angle) || !std::isfinite(s.height))
        return "The stamp's position, angle and height must be numbers.";
    if (s.mode < StampAdd || s.mode > StampReplace) return "The stamp mode is add, compare or replace.";
    return {};
}

void ApplyStamp(CTerrainGrid& grid, const GreyImage16& image, const StampSettings& s, int& firstRow,
                int& lastRow) {
    firstRow = lastRow = -1;
    if (!CheckStamp(image, s).empty() || grid.vertexCount() == 0) return;
    // The turned box fits in the square of its diagonal.
    const float reach = s.radius * std::numbers::sqrt2_v<float>;
    int rowLo = 0, rowHi = 0, colLo = 0, colHi = 0;
    grid.GetVertexRange(CVector2(s.x - reach, s.y - reach), CVector2(s.x + reach, s.y + reach), rowLo, rowHi,
                        colLo, colHi);
    const float a = s.angle * std::numbers::pi_v<float> / 180.0f, c = std::cos(a), sn = std::sin(a);
    for (int row = std::max(rowLo, 0); row <= std::min(rowHi, grid.vertsY() - 1); ++row) {
        for (int col = std::max(colLo, 0); col <= std::min(colHi, grid.vertsX() - 1); ++col) {
            // At 90 degrees c = 0 and sn = 1, so a vertex one radius north of the centre gets u =
            // 1, v = 0: the picture's east edge now points north.
            const float dx = grid.GetColumnX(col) - s.x, dy = grid.GetRowY(row) - s.y;
            // Into the box's own frame: u east, v north, -1..1 across.
            const float u = (dx * c + dy * sn) / s.radius, v = (-dx * sn + dy * c) / s.radius;
            if (u < -1 || u > 1 || v < -1 || v > 1) continue;
            // Picture rows run downwards, hence 1 - v: the north edge, v = 1, reads row 0.
            const float n = SampleGrey(image, (u + 1) / 2 * float(image.width - 1),
                                       (1 - v) / 2 * float(image.height - 1)) *
                            s.height;
            float z = grid.GetHeight(col, row);
            if (s.mode == StampAdd)
                z += n;
            else if (s.mode == StampReplace || n >= z)
                z = n;
            // The cut takes in negative results too, and applies even where compare kept the old
            // height.
            grid.SetHeight(col, row, z < 0.4f ? 0.0f : z);
            if (firstRow < 0) firstRow = row;
            lastRow = row;
        }
    }
}

} // namespace moraine
