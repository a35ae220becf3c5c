// Scattering by rules: random points over the terrain that keep the ones whose ground suits them (slope,
// height, palette index) and that stand far enough from every other, each with a random angle and scale.
// The same rules and seed give the same points.
#pragma once

#include "common/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;

struct ScatterRules {
    float density = 10.0f;  // tries per 1,000 x 1,000 units of the terrain's area
    float maxSlope = 90.0f; // degrees from the horizontal
    bool limitHeight = false;
    float minHeight = 0, maxHeight = 0;
    std::vector<int> indices; // palette indices to grow on (the nearest vertex's); empty: any
    float minAngle = 0, maxAngle = 360;
    float minScale = 1, maxScale = 1;
    float spacing = 0; // the least distance between two placed things (across, not counting height)
    uint32_t seed = 1;
};

struct ScatterPoint {
    CVector3 position; // terrain coordinates, standing on the committed heights
    float angle = 0;
    float scale = 1;
};

// The most tries one scatter makes.
inline constexpr int64_t kMaxScatterTries = 200'000;

// An empty string when the rules can run on the grid, else the reason.
std::string CheckScatterRules(const CTerrainGrid& grid, const ScatterRules& rules);

// The ground under (x, y) on buffer 0: height and slope in degrees; false off the terrain.
bool GroundAt(const CTerrainGrid& grid, float x, float y, float& height, float& slopeDegrees);

// Points by the rules; existing holds what already stands on the terrain (models), which the spacing
// keeps away from too. Empty with the reason in error when the rules are refused.
std::vector<ScatterPoint> Scatter(const CTerrainGrid& grid, const ScatterRules& rules,
                                  const std::vector<CVector3>& existing, std::string& error);

} // namespace moraine
