/*
 * Turns terrain heights into 8-bit grey images and back. Export scales height buffer 0 by its
 * largest value into an indexed image and saves it; import takes an already loaded image and
 * rebuilds the whole grid from it. Vertex rows run from south to north and image rows from the top
 * down, so both directions flip the rows. The image does not record the scale, so import needs the
 * full height from its caller.
 */
#include "project/Heightmap.h"

#include "common/Image.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace moraine {

bool MakeHeightmapImage(const CTerrainGrid& grid, Image& image, std::string& error) {
    Image out;
    if (!out.Create(grid.vertsX(), grid.vertsY(), 8)) {
        error = "The terrain has no vertices to write";
        return false;
    }
    // Index i becomes the grey i, i, i, so the indices written below are themselves the grey
    // levels.
    for (int i = 0; i < 256; ++i)
        out.SetColorForIndex(i, uint32_t(i) * 0x010101u);
    const float* heights = grid.HeightBuffer(0);
    const float max = *std::max_element(heights, heights + grid.vertexCount());
    for (int row = 0; row < grid.vertsY(); ++row) {
        uint8_t* pixels = out.IndexRow(grid.vertsY() - 1 - row); // north edge on top
        for (int col = 0; col < grid.vertsX(); ++col) {
            // With a largest height of 512, a height of 100 gives 49.8 and is stored as 49.
            // Testing max first avoids dividing by zero on flat ground at 0, and the next line
            // turns negative results into 0.
            const float g = max > 0 ? std::trunc(heights[grid.VertexIndex(col, row)] / max * 255.0f) : 0.0f;
            pixels[col] = g >= 0.0f && g <= 255.0f ? uint8_t(g) : (g > 255.0f ? 255 : 0);
        }
    }
    image = std::move(out);
    return true;
}

bool ExportHeightmap(const CTerrainGrid& grid, const std::string& path, std::string& error) {
    // The extension decides the format (a name without one gets BMP); bytes of another format under a
    // known extension would be refused by every reader, ours included.
    ImageFormat format = ImageFormat::Bmp;
    const std::filesystem::path file(path);
    if (file.has_extension() && !ImageFormatFromExtension(file, format)) {
        error = "Cannot write a heightmap as " + file.extension().string() +
                ": the heightmap formats are .bmp, .png, .pcx, .tga and .jpg";
        return false;
    }
    Image image;
    return MakeHeightmapImage(grid, image, error) && SaveImage(path, image, format, error);
}

bool LoadHeightmapImage(const std::string& path, Image& image, std::string& info, std::string& error) {
    Image loaded;
    if (!LoadImage(path, loaded, error)) return false;
    const std::string name = std::filesystem::path(path).filename().string();
    info = "FILENAME : " + name + "\r\nSIZE : " + std::to_string(loaded.Width()) + " x " +
           std::to_string(loaded.Height()) + "\r\nBBP : " + std::to_string(loaded.BitsPerPixel()) + "\r\n";
    image = std::move(loaded);
    return true;
}

bool ImportHeightmap(CTerrainGrid& grid, CUndoStack& undo, const Image* image, float terrainHeight,
                     std::string& error) {
    if (!std::isfinite(terrainHeight) || terrainHeight < 0) {
        error = heightmap_text::kNegativeHeight;
        return false;
    }
    if (!image || image->IsNull()) {
        error = heightmap_text::kNoImage;
        return false;
    }
    const int w = image->Width(), h = image->Height();
    if (w > kMaxHeightmapSide || h > kMaxHeightmapSide) {
        error = heightmap_text::kTooLarge;
        return false;
    }
    if (w < 2 || h < 2) {
        error = heightmap_text::kTooSmall;
        return false;
    }
    // Pushed only after every check has passed, so a refused import leaves no undo step, and
    // before Create replaces the grid.
    undo.Push(grid);
    // Pixels are vertices, so there is one cell fewer per side: 257 pixels give 256 cells, 32768
    // units wide.
    grid.Create(w - 1, h - 1, float(w - 1) * 128.0f, float(h - 1) * 128.0f);
    float* heights = grid.HeightBuffer(0);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row; // the picture's top row is the north edge
        for (int col = 0; col < w; ++col) {
            const uint32_t b = image->GetColorFromPixel(col, y) & 0xFF;
            // b / 255 first: the brightest grey then gives exactly H, whatever H is.
            heights[grid.VertexIndex(col, row)] = float(b) / 255.0f * terrainHeight;
        }
    }
    grid.CopyHeightBuffer(1, 0);
    return true;
}

} // namespace moraine
