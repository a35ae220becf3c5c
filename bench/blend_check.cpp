// Does the compiled map blend the terrain where the mapper painted it? Reads a Quake III BSP (IBSP 46) and
// the project it was exported from, and for every painted-edge vertex of the project (its alphamap index
// differs from one of its eight neighbours') finds the terrain's draw vertices at that x, y and reads the
// texture they show: q3map2 gives each terrain triangle the shader <metashader>_<low>to<high> (or _<i>
// when its corners agree) and each vertex alpha 255 when it holds the high index, 0 otherwise.
//   blend_check PROJECT.mrn MAP.bsp SHADER   (SHADER: the terrain entity's "shader" value, folder/name)
#include "common/FileIO.h"
#include "project/ProjectFile.h"
#include "terrain/TerrainGrid.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

using namespace moraine;

constexpr int kLumpShaders = 1;
constexpr int kLumpDrawVerts = 10;
constexpr int kLumpSurfaces = 13;
constexpr int kLumpCount = 17;
constexpr size_t kShaderSize = 72;   // name[64], surface flags, content flags
constexpr size_t kDrawVertSize = 44; // xyz, st, lightmap st, normal, rgba
constexpr size_t kSurfaceSize = 104;

int32_t ReadInt(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float ReadFloat(const std::vector<uint8_t>& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

struct Lump {
    size_t offset = 0, count = 0;
};

struct DrawVert {
    float x = 0, y = 0;
    int alpha = 0;
    int shader = -1;
};

struct Bsp {
    std::vector<std::string> shaders;
    std::vector<DrawVert> verts; // the vertices of every surface, each with its surface's shader
    size_t surfaces = 0;
};

// Empty on success, otherwise why the file is refused. Every count and offset is checked against the
// file's size before it is used.
std::string ReadBsp(const std::vector<uint8_t>& b, Bsp& bsp) {
    const size_t headerSize = 8 + 8 * size_t(kLumpCount);
    if (b.size() < headerSize) return "too short for a BSP header";
    if (std::memcmp(b.data(), "IBSP", 4) != 0) return "not an IBSP file";
    if (ReadInt(b, 4) != 46) return "IBSP version " + std::to_string(ReadInt(b, 4)) + ", not 46";
    auto lump = [&](int n, size_t itemSize, Lump& out) -> std::string {
        const int32_t offset = ReadInt(b, 8 + 8 * size_t(n));
        const int32_t length = ReadInt(b, 12 + 8 * size_t(n));
        if (offset < 0 || length < 0 || size_t(offset) > b.size() ||
            size_t(length) > b.size() - size_t(offset))
            return "lump " + std::to_string(n) + " lies outside the file";
        if (size_t(length) % itemSize != 0) return "lump " + std::to_string(n) + " has a broken size";
        out = {size_t(offset), size_t(length) / itemSize};
        return {};
    };
    Lump shaders, verts, surfaces;
    for (auto [n, size, out] :
         {std::tuple{kLumpShaders, kShaderSize, &shaders}, std::tuple{kLumpDrawVerts, kDrawVertSize, &verts},
          std::tuple{kLumpSurfaces, kSurfaceSize, &surfaces}})
        if (std::string e = lump(n, size, *out); !e.empty()) return e;
    bsp.shaders.clear();
    for (size_t i = 0; i < shaders.count; ++i) {
        const char* name = reinterpret_cast<const char*>(b.data() + shaders.offset + i * kShaderSize);
        bsp.shaders.emplace_back(name, strnlen(name, 64));
    }
    bsp.verts.clear();
    bsp.surfaces = surfaces.count;
    // Every surface's range is checked against the vertex lump; surfaces of a compiled map do not share
    // vertices, so a total far past the lump's is a broken file, not a map.
    for (size_t s = 0; s < surfaces.count; ++s) {
        const size_t at = surfaces.offset + s * kSurfaceSize;
        const int32_t shader = ReadInt(b, at);
        const int32_t first = ReadInt(b, at + 12);
        const int32_t count = ReadInt(b, at + 16);
        if (shader < 0 || size_t(shader) >= bsp.shaders.size())
            return "surface " + std::to_string(s) + " names shader " + std::to_string(shader) + " of " +
                   std::to_string(bsp.shaders.size());
        if (first < 0 || count < 0 || size_t(first) > verts.count ||
            size_t(count) > verts.count - size_t(first))
            return "surface " + std::to_string(s) + " has vertices outside the vertex lump";
        if (bsp.verts.size() + size_t(count) > 4 * verts.count)
            return "the surfaces share vertices more than a compiled map does";
        for (int32_t k = 0; k < count; ++k) {
            const size_t v = verts.offset + (size_t(first) + size_t(k)) * kDrawVertSize;
            bsp.verts.push_back({ReadFloat(b, v), ReadFloat(b, v + 4), int(b[v + 43]), shader});
        }
    }
    return {};
}

// What a terrain draw vertex shows: its triangle's lowest and highest index (from the shader name) and the
// one its alpha picks. False when the shader is not one of the terrain's.
struct Shown {
    int index = -1, low = -1, high = -1;
};
bool ShownIndex(const std::string& shader, const std::string& prefix, int alpha, Shown& shown) {
    if (shader.size() <= prefix.size() || shader.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = shader.substr(prefix.size());
    int low = -1, high = -1;
    char tail = 0;
    if (std::sscanf(rest.c_str(), "%dto%d%c", &low, &high, &tail) == 2 && low >= 0 && high > low) {
        shown = {alpha >= 128 ? high : low, low, high};
        return true;
    }
    if (std::sscanf(rest.c_str(), "%d%c", &low, &tail) == 1 && low >= 0) {
        shown = {low, low, low};
        return true;
    }
    return false;
}

struct Tally {
    long vertices = 0, matched = 0, missing = 0, wrong = 0, drawVerts = 0, drawMatched = 0;
    long wrongElsewhere = 0; // wrong where no three-index triangle explains it
    void Print(const char* what) const {
        std::printf("%s: %ld vertices, %ld match (%.2f%%), %ld wrong (%ld not from a three-index triangle), "
                    "%ld without a draw vertex; draw vertices %ld of %ld match\n",
                    what, vertices, matched, vertices ? 100.0 * double(matched) / double(vertices) : 100.0,
                    wrong, wrongElsewhere, missing, drawMatched, drawVerts);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROJECT.mrn MAP.bsp SHADER (the terrain's folder/name)\n", argv[0]);
        return 2;
    }
    CTerrainGrid grid;
    std::vector<CPaletteRecord> palette;
    std::vector<CModelRecord> models;
    if (ResultOf<float> loaded = LoadProject(argv[1], grid, palette, models); !loaded) {
        std::fprintf(stderr, "blend_check: %s: %s\n", argv[1], loaded.message.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(argv[2], bytes, error)) {
        std::fprintf(stderr, "blend_check: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    Bsp bsp;
    if (std::string refused = ReadBsp(bytes, bsp); !refused.empty()) {
        std::fprintf(stderr, "blend_check: %s: %s\n", argv[2], refused.c_str());
        return 1;
    }
    const std::string prefix = std::string("textures/") + argv[3] + "_";

    // Terrain draw vertices by the whole map unit they stand on; the export writes whole-unit corners and
    // q3map2 snaps to 1/8 unit.
    std::unordered_map<int64_t, std::vector<Shown>> byPoint;
    auto key = [](long x, long y) { return (int64_t(x) << 32) ^ int64_t(uint32_t(y)); };
    long terrainVerts = 0;
    for (const DrawVert& v : bsp.verts) {
        Shown shown;
        if (!ShownIndex(bsp.shaders[size_t(v.shader)], prefix, v.alpha, shown)) continue;
        ++terrainVerts;
        const double rx = std::round(v.x), ry = std::round(v.y);
        if (std::fabs(v.x - rx) > 0.2 || std::fabs(v.y - ry) > 0.2) continue; // an edge split, no grid vertex
        byPoint[key(long(rx), long(ry))].push_back(shown);
    }
    std::printf("%zu draw surfaces, %zu vertices, %ld on terrain shaders %s*\n", bsp.surfaces,
                bsp.verts.size(), terrainVerts, prefix.c_str());

    const CVector3 origin = grid.GetOrigin();
    const int vx = grid.vertsX(), vy = grid.vertsY();
    Tally painted, all;
    // (painted, shown, triangle's low, high) -> draw vertices, on painted edges
    std::map<std::tuple<int, int, int, int>, long> confusions;
    for (int row = 0; row < vy; ++row)
        for (int col = 0; col < vx; ++col) {
            const int index = grid.GetAlphaIndex(col, row);
            bool edge = false;
            for (int dr = -1; dr <= 1 && !edge; ++dr)
                for (int dc = -1; dc <= 1 && !edge; ++dc) {
                    const int c = col + dc, r = row + dr;
                    if (c >= 0 && r >= 0 && c < vx && r < vy && grid.GetAlphaIndex(c, r) != index)
                        edge = true;
                }
            const long x = std::lround(grid.GetColumnX(col) + origin.x);
            const long y = std::lround(grid.GetRowY(row) + origin.y);
            const auto found = byPoint.find(key(x, y));
            for (Tally* t : {&all, edge ? &painted : nullptr}) {
                if (!t) continue;
                ++t->vertices;
                if (found == byPoint.end()) {
                    ++t->missing;
                    continue;
                }
                bool ok = true, explained = true;
                for (const Shown& shown : found->second) {
                    ++t->drawVerts;
                    if (shown.index == index)
                        ++t->drawMatched;
                    else {
                        ok = false;
                        if (!(shown.low < index && index < shown.high)) explained = false;
                        if (t == &painted) ++confusions[{index, shown.index, shown.low, shown.high}];
                    }
                }
                ok ? ++t->matched : ++t->wrong;
                if (!ok && !explained) ++t->wrongElsewhere;
            }
        }
    painted.Print("painted-edge vertices");
    all.Print("all grid vertices");
    // A triangle whose corners hold three indices blends only its lowest and highest: a middle corner
    // shows the lowest.
    for (const auto& [what, count] : confusions) {
        const auto [index, shown, low, high] = what;
        std::printf("  painted %d shown %d (triangle %d..%d%s): %ld draw vertices\n", index, shown, low, high,
                    low < index && index < high ? ", three indices" : "", count);
    }
    return 0;
}
