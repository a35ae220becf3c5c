/*
 * Creates a demo work folder: five procedural ground textures, a readme and a project whose small
 * terrain is painted with those textures by height. Pictures and terrain come from the same noise:
 * Hash gives lattice values, Lattice blends them, Fbm sums several scales, and Texel or DemoHeight
 * turns the sums into colours or heights. Nothing is random, so the same texture size gives the
 * same pixels and heights on each run. WriteDemoMod first checks the size and looks for existing
 * files, then stages each output in a FileGroup and commits the group as its last step.
 */
#include "project/DemoMod.h"

#include "common/FileIO.h"
#include "common/Image.h"
#include "project/ProjectFile.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace moraine {

namespace {

enum Kind { kSand, kGrass, kDirt, kRock, kSnow };

// Unsigned arithmetic wraps, so the result is well defined. The right shifts carry high bits down,
// which matters because Lattice uses only the low 16 bits. Changing a constant changes every
// texture and the terrain.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Value noise on a lattice of `period` cells across the picture, so that it tiles.
float Lattice(float u, float v, int period, uint32_t seed) {
    const float x = u * float(period), y = v * float(period);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int i, int j) {
        // Wraps lattice indices into 0..period-1, negative ones included: with period 8, index 8
        // becomes 0 and -1 becomes 7. The right edge thus reads the same values as the left one.
        const uint32_t wi = uint32_t((i % period + period) % period),
                       wj = uint32_t((j % period + period) % period);
        return float(Hash(wi, wj, seed) & 0xFFFF) / 65535.0f;
    };
    // Smoothstep weights have zero slope at the lattice points, which avoids visible creases
    // between cells; 0.25 becomes 0.15625.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Each octave doubles the period and halves the weight. Periods stay whole numbers, so the sum
// still tiles, and dividing by the total weight (0.875 for three octaves) keeps it within 0..1. At
// least one octave is needed, or this divides 0 by 0.
float Fbm(float u, float v, int basePeriod, int octaves, uint32_t seed) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += Lattice(u, v, basePeriod << o, seed + uint32_t(o)) * amplitude;
        total += amplitude;
        amplitude *= 0.5f;
    }
    return sum / total;
}

uint32_t Mix(const float a[3], const float b[3], float t) {
    // Callers add up weights that can leave 0..1, as the rock cracks and grass blades do, and rely
    // on this clamp.
    t = std::clamp(t, 0.0f, 1.0f);
    // Channel 0 goes into the lowest byte, and the top byte stays 0 until MakeDemoTexture fills
    // it.
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k)
        c |= uint32_t(std::clamp(a[k] + (b[k] - a[k]) * t, 0.0f, 255.0f)) << (8 * k);
    return c;
}

uint32_t Texel(int kind, float u, float v) {
    switch (kind) {
    case kSand: {
        static const float lo[3] = {176, 150, 104}, hi[3] = {232, 210, 160};
        // Twelve whole waves across the picture make the ripples meet at the left and right edges;
        // the noise bends them by shifting the phase by up to 1.5 waves.
        const float ripple = 0.5f + 0.5f * std::sin((u * 12 + Fbm(u, v, 4, 3, 11) * 1.5f) * 6.2831853f);
        return Mix(lo, hi, 0.55f * Fbm(u, v, 8, 5, 12) + 0.3f * ripple + 0.15f * Fbm(u, v, 64, 2, 13));
    }
    case kGrass: {
        static const float lo[3] = {38, 70, 22}, hi[3] = {118, 160, 62};
        const float blades = Fbm(u, v, 64, 2, 21);
        return Mix(lo, hi, 0.45f * Fbm(u, v, 4, 5, 22) + 0.55f * blades * blades * 1.4f);
    }
    case kDirt: {
        static const float lo[3] = {70, 48, 30}, hi[3] = {140, 106, 72};
        const float pebbles = Fbm(u, v, 32, 2, 31) > 0.62f ? 0.25f : 0.0f;
        return Mix(lo, hi, 0.8f * Fbm(u, v, 8, 5, 32) + pebbles);
    }
    case kRock: {
        static const float lo[3] = {62, 60, 58}, hi[3] = {168, 160, 150};
        // Folds the noise around 0.5: 0.5 gives 1, and both 0 and 1 give 0, which draws bright
        // ridge lines.
        const float ridge = 1.0f - std::fabs(Fbm(u, v, 4, 5, 41) * 2.0f - 1.0f);
        // Only a narrow band of noise, 0.48 to 0.52, is darkened, so the cracks come out as thin
        // lines.
        const float crack = std::fabs(Fbm(u, v, 8, 3, 42) - 0.5f) < 0.02f ? -0.35f : 0.0f;
        return Mix(lo, hi, 0.6f * ridge + 0.4f * Fbm(u, v, 32, 3, 43) + crack);
    }
    // Snow, and also any kind not listed above. The mix runs from 0.35 to 1.05 before Mix clamps
    // it.
    default: {
        static const float lo[3] = {196, 206, 222}, hi[3] = {250, 252, 255};
        return Mix(lo, hi, 0.7f + 0.5f * (Fbm(u, v, 4, 5, 51) - 0.5f) + 0.2f * (Fbm(u, v, 64, 2, 52) - 0.5f));
    }
    }
}

// Rolling hills with one ridge: enough relief for every height band.
float DemoHeight(float u, float v) {
    const float hills = Fbm(u, v, 2, 5, 77);
    // A bell curve across u with its crest at 0.7, falling to about 0.37 of its height at u =
    // 0.95. It rises along v from 0.6 to full strength at v = 1.
    const float ridge = std::exp(-std::pow((u - 0.7f) * 4.0f, 2.0f)) * (0.6f + 0.4f * v);
    return (hills * 0.7f + ridge * 0.6f) * 900.0f;
}

} // namespace

const std::vector<DemoTexture>& DemoTextures() {
    // Ordered from low ground to high: WriteDemoMod uses the position in this list both as palette
    // index and as height band.
    static const std::vector<DemoTexture> textures = {{"sand.tga", kSand},
                                                      {"grass.jpg", kGrass},
                                                      {"dirt.jpg", kDirt},
                                                      {"rock.jpg", kRock},
                                                      {"snow.tga", kSnow}};
    return textures;
}

bool MakeDemoTexture(int kind, int size, Image& image) {
    // Accepts powers of two from 8 up: 16 & 15 is 0, while 12 & 11 is 8 and is refused. The image
    // is created only once the size has passed.
    if (size < 8 || (size & (size - 1)) != 0 || !image.Create(size, size, 24)) return false;
    for (int y = 0; y < size; ++y) {
        uint32_t* row = image.ColourRow(y);
        for (int x = 0; x < size; ++x)
            row[x] = Texel(kind, float(x) / float(size), float(y) / float(size)) | 0xFF000000u;
    }
    return true;
}

bool WriteDemoMod(const std::filesystem::path& folder, int textureSize, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path textures = folder / "textures" / kDemoTextureSet;
    const fs::path readmePath = folder / "scripts" / "README.txt";
    const fs::path projectPath = folder / "maps" / "demo.mrn";
    Image probe;
    // A trial texture, so that a bad size is reported before any file is staged.
    if (!MakeDemoTexture(kSand, textureSize, probe)) {
        error = "Bad demo texture size " + std::to_string(textureSize);
        return false;
    }
    // A demo made before may hold the user's own work by now: nothing is replaced.
    std::vector<fs::path> targets{readmePath, projectPath};
    for (const auto& t : DemoTextures())
        targets.push_back(textures / t.name);
    std::string existing;
    for (const fs::path& target : targets) {
        std::error_code ec;
        // Looks at the link itself, so a dangling symbolic link counts as existing. A path that
        // may not be examined counts too, since it cannot be shown to be free.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found ||
            ec == std::errc::permission_denied)
            existing += (existing.empty() ? "" : ", ") + target.lexically_relative(folder).generic_string();
    }
    if (!existing.empty()) {
        error = "Nothing written: " + folder.string() + " already holds " + existing +
                "; choose a new folder for the demo";
        return false;
    }
    // Every file goes to a temporary one first; all of them take their names together, or none does.
    FileGroup group;
    // An empty path means the file could not be staged, with the reason in error. Returning early
    // skips Commit, so no target takes its name.
    auto stage = [&group, &error](const fs::path& target) {
        const fs::path temp = group.Add(target, error);
        return temp;
    };
    for (const auto& t : DemoTextures()) {
        Image image;
        ImageFormat format;
        if (!MakeDemoTexture(t.kind, textureSize, image) || !ImageFormatFromExtension(t.name, format)) {
            error = "Bad demo texture size " + std::to_string(textureSize);
            return false;
        }
        const fs::path temp = stage(textures / t.name);
        if (temp.empty() || !SaveImage(temp, image, format, error)) return false;
    }

    CTerrainGrid grid;
    grid.Create(32, 32, 4096, 4096);
    float* heights = grid.HeightBuffer(0);
    float top = 0;
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col) {
            const float h = DemoHeight(float(col) / 32.0f, float(row) / 32.0f);
            heights[grid.VertexIndex(col, row)] = h;
            top = std::max(top, h);
        }
    grid.CopyHeightBuffer(1, 0);
    const auto& set = DemoTextures();
    // Matched to the textures by index, so it needs at least as many entries as DemoTextures().
    static const uint32_t colours[] = {0x60C8E8, 0x30B040, 0x305880, 0x808080, 0xFFFFFF};
    std::vector<CPaletteRecord> palette;
    for (size_t i = 0; i < set.size(); ++i)
        palette.push_back({colours[i], std::string(kDemoTextureSet) + "\\" + set[i].name});
    for (int v = 0; v < grid.vertexCount(); ++v) {
        // Scales the height to 0..1 of the highest vertex and cuts it into equal bands: with five
        // textures, 0.5 gives int(2.5) = 2, dirt. The highest vertex gives 5, which the min brings
        // back to 4, snow.
        const float t = top > 0 ? heights[v] / top : 0;
        grid.SetAlphaIndex(v, std::min(int(set.size()) - 1, int(t * float(set.size()))));
    }
    const std::string readme =
        "Demo work folder made by moraine-cli demo-mod: procedural ground textures in\r\n"
        "textures/moraine_demo and a demo project in maps/demo.mrn.\r\n";
    const fs::path readmeTemp = stage(readmePath);
    if (readmeTemp.empty()) return false;
    if (WriteError w = WriteFileAtomic(readmeTemp, readme); !w.empty()) {
        error = w;
        return false;
    }
    const fs::path projectTemp = stage(projectPath);
    if (projectTemp.empty()) return false;
    ProjectStatus saved = SaveProject(projectTemp, grid, palette, {});
    if (!saved) {
        error = saved.error;
        return false;
    }
    if (WriteError w = group.Commit(); !w.empty()) {
        error = w;
        return false;
    }
    return true;
}

} // namespace moraine
