// Project save and load on the largest grid (1024 x 1024 cells, about 40 MB), next to a plain copy of
// the same file (what cp does) so the figures can be read as a ratio.
#include "common/FileIO.h"
#include "project/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

struct Fixture {
    CTerrainGrid grid;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    fs::path folder;
    fs::path file;
    uint64_t bytes = 0;

    Fixture() {
        grid.Create(1024, 1024, 65536.0f, 65536.0f);
        for (int i = 0; i < grid.vertexCount(); ++i) {
            grid.HeightBuffer(0)[i] = static_cast<float>((i * 7919) % 4096) * 0.25f;
            grid.SetAlphaIndex(i, i % 256);
        }
        for (int tri = 0; tri < grid.triangleCount(); tri += 7)
            grid.GetTriangle(tri)->excluded = 1;
        for (uint32_t c = 1; c <= 256; ++c)
            palette.push_back({c, "terrain\\texture" + std::to_string(c) + ".jpg"});
        for (int m = 0; m < 100; ++m)
            models.push_back({"mapobjects\\tree" + std::to_string(m) + ".md3", CVector3(1, 2, 3)});
        folder = fs::temp_directory_path() / ("moraine-project-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        file = folder / "largest.mrn";
        moraine::SaveProject(file, grid, palette, models);
        bytes = fs::file_size(file);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_SaveProject(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        auto status = moraine::SaveProject(f.folder / "saved.mrn", f.grid, f.palette, f.models);
        if (!status) state.SkipWithError(status.error.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerializeProjectInMemory(benchmark::State& state) {
    Fixture& f = Data();
    std::vector<uint8_t> bytes;
    std::string error;
    for (auto _ : state) {
        moraine::SerializeProject(f.grid, f.palette, f.models, bytes, error);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_SerializeProjectInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading over a grid of the same size (the arrays are reused).
void BM_LoadProject(benchmark::State& state) {
    Fixture& f = Data();
    CTerrainGrid grid;
    grid.Reset();
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    for (auto _ : state) {
        auto status = moraine::LoadProject(f.file, grid, palette, models);
        if (!status) state.SkipWithError(status.message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// File/Open from a new document: the grid grows from 12 x 12, so its 1024 x 1024 arrays are fresh memory.
void BM_LoadProjectIntoNewDocument(benchmark::State& state) {
    Fixture& f = Data();
    CTerrainGrid grid;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    for (auto _ : state) {
        state.PauseTiming();
        grid.Reset();
        state.ResumeTiming();
        auto status = moraine::LoadProject(f.file, grid, palette, models);
        if (!status) state.SkipWithError(status.message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_LoadProjectIntoNewDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parsing alone, from bytes already in memory, into a grid of the same size (no allocation).
void BM_ParseProjectInMemory(benchmark::State& state) {
    Fixture& f = Data();
    std::vector<uint8_t> bytes;
    std::string error;
    moraine::SerializeProject(f.grid, f.palette, f.models, bytes, error);
    CTerrainGrid grid;
    grid.Create(1024, 1024, 1024.0f, 1024.0f);
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    for (auto _ : state) {
        auto status = moraine::ParseProject(bytes, std::nullopt, grid, palette, models);
        if (!status) state.SkipWithError(status.message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_ParseProjectInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardsticks: cp of the same file, and the same copy made durable as the atomic save makes it.
void BM_CopyFile(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state)
        fs::copy_file(f.file, f.folder / "copy.mrn", fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyFileAndSync(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        fs::copy_file(f.file, f.folder / "copy.mrn", fs::copy_options::overwrite_existing);
        int fd = ::open((f.folder / "copy.mrn").c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_CopyFileAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes through the atomic writer alone (temporary file, fsync, rename): what any save pays.
void BM_WriteFileAtomicSameBytes(benchmark::State& state) {
    Fixture& f = Data();
    std::vector<uint8_t> bytes;
    std::string error;
    moraine::SerializeProject(f.grid, f.palette, f.models, bytes, error);
    for (auto _ : state) {
        auto failure = moraine::WriteFileAtomic(f.folder / "atomic.mrn", bytes);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_WriteFileAtomicSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
