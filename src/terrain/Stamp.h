// Stamps: a grey image pressed into the terrain. The picture covers the tool's box (2 x radius on a
// side, turned by the angle, its top towards north before turning); a vertex under it gets
// n = grey (0..1) x height combined as the modifiers combine: add, compare (the higher wins), replace.
#pragma once

#include <string>

namespace moraine {

class CTerrainGrid;
struct GreyImage16;

enum StampMode : int { StampAdd = 0, StampCompare = 1, StampReplace = 2 };
inline constexpr const char* kStampModeNames[] = {"add", "compare", "replace"};

struct StampSettings {
    float x = 0, y = 0;    // centre, terrain coordinates
    float radius = 512.0f; // half the box's side
    float angle = 0.0f;    // degrees counter-clockwise
    float height = 256.0f; // the height white stands for
    int mode = StampAdd;
};

// An empty string when the stamp can be applied, else the reason.
std::string CheckStamp(const GreyImage16& image, const StampSettings& settings);

// Applies the stamp to the selected height buffer; results below 0.4 become 0, as the modifiers have it.
// Returns the first and last rows touched (-1 when none).
void ApplyStamp(CTerrainGrid& grid, const GreyImage16& image, const StampSettings& settings, int& firstRow,
                int& lastRow);

} // namespace moraine
