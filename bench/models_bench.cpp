// Loading the model library: a models folder of 100 MD3 files (in ten sub-folders), scanned and read
// whole, as at start-up; and the reader alone on one file in memory.
#include "../tests/models/Md3TestWriter.h"
#include "models/ModelMan.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

// A bumpy sheet of side x side vertices, the size of a typical map object surface.
md3test::Surface Sheet(int side, int frames, uint32_t seed) {
    md3test::Surface s;
    s.frames = frames;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> bump(0, 16);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            s.vertices.push_back({float(i) * 4, float(j) * 4, bump(rng)});
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const int v = i + j * side;
            s.triangles.push_back({v, v + 1, v + side + 1});
            s.triangles.push_back({v, v + side + 1, v + side});
        }
    }
    return s;
}

std::vector<uint8_t> ModelBytes(int frames, uint32_t seed) {
    md3test::Model m;
    m.frames = frames;
    m.tags = 1;
    m.surfaces.push_back(Sheet(20, frames, seed));
    m.surfaces.push_back(Sheet(12, frames, seed + 1));
    return md3test::Build(m);
}

// Writes the folder once per frame count; returns the mod folder and the bytes written.
struct Library {
    fs::path mod;
    uint64_t bytes = 0;
};

const Library& MakeLibrary(int frames) {
    static std::map<int, Library> made;
    auto it = made.find(frames);
    if (it != made.end()) return it->second;
    Library lib;
    lib.mod = fs::temp_directory_path() / ("moraine-models-bench-" + std::to_string(frames));
    fs::remove_all(lib.mod);
    for (int i = 0; i < 100; ++i) {
        const fs::path file =
            lib.mod / "models" / ("set" + std::to_string(i % 10)) / ("Model" + std::to_string(i) + ".md3");
        fs::create_directories(file.parent_path());
        const auto bytes = ModelBytes(frames, static_cast<uint32_t>(i));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        lib.bytes += bytes.size();
    }
    return made.emplace(frames, lib).first->second;
}

// Listing the library and reading every model, as the models listing does.
void BM_LoadModelsFolder(benchmark::State& state) {
    const Library& lib = MakeLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CModelMan man;
        if (!man.LoadModels(lib.mod) || man.models.size() != 100) state.SkipWithError("library did not load");
        for (const auto& m : man.models)
            man.Require(*m);
        benchmark::DoNotOptimize(man.models.back()->boundsMax);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lib.bytes));
    state.counters["files"] = 100;
    state.counters["MB_on_disk"] = double(lib.bytes) / 1e6;
}
BENCHMARK(BM_LoadModelsFolder)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

// Listing alone, as the editor and export load the library: no model is read.
void BM_ListModelsFolder(benchmark::State& state) {
    const Library& lib = MakeLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CModelMan man;
        if (!man.LoadModels(lib.mod) || man.models.size() != 100) state.SkipWithError("library did not load");
        benchmark::DoNotOptimize(man.models.back()->relativeName);
    }
    state.counters["files"] = 100;
}
BENCHMARK(BM_ListModelsFolder)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_ParseOneModel(benchmark::State& state) {
    const auto bytes = ModelBytes(static_cast<int>(state.range(0)), 7);
    for (auto _ : state) {
        CMd3Model m;
        if (!m.LoadFromBytes(bytes.data(), bytes.size())) state.SkipWithError("did not load");
        benchmark::DoNotOptimize(m.boundsMax);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseOneModel)->Arg(1)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_NormalTable(benchmark::State& state) {
    for (auto _ : state) {
        CMd3NormalTable table;
        benchmark::DoNotOptimize(table.Get(0x1234));
    }
}
BENCHMARK(BM_NormalTable)->Unit(benchmark::kMillisecond);

} // namespace
