// Heights exchanged as grey images, one pixel per vertex, the north edge (last vertex row) on top.
#pragma once

#include <string>

namespace moraine {

class CTerrainGrid;
class CUndoStack;

class Image;

namespace heightmap_text {
inline constexpr const char* kNegativeHeight = "Height must be positive";
inline constexpr const char* kNoImage = "Cough cough.\n\nAnd the heightmap ???";
inline constexpr const char* kTooLarge =
    "The bitmap is too large: a heightmap is at most 1025 x 1025 pixels.";
inline constexpr const char* kTooSmall = "The bitmap is too small: a heightmap needs at least 2 x 2 pixels.";
} // namespace heightmap_text

// The largest side of an imported heightmap: 1024 cells.
constexpr int kMaxHeightmapSide = 1025;

// The 8-bit grey image of buffer 0: grey = height / (largest height) x 255, truncated and kept in
// 0..255 (all 0 when the largest height is 0 or less).
bool MakeHeightmapImage(const CTerrainGrid& grid, Image& image, std::string& error);
// Writes it in the format its extension names (BMP, PNG, PCX, TGA, JPEG; BMP without one); another
// extension, a project file as the target and a failed write are refused with a message.
bool ExportHeightmap(const CTerrainGrid& grid, const std::string& path, std::string& error);

// Loads an image for the setup dialog; info is its "FILENAME : ...\r\nSIZE : ...\r\nBBP : ...\r\n" text.
bool LoadHeightmapImage(const std::string& path, Image& image, std::string& info, std::string& error);

// Rebuilds the grid from the image (null: none chosen): w x h pixels give (w-1) x (h-1) cells of
// 128 x 128 units, height = grey x terrainHeight / 255. Every refusal (no image, negative or non-finite
// height, too large, too small) comes back with its message before anything changes; otherwise one undo
// snapshot is pushed first.
bool ImportHeightmap(CTerrainGrid& grid, CUndoStack& undo, const Image* image, float terrainHeight,
                     std::string& error);

} // namespace moraine
