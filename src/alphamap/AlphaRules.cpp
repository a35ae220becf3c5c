/*
 * Derives slopes from the terrain's heights, assigns palette indices by slope and height, and
 * finds triangles whose corners carry three different indices. Slopes are worked out per triangle
 * and spread to the corners, and rules are matched against those vertex values. ApplyPaintRules
 * writes a rule's index without testing it, so the rules have to pass CheckPaintRules first. The
 * list and the count of three-layer triangles share one test and therefore agree.
 */
#include "alphamap/AlphaRules.h"

#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>

namespace moraine {

namespace {

constexpr float kDegreesPerRadian = 57.2957795f;

// The angle between the triangle's normal and the vertical, in degrees (0 flat, 90 a wall).
float TriangleSlope(const CTerrainGrid& grid, int tri) {
    int v[3];
    grid.TriangleVertices(tri, v);
    const float* h = grid.HeightBuffer(0);
    const int vx = grid.vertsX();
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
        // A vertex index is row * vertsX + column, so the remainder gives the column and the
        // quotient the row.
        p[k][0] = grid.GetColumnX(v[k] % vx);
        p[k][1] = grid.GetRowY(v[k] / vx);
        p[k][2] = h[v[k]];
    }
    const double ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1], az = p[1][2] - p[0][2];
    const double bx = p[2][0] - p[0][0], by = p[2][1] - p[0][1], bz = p[2][2] - p[0][2];
    // The normal is the cross product of two edges. With edges (32, 0, 32) and (0, 32, 0) it is
    // (-1024, 0, 1024), and atan2(1024, 1024) gives 45 degrees. Taking |nz| makes the result
    // independent of the corners' winding.
    const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const double across = std::sqrt(nx * nx + ny * ny);
    if (across == 0) return 0;
    return static_cast<float>(std::atan2(across, std::fabs(nz))) * kDegreesPerRadian;
}

} // namespace

// One pass over the triangles raises each corner to the largest slope seen so far. Excluded
// triangles count too.
std::vector<float> VertexSlopes(const CTerrainGrid& grid) {
    std::vector<float> slopes(static_cast<size_t>(grid.vertexCount()), 0.0f);
    for (int tri = 0; tri < grid.triangleCount(); ++tri) {
        const float s = TriangleSlope(grid, tri);
        int v[3];
        grid.TriangleVertices(tri, v);
        for (int k : v)
            slopes[static_cast<size_t>(k)] = std::max(slopes[static_cast<size_t>(k)], s);
    }
    return slopes;
}

std::string CheckPaintRules(const std::vector<PaintRule>& rules, int paletteCount) {
    if (rules.empty()) return "No rules to apply.";
    for (size_t i = 0; i < rules.size(); ++i) {
        const PaintRule& r = rules[i];
        const std::string which = "Rule " + std::to_string(i + 1) + ": ";
        if (r.index < 0 || r.index >= paletteCount)
            return which + "palette index " + std::to_string(r.index) + " is not in the palette (0.." +
                   std::to_string(paletteCount - 1) + ").";
        // The finite tests come first because every comparison with NaN is false, so a NaN bound
        // would slip through the range tests.
        if (!std::isfinite(r.slopeMin) || !std::isfinite(r.slopeMax) || r.slopeMin < 0 || r.slopeMax > 90 ||
            r.slopeMin > r.slopeMax)
            return which + "the slope range must lie within 0..90 degrees, lowest first.";
        if (!std::isfinite(r.heightMin) || !std::isfinite(r.heightMax) || r.heightMin > r.heightMax)
            return which + "the height range must be two numbers, lowest first.";
    }
    return {};
}

int ApplyPaintRules(CTerrainGrid& grid, const std::vector<PaintRule>& rules, const PaintArea* area) {
    if (grid.vertexCount() == 0) return 0;
    const std::vector<float> slopes = VertexSlopes(grid);
    const float* heights = grid.HeightBuffer(0);
    int c0 = 0, c1 = grid.vertsX() - 1, r0 = 0, r1 = grid.vertsY() - 1;
    if (area) {
        // Clipping the disc's bounding square to the grid keeps the indices valid: column 3 with
        // radius 5 scans from 0 to 8. A disc wholly outside leaves an empty range.
        c0 = std::max(c0, area->col - area->radius), c1 = std::min(c1, area->col + area->radius);
        r0 = std::max(r0, area->row - area->radius), r1 = std::min(r1, area->row + area->radius);
    }
    int changed = 0;
    for (int row = r0; row <= r1; ++row) {
        for (int col = c0; col <= c1; ++col) {
            if (area) {
                const float dr = static_cast<float>(row - area->row),
                            dc = static_cast<float>(col - area->col);
                // With radius 2 the offset (1, 1) lies inside at 1.41, while (2, 1) is skipped at
                // 2.24.
                if (std::sqrt(dr * dr + dc * dc) > static_cast<float>(area->radius)) continue;
            }
            const int v = grid.VertexIndex(col, row);
            const float s = slopes[static_cast<size_t>(v)], h = heights[v];
            int index = grid.GetAlphaIndex(v);
            for (const PaintRule& r : rules)
                if (s >= r.slopeMin && s <= r.slopeMax && h >= r.heightMin && h <= r.heightMax)
                    index = r.index;
            // Compared after all rules have run, so a vertex that a later rule returns to its old
            // index is not counted.
            if (index != grid.GetAlphaIndex(v)) {
                grid.SetAlphaIndex(v, index);
                ++changed;
            }
        }
    }
    return changed;
}

namespace {

// All three pairs must differ: corners 2, 2, 5 do not qualify, 0, 1, 2 do.
bool HoldsThreeLayers(const CTerrainGrid& grid, int tri) {
    if (grid.IsExcluded(tri)) return false;
    int v[3];
    grid.TriangleVertices(tri, v);
    const int a = grid.GetAlphaIndex(v[0]), b = grid.GetAlphaIndex(v[1]), c = grid.GetAlphaIndex(v[2]);
    return a != b && b != c && a != c;
}

} // namespace

std::vector<int> ThreeLayerTriangles(const CTerrainGrid& grid) {
    std::vector<int> found;
    for (int tri = 0; tri < grid.triangleCount(); ++tri)
        if (HoldsThreeLayers(grid, tri)) found.push_back(tri);
    return found;
}

size_t CountThreeLayerTriangles(const CTerrainGrid& grid) {
    size_t count = 0;
    for (int tri = 0; tri < grid.triangleCount(); ++tri)
        count += HoldsThreeLayers(grid, tri) ? 1 : 0;
    return count;
}

} // namespace moraine
