/*
 * Exchanges terrain heights as 16-bit samples, in a grey PNG or in headerless RAW. Export spreads
 * the terrain's own lowest to highest height over the full sample range and hands that range back,
 * because the samples alone cannot restore absolute heights. Loading yields samples plus the range
 * if the file carried one; the caller then settles a HeightMapping and passes both to the import,
 * which rebuilds the grid. The path's extension alone chooses between RAW and the other route,
 * when writing and when reading.
 */
#include "project/Heightmap16.h"

#include "common/FileIO.h"
#include "common/ImageGrey16.h"
#include "project/Heightmap.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace moraine {

namespace {

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The cast matters because tolower is undefined for negative char values other than EOF, which
    // non-ASCII bytes can produce.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

bool IsRaw16Path(const std::filesystem::path& path) {
    const std::string ext = LowerExtension(path);
    return ext == ".r16" || ext == ".raw";
}

std::string FormatHeightRange(const HeightRange& range) {
    char text[64];
    // Nine significant digits are enough for a 32-bit float to read back as exactly the same
    // value.
    std::snprintf(text, sizeof text, "%.9g %.9g", double(range.low), double(range.high));
    return text;
}

bool ParseHeightRange(const std::string& text, HeightRange& range) {
    const char* p = text.c_str();
    char* end = nullptr;
    // strtof skips leading white space and leaves end at the first character it did not use, so
    // end == p means no number was found. "0 512" gives 0 and 512, while "0" and "0 512 m" are
    // refused. The caller's range is assigned only once everything has passed.
    const float low = std::strtof(p, &end);
    if (end == p) return false;
    p = end;
    const float high = std::strtof(p, &end);
    if (end == p) return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0' || !std::isfinite(low) || !std::isfinite(high) || low > high) return false;
    range = {low, high};
    return true;
}

bool MakeHeightSamples16(const CTerrainGrid& grid, GreyImage16& image, HeightRange& range,
                         std::string& error) {
    if (grid.vertexCount() <= 0) {
        error = "The terrain has no vertices to write";
        return false;
    }
    const float* heights = grid.HeightBuffer(0);
    const auto [lo, hi] = std::minmax_element(heights, heights + grid.vertexCount());
    GreyImage16 out;
    out.width = grid.vertsX();
    out.height = grid.vertsY();
    out.pixels.resize(size_t(grid.vertexCount()));
    // The difference is taken in double so that two large floats cannot overflow it. Flat terrain
    // has a span of 0 and takes the 0.0 branch below instead of dividing by it.
    const double span = double(*hi) - double(*lo);
    for (int row = 0; row < grid.vertsY(); ++row) {
        const int y = grid.vertsY() - 1 - row; // north edge on top
        for (int col = 0; col < grid.vertsX(); ++col) {
            const double t = span > 0 ? (double(heights[grid.VertexIndex(col, row)]) - *lo) / span : 0.0;
            // For a range of 100 to 300, a height of 150 gives t = 0.25, then 16383.75, stored as
            // 16384.
            out.pixels[size_t(y) * size_t(out.width) + size_t(col)] =
                uint16_t(std::clamp(std::lround(t * 65535.0), 0L, 65535L));
        }
    }
    range = {*lo, *hi};
    out.text.emplace_back(kHeightRangeKey, FormatHeightRange(range));
    image = std::move(out);
    return true;
}

bool ExportHeightmap16(const CTerrainGrid& grid, const std::filesystem::path& path, HeightRange& range,
                       std::string& error) {
    if (IsProjectFile(path)) {
        error = RefuseProjectOverwrite(path);
        return false;
    }
    GreyImage16 image;
    HeightRange written;
    if (!MakeHeightSamples16(grid, image, written, error)) return false;
    std::vector<uint8_t> bytes;
    if (IsRaw16Path(path)) {
        bytes.reserve(image.pixels.size() * 2);
        // Low byte first, whatever the machine's own byte order: 0x1234 is written as 0x34, 0x12.
        for (uint16_t v : image.pixels) {
            bytes.push_back(uint8_t(v & 0xFF));
            bytes.push_back(uint8_t(v >> 8));
        }
    } else if (!EncodeGrey16Png(image, bytes, error)) {
        return false;
    }
    if (WriteError w = WriteFileAtomic(path, bytes); !w.empty()) {
        error = w;
        return false;
    }
    range = written;
    return true;
}

bool LoadHeightmap16(const std::filesystem::path& path, int rawWidth, int rawHeight, GreyImage16& image,
                     std::optional<HeightRange>& fileRange, std::string& error) {
    if (!IsRaw16Path(path)) {
        GreyImage16 loaded;
        if (!LoadGreyImage(path, loaded, error)) return false;
        HeightRange range;
        // Cleared first, so a text that does not parse as a range leaves fileRange empty rather
        // than holding a value from an earlier load.
        fileRange.reset();
        if (ParseHeightRange(loaded.Text(kHeightRangeKey), range)) fileRange = range;
        image = std::move(loaded);
        return true;
    }
    // A RAW file larger than the largest heightmap is refused before it is read.
    constexpr uint64_t kMaxBytes = uint64_t(kMaxHeightmapSide) * kMaxHeightmapSide * 2;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error, kMaxBytes)) return false;
    if (bytes.size() % 2 != 0 || bytes.empty()) {
        error = path.string() + ": a 16-bit RAW file holds an even, non-zero number of bytes";
        return false;
    }
    const size_t count = bytes.size() / 2;
    // Zero or a negative side means "not given". With neither side the samples must form a square,
    // as 66049 make 257 x 257. With one side the other is derived: 12 samples at width 4 give
    // height 3. Integer division drops any remainder, so 10 samples at width 4 give height 2, and
    // the product check below refuses them because 8 is not 10.
    size_t w = size_t(std::max(rawWidth, 0)), h = size_t(std::max(rawHeight, 0));
    if (w == 0 && h == 0) {
        w = size_t(std::llround(std::sqrt(double(count))));
        h = w;
    } else if (h == 0) {
        h = w ? count / w : 0;
    } else if (w == 0) {
        w = count / h;
    }
    if (w == 0 || h == 0 || w * h != count) {
        error = path.string() + ": " + std::to_string(count) +
                " samples do not make the size given (or a square); give the width and height";
        return false;
    }
    GreyImage16 out;
    out.width = int(w);
    out.height = int(h);
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i)
        out.pixels[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // RAW has no place for a range, so the caller has to supply one for the import.
    fileRange.reset();
    image = std::move(out);
    return true;
}

bool ImportHeightmap16(CTerrainGrid& grid, CUndoStack& undo, const GreyImage16& image,
                       const HeightMapping& mapping, std::string& error) {
    const HeightRange& r = mapping.range;
    // Only the fields of the chosen mode are checked. The conditions are written as what must hold
    // and then negated, so NaN is refused along with negative values.
    if (mapping.dem ? !(std::isfinite(mapping.demScale) && mapping.demScale >= 0)
                    : !(std::isfinite(r.low) && std::isfinite(r.high) && r.low >= 0 && r.high >= r.low)) {
        error = heightmap_text::kNegativeHeight;
        return false;
    }
    if (image.IsNull()) {
        error = heightmap_text::kNoImage;
        return false;
    }
    const int w = image.width, h = image.height;
    if (w > kMaxHeightmapSide || h > kMaxHeightmapSide) {
        error = heightmap_text::kTooLarge;
        return false;
    }
    if (w < 2 || h < 2) {
        error = heightmap_text::kTooSmall;
        return false;
    }
    // Taken after the size checks, since the minimum of an empty sequence must not be
    // dereferenced. It is used only in DEM mode.
    const uint16_t lowest = *std::min_element(image.pixels.begin(), image.pixels.end());
    undo.Push(grid);
    grid.Create(w - 1, h - 1, float(w - 1) * 128.0f, float(h - 1) * 128.0f);
    float* heights = grid.HeightBuffer(0);
    const double span = double(r.high) - double(r.low);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row; // the picture's top row is the north edge
        for (int col = 0; col < w; ++col) {
            const uint16_t v = image.At(col, y);
            // As a DEM with lowest sample 1200 and scale 2, a sample of 1210 becomes height 20.
            // With a range of 100 to 300, sample 16384 comes back as about 150.0008, so a round
            // trip is close but not always exact.
            const double z =
                mapping.dem ? double(v - lowest) * mapping.demScale : r.low + double(v) / 65535.0 * span;
            heights[grid.VertexIndex(col, row)] = float(z);
        }
    }
    grid.CopyHeightBuffer(1, 0);
    return true;
}

} // namespace moraine
