// Terrain entity export of a 256 x 256-cell terrain (131,072 brushes): the map text alone, the same text
// through printf for comparison, and the whole map file written to disk.
#include "mapio/TerrainExport.h"
#include "terrain/TerrainGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace moraine;

namespace {

// The terrain that every benchmark here exports, with the input, options and remap list the writer
// needs. The input keeps a pointer to the grid beside it, so an object of this type must not be
// copied or moved: the copy would still point at the first one's grid.
struct Terrain {
    CTerrainGrid grid;
    CMapExportInput input;
    CExportOptions options;
    CTextBufferList remap;

    Terrain() {
        // 65536 / 256 gives cells of 256 units, and two triangles a cell give the 131,072 brushes.
        grid.Create(256, 256, 65536, 65536);
        // A rough terrain far from the map origin, so the numbers have their full width.
        for (int i = 0; i < grid.vertexCount(); ++i)
            grid.HeightRef(i) = 900.0f * std::sin(float(i) * 0.37f) * std::cos(float(i) * 0.0113f) + 1000.0f;
        grid.SetOrigin({-12345.5f, 23456.25f, -789.0f});
        input.grid = &grid;
        input.palette.resize(3);
        options.textureFolder = "bench";
        options.alphamapFile = "maps/bench.pcx";
        options.gridSize = "256 256 512";
        // Comes after the options are filled, since it is given them. The 3 is the size of the
        // palette above and must follow it.
        BuildVertexRemapList(remap, "", options, 3);
    }
};

// Built once, at the first call, which each benchmark makes before its timed loop.
Terrain& Shared() {
    static Terrain terrain;
    return terrain;
}

void BM_MapText(benchmark::State& state) {
    Terrain& t = Shared();
    size_t bytes = 0;
    for (auto _ : state) {
        // A new writer each pass, so the growth of its buffer is part of the time.
        moraine::MapTextWriter out;
        int brushes = WriteMapText(out, t.input, t.options, t.remap);
        benchmark::DoNotOptimize(brushes);
        bytes = out.Size();
    }
    // Every pass writes the same text, so the size of the last one times the number of passes is
    // the total.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MapText)->Unit(benchmark::kMillisecond);

// The same text handed on in pieces, as the export streams a new map to its file.
void BM_MapTextStreamed(benchmark::State& state) {
    Terrain& t = Shared();
    size_t bytes = 0;
    for (auto _ : state) {
        // The sink adds up the pieces, so the count starts again each pass; otherwise the total
        // would be multiplied by the passes a second time below.
        bytes = 0;
        moraine::MapTextWriter out;
        out.SetSink(
            [&bytes](std::string_view piece) {
                bytes += piece.size();
                benchmark::DoNotOptimize(piece.data());
                return std::string();
            },
            size_t(8) << 20);
        WriteMapText(out, t.input, t.options, t.remap);
        // Called before the pass ends so that pieces handed on only at the finish are counted too.
        out.Finish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_MapTextStreamed)->Unit(benchmark::kMillisecond);

// The brush lines as snprintf("%1.0f") writes them: the pace the fast formatter replaces.
void BM_MapTextPrintf(benchmark::State& state) {
    Terrain& t = Shared();
    const CTerrainGrid& grid = t.grid;
    const CVector3 o = grid.GetOrigin();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        // 131,072 * 340 is about 44.6 MB taken at once, which spares most of the copying as the
        // string grows.
        out.reserve(size_t(grid.triangleCount()) * 340);
        char line[512];
        for (int tri = 0; tri < grid.triangleCount(); ++tri) {
            int v[3];
            grid.TriangleVertices(tri, v);
            float p[6][3];
            for (int k = 0; k < 3; ++k) {
                // Vertices are numbered row by row: in this grid of 257 columns, vertex 300 is
                // column 43 of row 1. Points 0 to 2 are the triangle's corners on the surface, and
                // 3 to 5 stand at the same x and y below them.
                p[k][0] = p[k + 3][0] = grid.GetColumnX(v[k] % grid.vertsX()) + o.x;
                p[k][1] = p[k + 3][1] = grid.GetRowY(v[k] / grid.vertsX()) + o.y;
                // The height is floored before the origin is added: 1000.7 becomes 1000, then 211
                // with the origin at -789. The underside lies flat at -853.
                p[k][2] = std::floor(grid.HeightBuffer(0)[v[k]]) + o.z;
                p[k + 3][2] = o.z - 64;
            }
            // Top, underside and three walls, each as three indices into p. The order of the
            // points decides which way a plane faces, so swapping two of them would turn that side
            // of the brush round.
            const int planes[5][3] = {{0, 2, 1}, {3, 4, 5}, {0, 3, 5}, {3, 0, 1}, {1, 2, 5}};
            int n = std::snprintf(line, sizeof line, "// brush %d\r\n{\r\n", tri);
            out.append(line, size_t(n));
            for (const auto& pl : planes) {
                // The returned length is used as it is, so a line has to fit the 512-byte buffer;
                // with these coordinates it stays under 120 characters.
                n = std::snprintf(
                    line, sizeof line,
                    "( %1.0f %1.0f %1.0f ) ( %1.0f %1.0f %1.0f ) ( %1.0f %1.0f %1.0f ) %s 0 0 0 0.5 0.5 "
                    "134217728 0 0\r\n",
                    p[pl[0]][0], p[pl[0]][1], p[pl[0]][2], p[pl[1]][0], p[pl[1]][1], p[pl[1]][2], p[pl[2]][0],
                    p[pl[2]][1], p[pl[2]][2], "common/caulk");
                out.append(line, size_t(n));
            }
            out.append("}\r\n");
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_MapTextPrintf)->Unit(benchmark::kMillisecond);

// The whole map export to a file (text, atomic write with its flush to disk).
void BM_ExportMapFile(benchmark::State& state) {
    Terrain& t = Shared();
    // A copy, because the shared options also serve the other benchmarks. The metashader and
    // alphamap are switched off so that the time is that of the map file.
    CExportOptions options = t.options;
    options.saveMetashader = options.saveAlphamap = 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("mapexport_bench_" + std::to_string(getpid()) + ".map");
    size_t bytes = 0;
    for (auto _ : state) {
        CMapExportResult result = ExportTerrain(t.input, options, "", path, {});
        if (!result.ok) state.SkipWithError(result.errors.front().c_str());
        bytes = std::filesystem::file_size(path);
    }
    // Removed after the loop, so each pass after the first exports to a path where the previous
    // file may still stand.
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ExportMapFile)->Unit(benchmark::kMillisecond);

} // namespace
