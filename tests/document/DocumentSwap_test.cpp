// Work built apart and swapped in: Open, the model library and texture folders read into state of their
// own, a failure or a cancel leaves the document as it was, and the export reads a snapshot and changes
// nothing.
#include "document/Document.h"
#include "document/DocumentFixture.h"

#include "common/Image.h"
#include "models/Md3TestWriter.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <thread>

namespace moraine {
namespace {

class DocumentSwapTest : public ::testing::Test {
protected:
    DocumentSwapTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        std::filesystem::create_directories(dir / "work" / "textures" / "ground");
        for (const char* name : {"a.tga", "b.tga", "c.tga"}) {
            Image image;
            image.Create(8, 8, 24);
            std::string error;
            SaveImage(dir / "work" / "textures" / "ground" / name, image, ImageFormat::Tga, error);
        }
        const auto box = md3test::BoxModel({-4, -4, 0}, {4, 4, 8});
        std::filesystem::create_directories(dir / "work" / "models");
        testutil::WriteFile(dir / "work" / "models" / "crate.md3", std::string(box.begin(), box.end()));
        document.LoadModifierLibrary();
        document.New();
        listener = document.Subscribe([this](const DocNotice&) { ++notices; });
    }
    ~DocumentSwapTest() override { document.Unsubscribe(listener); }

    // A project with a terrain, a textured palette entry and a model held above the ground.
    void MakeProject() {
        ASSERT_TRUE(document.OpenGameFiles(true));
        ASSERT_TRUE(document.LoadModelLibrary());
        ASSERT_TRUE(document.ApplyDivisions(8, 6, true, kAlignCenter, kAlignMiddle));
        document.SetVertexHeight(document.grid().VertexIndex(4, 3), 96);
        ASSERT_TRUE(document.AddPaletteColour(PackColour(10, 20, 30)));
        ASSERT_TRUE(document.AddTextureFolder("ground"));
        document.SelectPaletteEntry(0);
        document.SetSelectedTexture(document.textures().Textures().front().get());
        ASSERT_TRUE(document.AssignTextureToSelected());
        const CMd3Model* crate = document.models().FindModelByName("crate");
        ASSERT_NE(crate, nullptr);
        document.ChooseModel(crate);
        ASSERT_NE(document.InsertModel({10, 10, 300}), nullptr);
    }

    // What a change of the document would show.
    struct Seen {
        int cellsX, paletteCount, textureCount, placedCount;
        bool dirty, canUndo;
        std::filesystem::path path;
        const Vfs* files;
        uint64_t changes;
        bool operator==(const Seen&) const = default;
    };
    Seen See() const {
        return {document.grid().cellsX(),    document.palette().GetCount(),
                document.textures().Count(), static_cast<int>(document.models().placed.size()),
                document.isDirty(),          document.CanUndo(),
                document.projectPath(),      &document.gameFiles(),
                document.changeCount()};
    }

    DocExportRequest Request() {
        DocExportRequest request;
        request.options = document.DefaultExportOptions();
        request.options.metashaderFile = "t.shader";
        request.options.alphamapFile = "maps/t.pcx";
        request.options.textureFolder = "t";
        request.options.templateName = "basic";
        request.options.includeModels = 1;
        request.options.playerStart = 1;
        EXPECT_TRUE(document.GenerateMetashader(request.options, request.metashaderText));
        request.mapPath = dir / "work" / "maps" / "t.map";
        std::filesystem::create_directories(dir / "work" / "maps");
        std::filesystem::create_directories(dir / "work" / "scripts");
        return request;
    }

    testutil::TempDir dir;
    CSettings settings;
    Document document;
    int listener = 0;
    int notices = 0;
};

TEST_F(DocumentSwapTest, ExportLeavesTheDocumentUnchanged) {
    MakeProject();
    ASSERT_TRUE(document.Save(dir / "p.mrn"));
    // A tool's preview is on show: the export reads the committed heights without selecting them.
    ASSERT_TRUE(document.SelectTool(ToolFirstModifier));
    moraine::DocumentFixture::grid(document).SelectHeightBuffer(1);
    const Seen before = See();
    const std::vector<float> heights(document.grid().HeightBuffer(1),
                                     document.grid().HeightBuffer(1) + document.grid().vertexCount());
    notices = 0;

    const DocExportResult out = document.ExportMap(Request());
    ASSERT_TRUE(out) << out.Text();
    EXPECT_GE(out->written.size(), 3u);
    // The map holds the model stood on the ground; the document keeps it where it was.
    const std::string map = testutil::ReadFile(dir / "work" / "maps" / "t.map");
    EXPECT_NE(map.find("misc_model"), std::string::npos);
    EXPECT_EQ(map.find(" 300\""), std::string::npos);
    EXPECT_EQ(document.models().placed.front()->position.z, 300);

    EXPECT_EQ(See(), before);
    EXPECT_FALSE(document.isDirty());
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(document.grid().SelectedHeightBuffer(), 1);
    EXPECT_TRUE(std::equal(heights.begin(), heights.end(), document.grid().HeightBuffer(1)));
}

TEST_F(DocumentSwapTest, TheExportSnapshotIsTakenWhenItBegins) {
    MakeProject();
    std::unique_ptr<DocExport> snapshot = document.BeginExport(Request());
    // Edits after the snapshot are not in the map.
    ASSERT_TRUE(document.ApplyDivisions(20, 20, true, kAlignCenter, kAlignMiddle));
    const DocExportResult out = snapshot->Run();
    ASSERT_TRUE(out) << out.Text();
    EXPECT_EQ(out->brushCount, 8 * 6 * 2);
}

// With Optimise the notes' budget and the map share one merge, made when the export begins: the brushes
// written are the merged triangles the notes counted.
TEST_F(DocumentSwapTest, AnOptimisedExportMergesOnce) {
    MakeProject();
    DocExportRequest request = Request();
    request.options.optimise = 1;
    request.options.optimiseTolerance = 8;
    std::unique_ptr<DocExport> snapshot = document.BeginExport(request);
    ASSERT_NE(snapshot->input.merged, nullptr);
    const size_t merged = snapshot->input.merged->size();
    EXPECT_LT(merged, size_t(8 * 6 * 2));
    const DocExportResult out = snapshot->Run();
    ASSERT_TRUE(out) << out.Text();
    EXPECT_EQ(out->brushCount, static_cast<int>(merged));
    // Without Optimise nothing is merged ahead.
    request.options.optimise = 0;
    EXPECT_EQ(document.BeginExport(request)->input.merged, nullptr);
}

// A failed export carries the pre-check's warnings and no value; each of the exporter's failures is a
// line of its message.
TEST_F(DocumentSwapTest, AFailedExportIsAResultWithoutValue) {
    MakeProject();
    DocExportRequest request = Request();
    request.options.playerStart = 0;
    request.metashaderText.clear(); // refused: an empty script would replace a working one
    std::filesystem::remove_all(dir / "work" / "maps");
    testutil::WriteFile(dir / "work" / "maps", "a file where the folder should be");
    const DocExportResult out = document.ExportMap(request);
    ASSERT_FALSE(out);
    EXPECT_FALSE(out.has_value());
    EXPECT_FALSE(out.cancelled);
    EXPECT_NE(out.message.find('\n'), std::string::npos) << out.message;
    EXPECT_NE(out.message.find("The metashader is empty"), std::string::npos) << out.message;
    EXPECT_FALSE(out.warnings.empty());
}

TEST_F(DocumentSwapTest, AFailedOrCancelledOpenChangesNothing) {
    MakeProject();
    const auto good = dir / "good.mrn";
    ASSERT_TRUE(document.Save(good));
    ASSERT_TRUE(document.ApplyDivisions(10, 10, true, kAlignCenter, kAlignMiddle));
    const auto bad = dir / "bad.mrn";
    testutil::WriteFile(bad, std::string("MORAINE\0garbage", 15));
    const Seen before = See();
    notices = 0;

    const Result failed = document.Open(bad);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.cancelled);
    EXPECT_EQ(failed.file, bad.string());
    EXPECT_EQ(See(), before);

    // A cancel at each step of the reading.
    for (int64_t stopAt = 0; stopAt <= 3; ++stopAt) {
        SCOPED_TRACE(stopAt);
        int64_t lastTotal = 0;
        const Result cancelled = document.Open(good, [&](int64_t done, int64_t total) {
            lastTotal = total;
            return done < stopAt;
        });
        EXPECT_FALSE(cancelled);
        EXPECT_TRUE(cancelled.cancelled);
        EXPECT_GT(lastTotal, 0);
        EXPECT_EQ(See(), before);
    }
    EXPECT_EQ(notices, 0);

    // Built but not applied: still nothing; applied: the project.
    std::unique_ptr<DocOpen> built = document.BeginOpen(good);
    built->Build();
    ASSERT_TRUE(built->built) << built->built.Text();
    EXPECT_EQ(See(), before);
    ASSERT_TRUE(document.ApplyOpen(*built));
    EXPECT_EQ(document.grid().cellsX(), 8);
    EXPECT_EQ(document.projectPath(), good);
    EXPECT_EQ(document.models().placed.size(), 1u);
    ASSERT_NE(document.palette().GetTexture(0), nullptr);
    EXPECT_EQ(document.textures().Find(document.palette().GetTexture(0)->GetPath()),
              document.palette().GetTexture(0));
}

TEST_F(DocumentSwapTest, ACancelledImportChangesNothing) {
    MakeProject();
    ASSERT_TRUE(document.ExportMap(Request()));
    ASSERT_TRUE(document.Save(dir / "p.mrn"));
    const Seen before = See();
    notices = 0;
    CMapImportOptions options;
    options.selectedTerrain = 0;
    // The reports of a whole reading, then a stop at the first, a middle and the last of them.
    int reports = 0;
    document.BeginMapImport(dir / "work" / "maps" / "t.map", options)->Build([&](int64_t, int64_t) {
        ++reports;
        return true;
    });
    ASSERT_GT(reports, 0);
    for (int stopAfter : {0, reports / 2, reports - 1}) {
        SCOPED_TRACE(stopAfter);
        auto prepared = document.BeginMapImport(dir / "work" / "maps" / "t.map", options);
        int calls = 0;
        prepared->Build([&](int64_t, int64_t) { return calls++ < stopAfter; });
        const Result r = document.ApplyMapImport(*prepared);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(See(), before);
    }
    EXPECT_EQ(notices, 0);
}

TEST_F(DocumentSwapTest, TheModelLibraryIsSwappedInWhenApplied) {
    MakeProject();
    const CMd3Model* crate = document.models().FindModelByName("crate");
    testutil::WriteFile(dir / "work" / "models" / "tree.md3",
                        testutil::ReadFile(dir / "work" / "models" / "crate.md3"));
    ASSERT_TRUE(document.OpenGameFiles(true)); // indexed before the file above was written
    const Seen before = See();

    std::unique_ptr<DocModelLibrary> stopped = document.BeginModelLibrary();
    stopped->Build([](int64_t, int64_t) { return false; });
    EXPECT_TRUE(document.ApplyModelLibrary(*stopped).cancelled);
    EXPECT_EQ(See(), before);

    std::unique_ptr<DocModelLibrary> built = document.BeginModelLibrary();
    int64_t lastDone = -1, lastTotal = 0;
    built->Build([&](int64_t done, int64_t total) {
        lastDone = done;
        lastTotal = total;
        return true;
    });
    EXPECT_EQ(lastDone, lastTotal);
    // Built aside: the document still has its library.
    EXPECT_EQ(document.models().FindModelByName("crate"), crate);
    EXPECT_EQ(document.models().FindModelByName("tree"), nullptr);
    ASSERT_TRUE(document.ApplyModelLibrary(*built, true));
    EXPECT_NE(document.models().FindModelByName("tree"), nullptr);
    // Kept by name on the new library.
    ASSERT_EQ(document.models().placed.size(), 1u);
    EXPECT_EQ(document.models().placed.front()->model, document.models().FindModelByName("crate"));
}

TEST_F(DocumentSwapTest, ACancelledTextureFolderAddsNothing) {
    const int before = document.textures().Count();
    int calls = 0;
    const Result r = document.AddTextureFolder("ground", [&](int64_t, int64_t) { return calls++ < 1; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(document.textures().Count(), before);

    int64_t lastDone = -1, lastTotal = 0;
    ASSERT_TRUE(document.AddTextureFolder("ground", [&](int64_t done, int64_t total) {
        lastDone = done;
        lastTotal = total;
        return true;
    }));
    EXPECT_EQ(lastTotal, 3);
    EXPECT_EQ(lastDone, 3);
    EXPECT_EQ(document.textures().Count(), before + 3);
}

// A definition that does not compile is a warning naming its file and line; the library still loads.
TEST(DocumentModifierLibraryTest, ADefinitionThatDoesNotCompileIsALocatedWarning) {
    testutil::TempDir data;
    std::filesystem::create_directories(data / "modifiers");
    testutil::WriteFile(data / "modifiers" / "good.mdf",
                        "beginSETUP\r\nendSETUP\r\nbeginCODE\r\nnop\r\nendCODE\r\n");
    testutil::WriteFile(data / "modifiers" / "bad.mdf",
                        "beginSETUP\r\nendSETUP\r\nbeginCODE\r\njmp nowhere\r\nendCODE\r\n");
    CSettings settings;
    settings.SetExeFolder(data.path());
    Document document(settings, data.path());
    const Result r = document.LoadModifierLibrary();
    EXPECT_TRUE(r) << r.Text();
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0],
              (data / "modifiers" / "bad.mdf").string() + ", line 4: Label not found : \"nowhere\"");
}

// The modifier library compiles apart while the editor is up: until it is swapped in no tool can be
// chosen and the document's library is the one it had; the swap brings the definitions and their faults.
TEST(DocumentModifierLibraryTest, TheLibraryIsBuiltApartAndSwappedIn) {
    testutil::TempDir data;
    std::filesystem::create_directories(data / "modifiers");
    testutil::WriteFile(data / "modifiers" / "good.mdf",
                        "beginSETUP\r\nendSETUP\r\nbeginCODE\r\nnop\r\nendCODE\r\n");
    testutil::WriteFile(data / "modifiers" / "bad.mdf",
                        "beginSETUP\r\nendSETUP\r\nbeginCODE\r\njmp nowhere\r\nendCODE\r\n");
    CSettings settings;
    settings.SetExeFolder(data.path());
    Document document(settings, data.path());
    document.New();
    unsigned told = 0;
    const int listener = document.Subscribe([&](const DocNotice& n) { told |= n.changes; });

    std::unique_ptr<DocModifierLibrary> built = document.BeginModifierLibrary();
    EXPECT_TRUE(document.modifiersLoading());
    EXPECT_TRUE(told & kChangeModifiers);
    for (int kind : {int(ToolSmooth), int(ToolBase), int(ToolFirstModifier)})
        EXPECT_FALSE(document.SelectTool(kind)) << kind;
    EXPECT_TRUE(document.SelectTool(ToolNone));

    std::thread worker([&] { built->Build(); });
    worker.join();
    EXPECT_EQ(document.modifiers().GetDefinitionCount(), 0);
    EXPECT_TRUE(document.modifiersLoading());

    told = 0;
    const Result r = document.ApplyModifierLibrary(*built);
    EXPECT_TRUE(r) << r.Text();
    EXPECT_TRUE(told & kChangeModifiers);
    EXPECT_FALSE(document.modifiersLoading());
    ASSERT_EQ(document.modifiers().GetDefinitionCount(), 1);
    EXPECT_EQ(document.modifiers().GetDefinition(0).name, "good");
    ASSERT_EQ(document.modifiers().Failures().size(), 1u);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("bad.mdf, line 4"), std::string::npos) << r.warnings[0];
    EXPECT_TRUE(document.SelectTool(ToolFirstModifier));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "modifiers" / "compiler_log.txt"));
    document.Unsubscribe(listener);
}

// An empty folder is a failure naming it; the editor goes on without scripted tools.
TEST(DocumentModifierLibraryTest, AnEmptyLibraryIsAFailureAndToolsStayUsable) {
    testutil::TempDir data;
    std::filesystem::create_directories(data / "modifiers");
    CSettings settings;
    settings.SetExeFolder(data.path());
    Document document(settings, data.path());
    document.New();
    std::unique_ptr<DocModifierLibrary> built = document.BeginModifierLibrary();
    built->Build();
    const Result r = document.ApplyModifierLibrary(*built);
    EXPECT_FALSE(r);
    EXPECT_NE(r.message.find((data / "modifiers").string()), std::string::npos) << r.message;
    EXPECT_FALSE(document.modifiersLoading());
    EXPECT_TRUE(document.SelectTool(ToolSmooth));
}

} // namespace
} // namespace moraine
