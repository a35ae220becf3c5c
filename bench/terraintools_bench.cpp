// The terrain tools on the largest grid (1024 x 1024 cells): hydraulic erosion with 200,000 droplets
// (the time per 10,000 droplets is the "s_per_10k" counter), thermal passes, a stamp over the whole
// terrain and a dense scatter with spacing.
#include "common/ImageGrey16.h"
#include "models/Scatter.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"
#include "terrain/TerrainGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace moraine;

namespace {

constexpr int kCells = 1024;

// Rolling hills of 128-unit cells, steep enough for droplets to run a full lifetime.
CTerrainGrid& Hills() {
    static CTerrainGrid grid;
    if (grid.cellCount() == 0) {
        grid.Create(kCells, kCells, 128.0f * kCells, 128.0f * kCells);
        for (int row = 0; row < grid.vertsY(); ++row)
            for (int col = 0; col < grid.vertsX(); ++col)
                grid.SetHeight(col, row,
                               3000.0f +
                                   1500.0f * std::sin(0.021f * float(col)) * std::cos(0.017f * float(row)) +
                                   400.0f * std::sin(0.13f * float(col + 2 * row)));
    }
    return grid;
}

void BM_Hydraulic(benchmark::State& state) {
    const HeightField start = CopyHeightField(Hills());
    ErosionSettings s;
    s.iterations = int(state.range(0));
    for (auto _ : state) {
        HeightField f = start;
        Erode(f, s);
        benchmark::DoNotOptimize(f.heights.data());
    }
    // Seconds per 10,000 droplets: the runs' 10,000-droplet batches as a rate, inverted.
    state.counters["s_per_10k"] =
        benchmark::Counter(double(state.iterations()) * double(s.iterations) / 10000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Hydraulic)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_Thermal(benchmark::State& state) {
    const HeightField start = CopyHeightField(Hills());
    ErosionSettings s;
    s.kind = ErosionKind::Thermal;
    s.iterations = int(state.range(0));
    for (auto _ : state) {
        HeightField f = start;
        Erode(f, s);
        benchmark::DoNotOptimize(f.heights.data());
    }
}
BENCHMARK(BM_Thermal)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_StampWholeTerrain(benchmark::State& state) {
    GreyImage16 image;
    image.width = image.height = 1025;
    image.pixels.resize(1025 * 1025);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint16_t(i * 2654435761u >> 16);
    StampSettings s;
    s.radius = 64.0f * kCells;
    CTerrainGrid& grid = Hills();
    for (auto _ : state) {
        int first = 0, last = 0;
        s.mode = StampCompare; // leaves the hills as they are for the other benchmarks
        s.height = 0;
        ApplyStamp(grid, image, s, first, last);
        benchmark::DoNotOptimize(first);
    }
}
BENCHMARK(BM_StampWholeTerrain)->Unit(benchmark::kMillisecond);

void BM_Scatter(benchmark::State& state) {
    ScatterRules r;
    r.density = 10; // 171,799 tries over 131,072 x 131,072 units
    r.spacing = 256;
    r.maxSlope = 40;
    size_t placed = 0;
    for (auto _ : state) {
        std::string error;
        placed = Scatter(Hills(), r, {}, error).size();
    }
    state.counters["placed"] = double(placed);
}
BENCHMARK(BM_Scatter)->Unit(benchmark::kMillisecond);

} // namespace
