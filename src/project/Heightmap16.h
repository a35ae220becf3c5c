// Heights exchanged at 16 bits: a terrain's lowest..highest height mapped to 0..65535, as a 16-bit grey
// PNG (the range kept in its "HeightRange" text chunk) or as headerless little-endian RAW (R16). Also
// real-world elevation grids (DEM) of 16-bit samples read with a vertical scale.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace moraine {

class CTerrainGrid;
class CUndoStack;
struct GreyImage16;

inline constexpr const char* kHeightRangeKey = "HeightRange";

struct HeightRange {
    float low = 0, high = 0;
};

// Whether a path names a 16-bit RAW file (.r16 or .raw, any case).
bool IsRaw16Path(const std::filesystem::path& path);

// The samples of buffer 0, north edge on top: (h - low) / (high - low) x 65535 rounded, with the range
// the lowest and highest height (all 0 for a flat terrain). The range is also written in the text.
bool MakeHeightSamples16(const CTerrainGrid& grid, GreyImage16& image, HeightRange& range,
                         std::string& error);
// Writes them as RAW (IsRaw16Path) or else as a 16-bit grey PNG; returns the range written.
bool ExportHeightmap16(const CTerrainGrid& grid, const std::filesystem::path& path, HeightRange& range,
                       std::string& error);

// "low high" as the text chunk holds it; false for anything else (two finite numbers, low <= high).
bool ParseHeightRange(const std::string& text, HeightRange& range);
std::string FormatHeightRange(const HeightRange& range);

// Reads 16-bit samples: RAW by extension (rawWidth x rawHeight when given, else the square root of the
// sample count, which must be whole), anything else as a grey image (8-bit images widened to 16 bits).
// fileRange is the PNG's range chunk when it has a valid one.
bool LoadHeightmap16(const std::filesystem::path& path, int rawWidth, int rawHeight, GreyImage16& image,
                     std::optional<HeightRange>& fileRange, std::string& error);

// How samples become heights: low + v / 65535 x (high - low), or for a DEM (v - lowest sample) x demScale
// so that the lowest point of the grid stands at height 0.
struct HeightMapping {
    HeightRange range;
    bool dem = false;
    float demScale = 1.0f;
};

// Rebuilds the grid from the samples as ImportHeightmap does (w x h samples give (w-1) x (h-1) cells of
// 128 x 128 units, the same size limits and messages); one undo snapshot is pushed first.
bool ImportHeightmap16(CTerrainGrid& grid, CUndoStack& undo, const GreyImage16& image,
                       const HeightMapping& mapping, std::string& error);

} // namespace moraine
