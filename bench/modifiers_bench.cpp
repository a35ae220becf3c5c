// Edit tools on the largest grid (1024 x 1024 cells): the script machine against the same formula in
// C++, a radius-limited preview, and the Smooth and Base tools over the whole grid.
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "terrain/TerrainGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace moraine;

// A hill: cosine bell of height MH over radius MR, nothing beyond; 20 instructions.
const char* kHillScript =
    "mov dx,PX\r\nsub dx,MX\r\nmov dy,PY\r\nsub dy,MY\r\nsqr dx\r\nsqr dy\r\nadd dx,dy\r\n"
    "sqrt dx\r\ndiv dx,MR\r\ncmp dx,1\r\njl inside\r\nmov NEWZ,0\r\nhlt\r\ninside:\r\n"
    "mul dx,PI\r\ncos dx\r\nadd dx,1\r\nmul dx,0.5\r\nmul dx,MH\r\nmov NEWZ,dx\r\n";

// The same formula written in C++, applied the same way (Add mode, the 0.4 rule); with disc, only to the
// vertices a modifier limited to its radius visits.
void NativeHill(CTerrainGrid& grid, float mx, float my, float mh, float mr, bool disc = false) {
    float* heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    const int vx = grid.vertsX();
    for (int row = 0; row < grid.vertsY(); ++row) {
        const float y = grid.GetRowY(row);
        for (int col = 0; col < vx; ++col) {
            const float dx = grid.GetColumnX(col) - mx, dy = y - my;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (disc && d > mr) continue;
            const float t = d / mr;
            float n = 0;
            if (t < 1) n = (std::cos(t * 3.14159274f) + 1) * 0.5f * mh;
            float& z = heights[row * vx + col];
            z = z + n;
            if (z < 0.4f) z = 0;
        }
    }
}

struct Setup {
    CTerrainGrid grid;
    CModifierMan man;
    ToolState tool;

    explicit Setup(const std::string& flags = "") {
        grid.Create(1024, 1024, 3072, 3072);
        float* h = grid.HeightBuffer(0);
        for (int i = 0; i < grid.vertexCount(); ++i)
            h[i] = 200.0f + 100.0f * std::sin(static_cast<float>(i) * 0.001f);
        const std::string text = "beginSETUP\r\nfl_modeAdd = 1\r\n" + flags + "endSETUP\r\nbeginCODE\r\n" +
                                 kHillScript + "endCODE\r\n";
        man.LoadDefinitionText("hill", text, "bench");
        SelectTool(tool, man, ToolFirstModifier);
        man.SetPosition(100, -50);
        man.SetHeight(50);
    }
};

void BM_HillScriptWholeGrid(benchmark::State& state) {
    Setup s;
    s.man.SetRadius(1000);
    for (auto _ : state)
        s.man.Apply(s.grid, ModeAdd);
    state.SetItemsProcessed(state.iterations() * s.grid.vertexCount());
}
BENCHMARK(BM_HillScriptWholeGrid)->Unit(benchmark::kMillisecond);

void BM_HillNativeWholeGrid(benchmark::State& state) {
    Setup s;
    for (auto _ : state)
        NativeHill(s.grid, 100, -50, 50, 1000);
    state.SetItemsProcessed(state.iterations() * s.grid.vertexCount());
}
BENCHMARK(BM_HillNativeWholeGrid)->Unit(benchmark::kMillisecond);

// This thread's processor time in nanoseconds: steadier than the wall clock on a shared machine.
double ThreadNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Both side by side in one loop, so the ratio comes from the same conditions.
void BM_HillScriptOverNative(benchmark::State& state) {
    Setup s;
    s.man.SetRadius(1000);
    double script = 0, native = 0;
    for (auto _ : state) {
        const double t0 = ThreadNanoseconds();
        s.man.Apply(s.grid, ModeAdd);
        const double t1 = ThreadNanoseconds();
        NativeHill(s.grid, 100, -50, 50, 1000);
        const double t2 = ThreadNanoseconds();
        script += t1 - t0;
        native += t2 - t1;
    }
    const double vertices = static_cast<double>(state.iterations()) * s.grid.vertexCount();
    state.counters["script_ns_per_vertex"] = script / vertices;
    state.counters["native_ns_per_vertex"] = native / vertices;
    state.counters["ratio"] = script / native;
}
BENCHMARK(BM_HillScriptOverNative)->Unit(benchmark::kMillisecond);

// The same hill on the one-vertex machine (what loops and generator scripts use).
void BM_HillScriptOneVertexAtATime(benchmark::State& state) {
    Setup s;
    s.man.SetRadius(1000);
    s.man.allowBatch = false;
    for (auto _ : state)
        s.man.Apply(s.grid, ModeAdd);
    state.SetItemsProcessed(state.iterations() * s.grid.vertexCount());
}
BENCHMARK(BM_HillScriptOneVertexAtATime)->Unit(benchmark::kMillisecond);

// Every shipped modifier over its disc (radius 1000 round (100, -50), in Add mode), each beside the
// native hill over the same vertices in one loop: the ratio is the script's time over the native
// formula of a typical modifier (cosine falloff over the distance), so the table shows what each script
// costs against C++ and whether it runs in lanes or one vertex at a time.
void ShippedOverNative(benchmark::State& state, const std::string& name) {
    Setup s;
    if (!s.man.LoadDefinitions(MORAINE_MODIFIER_DIR)) {
        state.SkipWithError("the shipped modifiers did not load");
        return;
    }
    const int index = s.man.FindDefinition(name);
    if (index < 0 || !SelectTool(s.tool, s.man, ToolFirstModifier + index)) {
        state.SkipWithError("no such modifier");
        return;
    }
    s.man.SetPosition(100, -50);
    s.man.SetHeight(50);
    s.man.SetRadius(1000);
    double script = 0, native = 0;
    for (auto _ : state) {
        const double t0 = ThreadNanoseconds();
        s.man.Apply(s.grid, ModeAdd);
        const double t1 = ThreadNanoseconds();
        NativeHill(s.grid, 100, -50, 50, 1000, (s.man.GetSelectedFlags() & fl_Radius) != 0);
        const double t2 = ThreadNanoseconds();
        script += t1 - t0;
        native += t2 - t1;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["script_ms"] = script / runs * 1e-6;
    state.counters["native_ms"] = native / runs * 1e-6;
    state.counters["ratio"] = script / native;
    state.counters["lanes"] = s.man.script.CanRunBatch() ? 1 : 0;
}

const int kShippedRegistered = [] {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(MORAINE_MODIFIER_DIR, error))
        if (entry.path().extension() == ".mdf") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        benchmark::RegisterBenchmark(("BM_ShippedOverNative/" + name).c_str(), ShippedOverNative, name)
            ->Unit(benchmark::kMillisecond);
    return static_cast<int>(names.size());
}();

// A disc of about 10 % of the grid: radius 3072 * sqrt(0.1 / pi).
void BM_PreviewRadiusTenPercent(benchmark::State& state) {
    Setup s("fl_Radius = 1\r\n");
    s.tool.previewDirty = true;
    for (auto _ : state) {
        s.man.SetRadius(548);
        UpdatePreview(s.tool, s.man, s.grid);
    }
}
BENCHMARK(BM_PreviewRadiusTenPercent)->Unit(benchmark::kMillisecond);

void BM_PreviewSmooth255WholeGrid(benchmark::State& state) {
    Setup s;
    SelectTool(s.tool, s.man, ToolSmooth);
    for (auto _ : state) {
        s.tool.smoothHeight = 255;
        s.tool.smoothRadius = 2200; // reaches the corners from the centre
        UpdatePreview(s.tool, s.man, s.grid);
    }
}
BENCHMARK(BM_PreviewSmooth255WholeGrid)->Unit(benchmark::kMillisecond);

void BM_PreviewBaseNoise1Smooth10(benchmark::State& state) {
    Setup s;
    SelectTool(s.tool, s.man, ToolBase);
    s.tool.baseNoise = 1;
    s.tool.baseKernel = 21;
    s.tool.baseScale = 1;
    for (auto _ : state)
        UpdatePreview(s.tool, s.man, s.grid);
}
BENCHMARK(BM_PreviewBaseNoise1Smooth10)->Unit(benchmark::kMillisecond);

} // namespace
