// Merging flat ground for the export: an adaptive triangulation of the terrain grid in which a larger
// right triangle stands for a block of cells when every grid vertex it drops lies within a tolerance of
// its plane. It is a right-triangulated irregular network over the smallest power-of-two square holding
// the grid: every triangle is split at the middle of its long edge, and both triangles sharing that edge
// split together, so the result has no cracks and no T-junctions. Cells that no larger triangle covers
// keep their own two triangles, with their own diagonal.
#pragma once

#include "common/Vector.h"

#include <cstdint>
#include <vector>

namespace moraine {

class CTerrainGrid;

// One triangle of the merged terrain: grid vertex indices, counter-clockwise seen from above.
struct CMergedTriangle {
    int v[3] = {0, 0, 0};
    int source = -1; // the grid triangle it is, when it is one of them; -1 otherwise
};

// The vertices a merge must keep, one byte per grid vertex (1 = keep): the border, every vertex whose
// alphamap index differs from one of its eight neighbours' (q3map2 blends at the vertices, so a painted
// edge stays where it was painted) and, unless every triangle is exported, the corners of excluded
// triangles.
std::vector<uint8_t> MergePinnedVertices(const CTerrainGrid& grid, bool exportAllTriangles);

// Also keeps the corners of the cell under each point (terrain coordinates; z is not used), so that the
// ground stays exact where models and entities stand. Points beyond the grid are passed over.
void PinGroundUnder(const CTerrainGrid& grid, const std::vector<CVector3>& points,
                    std::vector<uint8_t>& pinned);

// The triangles of the merged terrain, in the order of the cells they start in (a grid where nothing
// merges gives its own triangles in their own order). Heights are compared as the export writes them
// (whole units, plus the origin); tolerance 0 merges only exactly planar blocks. Excluded triangles are
// left out unless exportAllTriangles. pinned: one byte per grid vertex (MergePinnedVertices and more);
// a shorter mask is refused with an empty result.
std::vector<CMergedTriangle> MergeFlatGround(const CTerrainGrid& grid, double tolerance,
                                             bool exportAllTriangles, const std::vector<uint8_t>& pinned);

// The largest distance, in map units, between a grid vertex's written height and the surface of the
// triangle over it (vertices under no triangle are not counted).
double MergedHeightError(const CTerrainGrid& grid, const std::vector<CMergedTriangle>& triangles);

} // namespace moraine
