// Image work on a 1025 x 1025 vertex grid and a folder of 40 textures of 512 x 512, each next to the
// cost of decoding the same file with the image library alone (QImage, or our PCX decoder).
#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "common/FileIO.h"
#include "common/Image.h"
#include "common/Pcx.h"
#include "project/DemoMod.h"
#include "project/Heightmap.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;

// Holds what the image benchmarks below share: one grid, its palette and a folder of ready-made
// input files. The constructor writes the inputs the import and decode benchmarks read, and the
// export benchmarks write to other names (out.pcx, out.bmp), so the inputs stay the same whichever
// benchmarks run and in whatever order.
struct Data {
    fs::path dir;
    CTerrainGrid grid;
    CAlphamapMan palette;
    Data() {
        // The process id in the name keeps two runs at the same time out of each other's folder,
        // which the destructor deletes whole.
        dir = fs::temp_directory_path() / ("moraine-images-bench-" + std::to_string(getpid()));
        fs::create_directories(dir / "textures" / "set");
        grid.Create(1024, 1024, 131072, 131072);
        float* h = grid.HeightBuffer(0);
        for (int row = 0; row < grid.vertsY(); ++row)
            for (int col = 0; col < grid.vertsX(); ++col) {
                const int v = grid.VertexIndex(col, row);
                // Smooth waves between 100 and 900, so the heightmap has a real range to scale.
                h[v] = 500.0f + 400.0f * std::sin(float(col) * 0.01f) * std::cos(float(row) * 0.013f);
                // Patches of 37 x 53 vertices that step through the indices 0 to 7: column 100,
                // row 200 gives 2 + 3 = 5. The modulus must match the eight palette entries added
                // below.
                grid.SetAlphaIndex(v, (col / 37 + row / 53) % 8);
            }
        for (uint32_t c = 1; c <= 8; ++c)
            palette.AddEntry(c * 0x1F2F3Fu);
        std::string error;
        WriteAlphamapImage(grid, palette, (dir / "alpha.pcx").string(), error);
        WriteAlphamapImage(grid, palette, (dir / "alpha.png").string(), error);
        ExportHeightmap(grid, (dir / "height.bmp").string(), error);
        for (int i = 0; i < 40; ++i) {
            moraine::Image image;
            // Only five different arguments reach the texture maker, so files 3 and 8 start from
            // the same picture until the pixel below is set.
            moraine::MakeDemoTexture(i % 5, 512, image);
            image.SetColorForPixel(i, 0, 0x123456); // forty different files
            moraine::SaveImage(dir / "textures" / "set" / ("t" + std::to_string(i) + ".jpg"), image,
                               moraine::ImageFormat::Jpeg, error);
        }
    }
    // Runs at program exit, as the object is a static. The error_code overload is used so that a
    // failed removal does not throw out of the destructor.
    ~Data() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built at the first call and kept until exit. The library may call a benchmark function several
// times to settle its iteration count, so the set-up must not be repeated; every caller also
// fetches it before its timed loop, which keeps the building out of the results.
Data& Get() {
    static Data data;
    return data;
}

void BM_AlphamapExportPcx(benchmark::State& state) {
    Data& d = Get();
    std::string error;
    for (auto _ : state)
        if (!WriteAlphamapImage(d.grid, d.palette, (d.dir / "out.pcx").string(), error))
            state.SkipWithError("write");
}

void BM_AlphamapImportPcx(benchmark::State& state) {
    Data& d = Get();
    // The import fills a palette of its own, so the shared one that the export benchmark writes
    // with is left alone.
    CAlphamapMan palette;
    std::string error;
    for (auto _ : state)
        if (!ImportAlphamap(d.grid, palette, (d.dir / "alpha.pcx").string(), error))
            state.SkipWithError("import");
}

// The baseline for the PCX import. Reading the file is inside the loop because the import, which
// is given a path, has to read it too.
void BM_DecodePcxAlone(benchmark::State& state) {
    Data& d = Get();
    std::vector<uint8_t> bytes;
    std::string error;
    for (auto _ : state) {
        moraine::ReadFileBytes(d.dir / "alpha.pcx", bytes, error);
        moraine::Image image;
        moraine::DecodePcx(bytes, image, error);
        benchmark::DoNotOptimize(image.Width());
    }
}

void BM_AlphamapImportPng(benchmark::State& state) {
    Data& d = Get();
    CAlphamapMan palette;
    std::string error;
    for (auto _ : state)
        if (!ImportAlphamap(d.grid, palette, (d.dir / "alpha.png").string(), error))
            state.SkipWithError("import");
}

// The baseline for the PNG import: QImage opens and decodes the file by path in each pass, and
// only the conversion of the path is left outside the timing.
void BM_QImageDecodePng(benchmark::State& state) {
    const QString path = QString::fromStdString((Get().dir / "alpha.png").string());
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.width());
    }
}

void BM_HeightmapExportBmp(benchmark::State& state) {
    Data& d = Get();
    std::string error;
    for (auto _ : state)
        if (!ExportHeightmap(d.grid, (d.dir / "out.bmp").string(), error)) state.SkipWithError("write");
}

void BM_HeightmapImportBmp(benchmark::State& state) {
    Data& d = Get();
    // Imports into a grid of its own, so the heights that the export benchmark writes stay as they
    // were built.
    CTerrainGrid grid;
    CUndoStack undo;
    undo.SetCapacity(0);
    std::string info, error;
    for (auto _ : state) {
        moraine::Image image;
        // The load comes first and the || stops there on failure, so the import is never handed an
        // image that did not load.
        if (!LoadHeightmapImage((d.dir / "height.bmp").string(), image, info, error) ||
            !ImportHeightmap(grid, undo, &image, 256.0f, error))
            state.SkipWithError("import");
    }
}

void BM_QImageDecodeBmp(benchmark::State& state) {
    const QString path = QString::fromStdString((Get().dir / "height.bmp").string());
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.width());
    }
}

void BM_Posterize16(benchmark::State& state) {
    Data& d = Get();
    CTerrainGrid grid;
    // Posterizing changes the alphamap, so it works on a copy; the copy is made before the loop
    // and is not timed.
    grid.CopyFrom(d.grid);
    CAlphamapMan palette;
    std::string error;
    for (auto _ : state)
        if (!PosterizeAlphamap(grid, palette, 16, error)) state.SkipWithError("posterize");
}

void BM_TextureFolder40(benchmark::State& state) {
    Data& d = Get();
    for (auto _ : state) {
        // A new list each pass, so all forty files are loaded again. The count checked is the
        // number of files the constructor of Data writes, and the two must change together.
        CTextureList list;
        if (list.AddFolder(d.dir / "textures" / "set", "jpg;tga") != 40) state.SkipWithError("load");
    }
}

void BM_QImageDecode40Jpeg(benchmark::State& state) {
    Data& d = Get();
    for (auto _ : state) {
        // Decodes the same forty files by the names the constructor gave them, t0.jpg to t39.jpg,
        // without building a texture list.
        for (int i = 0; i < 40; ++i) {
            QImage image(QString::fromStdString(
                (d.dir / "textures" / "set" / ("t" + std::to_string(i) + ".jpg")).string()));
            benchmark::DoNotOptimize(image.width());
        }
    }
}

} // namespace

// Benchmarks run in the order they are registered, so each import is reported next to the bare
// decoding it is compared with.
BENCHMARK(BM_AlphamapExportPcx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphamapImportPcx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePcxAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphamapImportPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageDecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightmapExportBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightmapImportBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageDecodeBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Posterize16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureFolder40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageDecode40Jpeg)->Unit(benchmark::kMillisecond);
