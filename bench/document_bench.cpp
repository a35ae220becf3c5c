// Document edits on the largest grid (1024 x 1024 cells) with a radius-2000 modifier: what an undo step
// costs to take and put back (and the bytes it keeps), what a drag frame's preview and colours cost when
// the tool moves one cell, and the process memory after a hundred such edits.
#include "common/Settings.h"
#include "document/Document.h"
#include "document/DocumentFixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace moraine;

constexpr int kCells = 1024;

// Resident bytes of this process, from /proc (0 where it cannot be read).
double ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? double(resident) * 4096.0 : 0;
}

struct Fixture {
    CSettings settings;
    std::unique_ptr<Document> document;

    explicit Fixture(int undoLevels = 4) {
        const auto root = std::filesystem::temp_directory_path() / "moraine_document_bench";
        std::filesystem::create_directories(root);
        settings.SetExeFolder(root);
        settings.Undo = undoLevels;
        document = std::make_unique<Document>(settings, MORAINE_DATA_DIR);
        document->LoadModifierLibrary();
        document->New();
        document->ApplyUndoDepth();
        document->ApplyDivisions(kCells, kCells, false, kAlignCenter, kAlignMiddle);
        document->ApplyWidths(32.0f * kCells, 32.0f * kCells, false, kAlignCenter, kAlignMiddle);
        // A scripted hill of radius 2000 in the middle.
        int hill = ToolFirstModifier;
        for (int i = 0; i < document->modifiers().GetDefinitionCount(); ++i) {
            std::string name;
            document->modifiers().GetDefinitionName(i, name);
            if (name == "hill") hill = ToolFirstModifier + i;
        }
        document->SelectTool(hill);
        document->SetToolPosition(0, 0);
        document->SetToolRadius(2000);
        document->SetToolHeight(300);
        document->PrepareForPaint();
        moraine::DocumentFixture::history(*document).Clear();
    }
};

// One local edit's undo step taken back and put again (Undo then Redo); bytes: what the step keeps.
void BM_UndoLocalEdit(benchmark::State& state) {
    Fixture f;
    Document& doc = *f.document;
    doc.ApplyTool();
    for (auto _ : state) {
        doc.Undo();
        doc.Redo();
    }
    const History& h = doc.history();
    state.counters["bytes"] = double(h.MemoryBytes()) / double(h.UndoCount() + h.RedoCount());
}
BENCHMARK(BM_UndoLocalEdit)->Unit(benchmark::kMillisecond);

// The tool moved one cell and the frame prepared: preview and colours (the upload is the renderer's).
void BM_ModifierMoveOneCell(benchmark::State& state) {
    Fixture f;
    Document& doc = *f.document;
    float step = 32;
    for (auto _ : state) {
        doc.MoveTool(step, 0);
        step = -step;
        benchmark::DoNotOptimize(doc.PrepareForPaint());
    }
}
BENCHMARK(BM_ModifierMoveOneCell)->Unit(benchmark::kMillisecond);

// Resident memory after n local edits (each applied, its frame prepared) against right after the grid
// was made, with as many undo levels.
void BM_MemoryAfterLocalEdits(benchmark::State& state) {
    const int edits = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Fixture f(edits);
        Document& doc = *f.document;
        const double before = ResidentBytes();
        for (int i = 0; i < edits; ++i) {
            doc.MoveTool(32, 0);
            doc.PrepareForPaint();
            doc.ApplyTool();
            doc.PrepareForPaint();
        }
        const double after = ResidentBytes();
        state.counters["rss_before_MB"] = before / 1048576.0;
        state.counters["rss_after_MB"] = after / 1048576.0;
        state.counters["ratio"] = before > 0 ? after / before : 0;
    }
}
BENCHMARK(BM_MemoryAfterLocalEdits)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
