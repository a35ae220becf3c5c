/*
 * Carries palette indices between the terrain's vertices and pictures, one pixel per vertex, and
 * renumbers or regenerates the indices in the grid. Palette pictures are reduced to 8-bit indices
 * and stored through SetAlphaFromImage, while a TGA alphamap encodes the layer in its red value
 * and goes through its own pair of conversions. Pictures have north at the top but vertex rows
 * start at the south, so loading and writing reverse the rows. The loaders check sizes before
 * touching the grid, so a refused picture leaves it as it was.
 */
#include "alphamap/AlphamapImage.h"

#include "common/FileIO.h"

#include "alphamap/AlphamapMan.h"
#include "common/Image.h"
#include "common/Settings.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <array>
#include <vector>

namespace moraine {

namespace {

// Palette position of each raw index's colour: the first entry holding the same colour.
std::array<uint8_t, 256> FirstEntryOfColour(const Image& image) {
    // Entries of equal colour collapse onto one index: if 2 and 7 hold the same colour, pixels of
    // 7 are stored as 2.
    std::array<uint8_t, 256> first{};
    for (int i = 0; i < 256; ++i)
        first[size_t(i)] = uint8_t(image.GetIndexFromColor(image.GetColorFromIndex(i)));
    return first;
}

bool LoadPaletteImage(const std::string& path, Image& image, std::string& error) {
    if (!LoadImage(path, image, error)) return false;
    image.Quantize(); // no-op for palette images
    return true;
}

} // namespace

// Copies image row 0 to vertex row 0 without reversing, so a picture with north at the top must be
// flipped by the caller first. A mismatch returns false before any vertex changes, and sets no
// error text.
bool SetAlphaFromImage(CTerrainGrid& grid, const Image& image) {
    if (!image.IsPalette() || image.Width() != grid.vertsX() || image.Height() != grid.vertsY()) return false;
    const auto first = FirstEntryOfColour(image);
    for (int row = 0; row < grid.vertsY(); ++row) {
        const uint8_t* pixels = image.IndexRow(row);
        for (int col = 0; col < grid.vertsX(); ++col)
            grid.SetAlphaIndex(col, row, first[pixels[col]]);
    }
    return true;
}

bool LoadAlphaFromFile(CTerrainGrid& grid, const std::string& path, std::string& error) {
    Image image;
    if (!LoadPaletteImage(path, image, error)) return false;
    return LoadAlphaFromImage(grid, image, error);
}

bool LoadAlphaFromImage(CTerrainGrid& grid, const Image& source, std::string& error) {
    // Works on a copy because Flip changes the image in place and the source belongs to the
    // caller.
    Image image = source;
    if (image.Width() != grid.vertsX() || image.Height() != grid.vertsY()) {
        error = "the image is " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
                " pixels, the terrain has " + std::to_string(grid.vertsX()) + " x " +
                std::to_string(grid.vertsY()) + " vertices";
        return false;
    }
    image.Flip();
    return SetAlphaFromImage(grid, image);
}

// Rounds index * 256 / layers up, giving the smallest red that TgaAlphamapIndex turns back into
// the same index. With 3 layers, index 1 becomes 86: 86 * 3 / 256 is 1, whereas 85 would fall back
// to 0. The clamp holds an index at or beyond the layer count to 255.
int TgaAlphamapRed(int index, int layers) {
    if (layers < 1) return 0;
    return std::clamp((index * 256 + layers - 1) / layers, 0, 255);
}

// Splits the red range into nearly equal bands: with 3 layers, 0..85 is index 0, 86..170 is 1 and
// 171..255 is 2.
int TgaAlphamapIndex(int red, int layers) {
    if (layers < 1) return 0;
    return std::clamp(red * layers / 256, 0, layers - 1);
}

bool IsTgaName(const std::string& path) {
    ImageFormat format;
    // The format is read only after the lookup succeeds, since it has no value before that. The
    // name alone decides; the file is not opened.
    return ImageFormatFromExtension(path, format) && format == ImageFormat::Tga;
}

bool LoadTgaAlphamap(CTerrainGrid& grid, CAlphamapMan& palette, const std::string& path, int layers,
                     std::string& error) {
    if (layers < 1 || layers > CAlphamapMan::kMaxEntries) {
        error = "the terrain's layer count " + std::to_string(layers) + " is outside 1.." +
                std::to_string(CAlphamapMan::kMaxEntries);
        return false;
    }
    Image image;
    if (!LoadImage(path, image, error)) return false;
    return LoadTgaAlphamapFromImage(grid, palette, image, layers, error);
}

bool LoadTgaAlphamapFromImage(CTerrainGrid& grid, CAlphamapMan& palette, const Image& image, int layers,
                              std::string& error) {
    // Repeated here because this function can also be called directly with a decoded image.
    if (layers < 1 || layers > CAlphamapMan::kMaxEntries) {
        error = "the terrain's layer count " + std::to_string(layers) + " is outside 1.." +
                std::to_string(CAlphamapMan::kMaxEntries);
        return false;
    }
    if (image.Width() != grid.vertsX() || image.Height() != grid.vertsY()) {
        error = "the image is " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
                " pixels, the terrain has " + std::to_string(grid.vertsX()) + " x " +
                std::to_string(grid.vertsY()) + " vertices";
        return false;
    }
    // The top row of the picture is the north edge, the last vertex row.
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            // Reads the pixel's colour, not a palette index, so the image needs no quantizing; the
            // low byte is the red.
            const uint32_t colour = image.GetColorFromPixel(col, grid.vertsY() - 1 - row);
            grid.SetAlphaIndex(col, row, TgaAlphamapIndex(int(colour & 0xFFu), layers));
        }
    // A red to green ramp: distinct (the red grows with the index) and never black.
    std::vector<uint32_t> colours;
    // Makes exactly one entry per layer, replacing the old palette. For 3 layers the reds are 0,
    // 86 and 171, and the greens 255, 169 and 84.
    for (int i = 0; i < layers; ++i) {
        const int red = TgaAlphamapRed(i, layers);
        colours.push_back(PackColour(red, 255 - red, 128));
    }
    palette.SetEntries(colours);
    return true;
}

bool WriteAlphamapImage(const CTerrainGrid& grid, const CAlphamapMan& palette, const std::string& path,
                        std::string& error) {
    // A project is never replaced, whatever the name asked for.
    if (error = RefuseProjectOverwrite(path); !error.empty()) return false;
    ImageFormat format;
    // JPEG is refused because its lossy compression would alter the stored values.
    if (!ImageFormatFromExtension(path, format) || format == ImageFormat::Jpeg) {
        error = "Cannot write the alphamap " + path + ": name it .pcx, .tga, .png or .bmp";
        return false;
    }
    const bool tga = format == ImageFormat::Tga;
    const int layers = palette.GetCount();
    Image image;
    if (!image.Create(grid.vertsX(), grid.vertsY(), 8)) {
        error = "The terrain has no vertices to write";
        return false;
    }
    // The TGA is grey (a grey ramp palette makes the writer store it as a grey image, which q3map2 reads).
    for (int i = 0; i < 256; ++i)
        image.SetColorForIndex(i, tga ? PackColour(i, i, i)
                                      : (i < palette.GetCount() ? palette.GetColour(i) : 0));
    // Rows go in bottom-up so that the north edge ends at the top of the picture.
    for (int row = 0; row < grid.vertsY(); ++row) {
        uint8_t* pixels = image.IndexRow(grid.vertsY() - 1 - row);
        for (int col = 0; col < grid.vertsX(); ++col) {
            const int index = grid.GetAlphaIndex(col, row);
            // Tested before the narrowing to a byte, which would turn 256 into 0. Returning here
            // comes before SaveImage, so no file is written.
            if (index < 0 || index > 255) {
                error = "Vertex (" + std::to_string(col) + ", " + std::to_string(row) +
                        ") has palette index " + std::to_string(index) +
                        ", which does not fit in an 8-bit alphamap";
                return false;
            }
            // In the TGA the pixel is a grey level, equal to its own palette position; the other
            // formats store the index itself. The layer count comes from the palette, so reading
            // the TGA back needs that same count.
            pixels[col] = uint8_t(tga ? TgaAlphamapRed(index, layers) : index);
        }
    }
    return SaveImage(path, image, format, error);
}

// Unlike LoadAlphaFromFile, this also takes the palette's colours from the picture. Both the load
// and the size check precede any change, so a failure leaves grid and palette alone.
bool ImportAlphamap(CTerrainGrid& grid, CAlphamapMan& palette, const std::string& path, std::string& error) {
    Image image;
    std::string reason;
    if (!LoadPaletteImage(path, image, reason)) {
        // What is wrong with the file, named once (the caller names the file).
        if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
        error = "Error importing the alphamap: " + reason;
        return false;
    }
    if (image.Width() != grid.vertsX() || image.Height() != grid.vertsY()) {
        error = std::string(alphamap_text::kImportError) + "\n\nThe image is " +
                std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
                " pixels; the terrain has " + std::to_string(grid.vertsX()) + " x " +
                std::to_string(grid.vertsY()) + " vertices.";
        return false;
    }
    image.Flip();
    SetAlphaFromImage(grid, image);
    palette.SetColoursFromImage(image);
    return true;
}

// Closes the gap left by a removed palette entry: removing 2 turns 3 into 2 and 5 into 4, sends
// vertices of 2 to index 0 and leaves 1 alone. The palette itself is not changed here.
void RemoveAlphaIndex(CTerrainGrid& grid, int index) {
    for (int v = 0; v < grid.vertexCount(); ++v) {
        const int a = grid.GetAlphaIndex(v);
        if (a > index)
            grid.SetAlphaIndex(v, a - 1);
        else if (a == index)
            grid.SetAlphaIndex(v, 0);
    }
}

// Each vertex is tested once against both values, so one just changed from a to b is not changed
// back.
void SwapAlphaIndices(CTerrainGrid& grid, int a, int b) {
    for (int v = 0; v < grid.vertexCount(); ++v) {
        const int x = grid.GetAlphaIndex(v);
        if (x == a)
            grid.SetAlphaIndex(v, b);
        else if (x == b)
            grid.SetAlphaIndex(v, a);
    }
}

// Replaces the alphamap with bands of height. Heights become colours, the image is quantized and
// posterized, its palette is compacted, and the result is stored in both palette and grid.
bool PosterizeAlphamap(CTerrainGrid& grid, CAlphamapMan& palette, int levels, std::string& error,
                       bool keepTextures) {
    if (levels < 2 || levels > 255) {
        error = alphamap_text::kLevelsRange;
        return false;
    }
    Image image;
    if (!image.Create(grid.vertsX(), grid.vertsY(), 32)) {
        error = "The terrain has no vertices to posterize";
        return false;
    }
    const float* heights = grid.HeightBuffer(0);
    const auto [lo, hi] = std::minmax_element(heights, heights + grid.vertexCount());
    const float min = *lo, range = *hi - *lo;
    for (int row = 0; row < grid.vertsY(); ++row) {
        uint32_t* pixels = image.ColourRow(row);
        for (int col = 0; col < grid.vertsX(); ++col) {
            const float h = heights[grid.VertexIndex(col, row)];
            // Scales the heights to 0..255: between 100 and 300, a height of 200 gives 127.5, cut
            // to 127. Flat terrain gives 0 instead of dividing by zero.
            const float f = range > 0 ? (h - min) / range * 255.0f : 0.0f;
            // The range tests precede the cast because converting an out-of-range float or NaN to
            // an integer is undefined; NaN ends up as 0.
            const uint32_t level = f >= 0.0f && f < 256.0f ? uint32_t(f) : (f >= 256.0f ? 255u : 0u);
            pixels[col] = 0xFF000000u | level | (level << 8) | (0xFFu << 16);
        }
    }
    image.Quantize();
    image.Posterize(levels);

    // Distinct palette colours in palette order (equal neighbours once; leading black skipped).
    std::vector<uint32_t> list;
    // Starting from 0 is what skips leading black. Colours 0, 0, A, A, B give the list A, B.
    uint32_t before = 0;
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = image.GetColorFromIndex(i);
        if (c != before) list.push_back(c);
        before = c;
    }
    // Maps each old palette position to its colour's place in the list, or to 0 if absent. It must
    // be filled before the palette is overwritten below, as it reads the old colours.
    std::array<uint8_t, 256> position{};
    for (int i = 0; i < 256; ++i) {
        const auto it = std::find(list.begin(), list.end(), image.GetColorFromIndex(i));
        position[size_t(i)] = uint8_t(it == list.end() ? 0 : it - list.begin());
    }
    for (int row = 0; row < image.Height(); ++row) {
        uint8_t* pixels = image.IndexRow(row);
        for (int col = 0; col < image.Width(); ++col)
            pixels[col] = position[pixels[col]];
    }
    for (int i = 0; i < 256; ++i)
        image.SetColorForIndex(i, i < levels && size_t(i) < list.size() ? list[size_t(i)] : 0);

    // Texture pointers are saved before the colours are replaced and put back by position, up to
    // the shorter of the old and new palettes. Without keepTextures the list stays empty and
    // nothing is put back.
    std::vector<CTexture*> textures;
    if (keepTextures)
        for (int i = 0; i < palette.GetCount(); ++i)
            textures.push_back(palette.GetTexture(i));
    palette.SetColoursFromImage(image);
    for (int i = 0; i < palette.GetCount() && static_cast<size_t>(i) < textures.size(); ++i)
        palette.SetTexture(i, textures[static_cast<size_t>(i)]);
    // No flip is needed, because the image was filled in vertex row order.
    SetAlphaFromImage(grid, image);
    return true;
}

// Scans row by row from vertex (0, 0) and reports the first index outside 0..count - 1. The output
// arguments are left untouched when it returns false.
bool FindIndexOutsidePalette(const CTerrainGrid& grid, int count, int& col, int& row, int& index) {
    for (int r = 0; r < grid.vertsY(); ++r) {
        for (int c = 0; c < grid.vertsX(); ++c) {
            const int a = grid.GetAlphaIndex(c, r);
            if (a < 0 || a >= count) {
                col = c, row = r, index = a;
                return true;
            }
        }
    }
    return false;
}

} // namespace moraine
