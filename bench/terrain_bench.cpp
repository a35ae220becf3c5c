// The terrain model on the largest grid the Grid tab allows (1024 x 1024 cells, 1.05 million vertices,
// 2.1 million triangles): memory of a grid and of an undo snapshot, picking, colours, copying, undo,
// reshaping and mirroring.
#include "terrain/GridCommands.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace moraine;

namespace {

constexpr int kCells = 1024;

// Rolling hills with a few excluded triangles and swapped diagonals, so nothing is trivially uniform.
void Shape(CTerrainGrid& grid, int cells = kCells) {
    grid.Create(cells, cells, 32.0f * static_cast<float>(cells), 32.0f * static_cast<float>(cells));
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col)
            grid.SetHeight(col, row,
                           400.0f + 300.0f * std::sin(0.021f * static_cast<float>(col)) *
                                        std::cos(0.017f * static_cast<float>(row)));
    for (int k = 0; k < grid.cellCount(); k += 97) {
        grid.GetFace(k).diagonal ^= 1;
        grid.GetTriangle(2 * k)->excluded = 1;
    }
}

CTerrainGrid& Largest() {
    static CTerrainGrid grid;
    if (grid.cellCount() == 0) Shape(grid);
    return grid;
}

// A small grid beside the largest, to show that picking does not grow with the grid.
CTerrainGrid& GridOfSize(int cells) {
    if (cells == kCells) return Largest();
    static CTerrainGrid small;
    if (small.cellsX() != cells) Shape(small, cells);
    return small;
}

void GridMemory(benchmark::State& state) {
    CTerrainGrid& grid = Largest();
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.MemoryBytes());
    state.counters["bytes_per_cell"] =
        static_cast<double>(grid.MemoryBytes()) / static_cast<double>(grid.cellCount());
    state.counters["MB"] = static_cast<double>(grid.MemoryBytes()) / 1048576.0;
}
BENCHMARK(GridMemory)->Iterations(1);

void UndoSnapshotMemory(benchmark::State& state) {
    CTerrainGrid& grid = Largest();
    CUndoStack undo;
    undo.SetCapacity(1);
    undo.Push(grid);
    for (auto _ : state)
        benchmark::DoNotOptimize(undo.MemoryBytes());
    state.counters["bytes_per_cell"] =
        static_cast<double>(undo.MemoryBytes()) / static_cast<double>(grid.cellCount());
    state.counters["MB"] = static_cast<double>(undo.MemoryBytes()) / 1048576.0;
}
BENCHMARK(UndoSnapshotMemory)->Iterations(1);

// Points spread over the whole grid, a few of them exactly on columns, rows and diagonals.
std::vector<CVector2> Points(const CTerrainGrid& grid) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> x(grid.GetColumnX(0), grid.GetColumnX(grid.vertsX() - 1));
    std::uniform_real_distribution<float> y(grid.GetRowY(0), grid.GetRowY(grid.vertsY() - 1));
    std::vector<CVector2> points;
    for (int i = 0; i < 4096; ++i) {
        if (i % 16 == 0)
            points.push_back({grid.GetColumnX(i % grid.vertsX()), grid.GetRowY((i * 7) % grid.vertsY())});
        else
            points.push_back({x(random), y(random)});
    }
    return points;
}

void PickVertex(benchmark::State& state) {
    CTerrainGrid& grid = GridOfSize(static_cast<int>(state.range(0)));
    grid.UpdateColours(CColourRules());
    const std::vector<CVector2> points = Points(grid);
    size_t i = 0;
    CPickResult result;
    for (auto _ : state) {
        const CVector2& p = points[i++ % points.size()];
        benchmark::DoNotOptimize(grid.PickVertex(p.x, p.y, result));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PickVertex)->Arg(16)->Arg(kCells)->Unit(benchmark::kNanosecond);

void FindTriangleAt(benchmark::State& state) {
    const CTerrainGrid& grid = GridOfSize(static_cast<int>(state.range(0)));
    const std::vector<CVector2> points = Points(grid);
    size_t i = 0;
    for (auto _ : state) {
        const CVector2& p = points[i++ % points.size()];
        benchmark::DoNotOptimize(grid.FindTriangleAt(p.x, p.y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FindTriangleAt)->Arg(16)->Arg(kCells)->Unit(benchmark::kNanosecond);

// Plain grey colours, and with every display switch on (flat, steep with normals, excluded).
void UpdateColours(benchmark::State& state) {
    CTerrainGrid& grid = Largest();
    const bool all = state.range(0) != 0;
    grid.SetShowFlat(all);
    grid.SetShowSteep(all);
    grid.SetShowExcluded(all);
    for (auto _ : state)
        grid.UpdateColours(CColourRules());
    grid.SetShowFlat(false);
    grid.SetShowSteep(false);
    grid.SetShowExcluded(false);
}
BENCHMARK(UpdateColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CopyFrom(benchmark::State& state) {
    const CTerrainGrid& grid = Largest();
    CTerrainGrid copy;
    for (auto _ : state)
        copy.CopyFrom(grid);
}
BENCHMARK(CopyFrom)->Unit(benchmark::kMillisecond);

void UndoPushPop(benchmark::State& state) {
    CTerrainGrid& grid = Largest();
    CUndoStack undo;
    undo.SetCapacity(4);
    for (auto _ : state) {
        undo.Push(grid);
        undo.Pop(grid);
    }
}
BENCHMARK(UndoPushPop)->Unit(benchmark::kMillisecond);

// With the lock every vertex is resampled from the old profile; alternating 1023 and 1024 cells keeps
// the grid at the largest size.
void SetCellsXWithLock(benchmark::State& state) {
    CTerrainGrid grid;
    Shape(grid);
    int n = kCells - 1;
    for (auto _ : state) {
        grid.SetCellsX(n, true, moraine::kAlignCenter);
        n = n == kCells ? kCells - 1 : kCells;
    }
}
BENCHMARK(SetCellsXWithLock)->Unit(benchmark::kMillisecond);

void MirrorX(benchmark::State& state) {
    CTerrainGrid& grid = Largest();
    const bool swap = state.range(0) != 0;
    for (auto _ : state)
        grid.MirrorX(swap, true);
}
BENCHMARK(MirrorX)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
