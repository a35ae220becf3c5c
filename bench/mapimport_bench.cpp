// Import of a 256 x 256-cell terrain map (131,072 brushes, written by the exporter): reading the file
// alone, parsing the brushes (built whole, and read for the rebuild alone), and the whole import (entity
// walk, brush reading, grid rebuild).
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "common/FileIO.h"
#include "common/TextBuffer.h"
#include "mapio/MapEntityEditor.h"
#include "mapio/TerrainExport.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;

// Writes one terrain map to a folder of its own and deletes the folder at exit. The grid and
// export settings are needed only while the text is written; the benchmarks use just the path, the
// folder and the byte count.
struct MapFile {
    fs::path dir, path;
    size_t bytes = 0;
    MapFile() {
        dir = fs::temp_directory_path() / ("moraine-mapimport-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        path = dir / "big.map";
        CTerrainGrid grid;
        grid.Reset();
        // Cells of 16384 / 256 = 64 units. The cell count is checked again after the import in
        // BM_ImportMap, so both must change together.
        grid.Create(256, 256, 16384, 16384);
        grid.SetOrigin({20000, -12000, 0});
        for (int row = 0; row < grid.vertsY(); ++row)
            for (int col = 0; col < grid.vertsX(); ++col)
                grid.SetHeight(col, row,
                               600.0f + 500.0f * std::sin(float(col) * 0.07f) * std::cos(float(row) * 0.05f) +
                                   float((col * 7919 + row * 104729) % 97));
        CMapExportInput input;
        input.grid = &grid;
        input.palette.resize(2);
        CExportOptions options;
        options.includeModels = 0;
        options.textureFolder = "bench";
        CTextBufferList remap;
        moraine::MapTextWriter out;
        WriteMapText(out, input, options, remap);
        // Taken from the writer, so it is the size of the text as written and needs no look at the
        // file.
        bytes = out.Size();
        moraine::WriteFileAtomic(path, out.Text());
    }
    ~MapFile() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The first call writes the map; each benchmark makes that call before its loop, so the export is
// not timed.
const MapFile& Map() {
    static MapFile map;
    return map;
}

void BM_ReadFileAlone(benchmark::State& state) {
    const MapFile& map = Map();
    for (auto _ : state) {
        // The string is made inside the loop, so each pass pays for its memory again.
        std::string text;
        benchmark::DoNotOptimize(ReadWholeFile(map.path, text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(map.bytes));
}
BENCHMARK(BM_ReadFileAlone)->Unit(benchmark::kMillisecond);

// Times the parsing of the terrain entity alone: finding it and copying its text out of the editor
// happen before the loop.
void BM_ParseTerrainBrushes(benchmark::State& state) {
    const MapFile& map = Map();
    CMapEntityEditor editor;
    editor.Open(map.path);
    // NextEntity has to come first, as it moves to the entity whose text is then searched. The
    // quotes are part of the search, so a longer value such as "terrain2" does not match. The loop
    // also ends when the entities run out.
    while (editor.NextEntity() && editor.GetEntityText().Find("\"terrain\"") < 0) {
    }
    const std::string entity = editor.GetEntityText().Str();
    for (auto _ : state) {
        CBrushList brushes;
        brushes.ParseEntity(entity);
        benchmark::DoNotOptimize(brushes.GetCount());
    }
    // Counts the entity's text and not the whole file, since only that is parsed.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entity.size()));
}
BENCHMARK(BM_ParseTerrainBrushes)->Unit(benchmark::kMillisecond);

// What the import does with the same text: the rebuild's summary read straight from the planes.
void BM_SummariseTerrainBrushes(benchmark::State& state) {
    const MapFile& map = Map();
    CMapEntityEditor editor;
    editor.Open(map.path);
    while (editor.NextEntity() && editor.GetEntityText().Find("\"terrain\"") < 0) {
    }
    const std::string entity = editor.GetEntityText().Str();
    for (auto _ : state) {
        // A new summary each pass, so that one pass does not add to the brushes of another.
        CTerrainBrushSummary summary;
        summary.AddEntity(entity);
        benchmark::DoNotOptimize(summary.brushes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entity.size()));
}
BENCHMARK(BM_SummariseTerrainBrushes)->Unit(benchmark::kMillisecond);

// Times the import from path to rebuilt grid. Everything it fills is made anew in each pass, so no
// pass finds the terrain or textures of the one before, and making these objects is part of the
// time.
void BM_ImportMap(benchmark::State& state) {
    const MapFile& map = Map();
    for (auto _ : state) {
        CTerrainGrid grid;
        grid.Reset();
        CAlphamapMan palette;
        CTextureList textures;
        CBrushList world;
        CMapImportOptions options;
        options.selectedTerrain = 0;
        // The import works in the folder that MapFile removes at exit.
        options.workFolder = map.dir;
        CMapImportResult result;
        std::string error;
        ImportMap(map.path, options, {grid, palette, textures, world, nullptr}, result, error);
        // The outcome is judged by the result and the grid: a pass counts only if the terrain was
        // rebuilt with the 256 cells across that were exported.
        if (!result.terrainRebuilt || grid.cellsX() != 256) state.SkipWithError("terrain not rebuilt");
    }
    // Uses the whole file's size, so the rate can be set directly against BM_ReadFileAlone.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(map.bytes));
}
BENCHMARK(BM_ImportMap)->Unit(benchmark::kMillisecond);

} // namespace
