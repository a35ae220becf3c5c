// Painting the alphamap by rules of slope and height, and the triangles q3map2 cannot blend whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;

// "Palette index N where the slope lies between A and B degrees and the height between H1 and H2",
// both ranges inclusive. The slope is measured as the unclimbable-slope overlay measures a triangle's
// (the angle between its normal and the vertical); a vertex takes the steepest triangle it belongs to.
struct PaintRule {
    int index = 0;
    float slopeMin = 0, slopeMax = 90;
    float heightMin = 0, heightMax = 0;
};

// The disc PaintAlphaDisc paints: vertices within radius vertices of (col, row).
struct PaintArea {
    int col = 0, row = 0, radius = 0;
};

// Each vertex's slope in degrees, from the committed heights.
std::vector<float> VertexSlopes(const CTerrainGrid& grid);

// Checks the rules against a palette of paletteCount entries; an empty string when they can be applied.
std::string CheckPaintRules(const std::vector<PaintRule>& rules, int paletteCount);

// Applies the rules in order (a later rule that matches overrides an earlier one) to every vertex, or to
// the vertices of area when given; vertices no rule matches keep their index. Returns how many vertices
// changed index.
int ApplyPaintRules(CTerrainGrid& grid, const std::vector<PaintRule>& rules, const PaintArea* area = nullptr);

// Triangles (not excluded) whose three corners hold three different palette indices: q3map2 blends only
// the lowest and the highest index of a triangle, so the middle one is lost there.
std::vector<int> ThreeLayerTriangles(const CTerrainGrid& grid);
// How many there are, without the list.
size_t CountThreeLayerTriangles(const CTerrainGrid& grid);

} // namespace moraine
