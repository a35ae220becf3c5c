// Where the terrain lies, for the checks of whatever stands on it.
#pragma once

#include "terrain/TerrainGrid.h"

#include <cmath>
#include <string>

namespace moraine {

// Whether (x, y), in terrain coordinates, lies over the terrain (its edges included): an entity off it
// stands outside the sky box and leaks the compiled map.
inline bool GridCovers(const CTerrainGrid& grid, float x, float y) {
    if (grid.vertsX() < 1 || grid.vertsY() < 1) return false;
    return x >= grid.GetColumnX(0) && x <= grid.GetColumnX(grid.vertsX() - 1) && y >= grid.GetRowY(0) &&
           y <= grid.GetRowY(grid.vertsY() - 1);
}

// "x X..X, y Y..Y": the terrain's extent for messages.
inline std::string GridExtentText(const CTerrainGrid& grid) {
    if (grid.vertsX() < 1 || grid.vertsY() < 1) return "no terrain";
    auto n = [](float v) { return std::to_string(std::lround(v)); };
    return "x " + n(grid.GetColumnX(0)) + ".." + n(grid.GetColumnX(grid.vertsX() - 1)) + ", y " +
           n(grid.GetRowY(0)) + ".." + n(grid.GetRowY(grid.vertsY() - 1));
}

} // namespace moraine
