/*
 * Drives a whole Document against a throwaway game folder and checks its editing, undo, saving,
 * texture and model libraries, map export and import, and crash recovery. The fixture builds the
 * work folder, points the settings at it, loads the modifier library and starts a new project, so
 * each test begins from a flat 12-column grid with an empty palette. Tests then change the
 * document through its public calls and read the result back from the grid, palette, history and
 * files on disk. Height buffer 0 holds the committed terrain and buffer 1 the preview that
 * includes the active tool.
 */
#include "document/Document.h"
#include "document/DocumentFixture.h"

#include "alphamap/Texture.h"
#include "common/FileIO.h"
#include "common/Image.h"
#include "models/Md3TestWriter.h"
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace moraine;

namespace {

using moraine::Document;
using moraine::Result;

// A document over a temporary work folder with one texture folder, and the shipped data.
class DocumentTest : public ::testing::Test {
protected:
    // The document is constructed before the settings receive their paths, so the calls that need
    // those paths or the modifier library, LoadModifierLibrary and New, come at the end of the
    // body. The two 8 by 8 images give the texture folder something real to load, and later tests
    // rely on that width of 8 to tell them from other images.
    DocumentTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        std::filesystem::create_directories(dir / "work" / "textures" / "ground");
        for (const char* name : {"a.tga", "b.tga"}) {
            moraine::Image image;
            image.Create(8, 8, 24);
            std::string error;
            moraine::SaveImage(dir / "work" / "textures" / "ground" / name, image, moraine::ImageFormat::Tga,
                               error);
        }
        document.LoadModifierLibrary();
        document.New();
    }

    // Reads buffer 0, so a tool preview that has not been applied does not show up here.
    float Height(int col, int row) {
        return document.grid().HeightBuffer(0)[document.grid().VertexIndex(col, row)];
    }

    // Declaration order matters: the settings must exist before the document that is constructed
    // from them, and destruction runs in reverse, so the document goes first and the temporary
    // folder last.
    testutil::TempDir dir;
    CSettings settings;
    Document document;
};

TEST_F(DocumentTest, SaveThenOpenRestoresTerrainPaletteAndClearsUndo) {
    ASSERT_TRUE(document.ApplyDivisions(20, 10, true, moraine::kAlignCenter, moraine::kAlignMiddle));
    document.SetVertexHeight(document.grid().VertexIndex(3, 4), 77);
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10, 20, 30)));
    ASSERT_TRUE(document.AddTextureFolder("ground"));
    // AssignTextureToSelected works on the current selection, so both the palette entry and the
    // texture have to be selected before it is called.
    document.SelectPaletteEntry(0);
    document.SetSelectedTexture(document.textures().Textures().front().get());
    ASSERT_TRUE(document.AssignTextureToSelected());
    document.SetOrigin({512, -1024, 64});
    EXPECT_TRUE(document.isDirty());
    const auto path = dir / "p.mrn";
    ASSERT_TRUE(document.Save(path));
    EXPECT_FALSE(document.isDirty());

    // A new project puts the grid back to 12 columns and empties the history, so the checks after
    // Open cannot pass on state left over from before the save.
    document.New();
    EXPECT_EQ(document.grid().cellsX(), 12);
    EXPECT_FALSE(document.CanUndo());
    ASSERT_TRUE(document.Open(path));
    EXPECT_EQ(document.grid().cellsX(), 20);
    EXPECT_EQ(Height(3, 4), 77);
    EXPECT_EQ(document.grid().GetOrigin(), (CVector3{512, -1024, 64}));
    EXPECT_EQ(document.palette().GetCount(), 1);
    ASSERT_NE(document.palette().GetTexture(0), nullptr);
    // Opening restores the texture selection too, and it must be the very object the palette entry
    // points to, not a second copy of the same image.
    EXPECT_EQ(document.selectedTexture(), document.palette().GetTexture(0));
    EXPECT_FALSE(document.CanUndo());
    EXPECT_EQ(document.projectPath(), path);
}

TEST_F(DocumentTest, FailedOpenChangesNothing) {
    ASSERT_TRUE(document.ApplyDivisions(16, 16, true, 1, 1));
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(1, 2, 3)));
    const auto good = dir / "good.mrn";
    // Sets the project path that has to survive the failed open. The two edits above remain
    // undoable after a save, which is why CanUndo is still expected to hold at the end.
    ASSERT_TRUE(document.Save(good));
    const auto bad = dir / "bad.mrn";
    testutil::WriteFile(bad, "MORAINE\0garbage");
    // The load must fail as a whole: a message is returned, while grid, palette, history and
    // project path all still belong to the good project.
    const Result r = document.Open(bad);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(document.grid().cellsX(), 16);
    EXPECT_EQ(document.palette().GetCount(), 1);
    EXPECT_TRUE(document.CanUndo());
    EXPECT_EQ(document.projectPath(), good);
}

TEST_F(DocumentTest, EveryEditKindUndoesAndRedoes) {
    // One reference is captured by the lambdas and read after resizes, undos and redos, so this
    // relies on the document keeping the same grid object throughout.
    auto& grid = moraine::DocumentFixture::grid(document);
    // Pairs an edit with a probe that boils its effect down to one int. Heights and origins are
    // cut to whole numbers, so an edit must change the probed value by enough to survive that.
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<int()> observe;
    };
    // The cases share one document and run in order, each left applied for the next. The resize
    // comes first and leaves a 30 by 12 grid, whose unequal sides let the flip at the end show up
    // as a changed row count.
    const std::vector<Case> cases = {
        {"resize", [&] { document.ApplyDivisions(30, 12, true, 1, 1); }, [&] { return grid.cellsX(); }},
        {"vertex", [&] { document.SetVertexHeight(5, 40); }, [&] { return int(grid.HeightBuffer(0)[5]); }},
        {"diagonal", [&] { document.SwapDiagonal(3); }, [&] { return int(grid.GetFace(3).diagonal); }},
        {"exclude", [&] { document.ToggleExcluded(7); }, [&] { return int(grid.GetTriangle(7)->excluded); }},
        {"colour", [&] { document.AddPaletteColour(moraine::PackColour(9, 9, 9)); },
         [&] { return document.palette().GetCount(); }},
        {"paint", [&] { document.PaintAlpha(2, 2, 1, 1); }, [&] { return grid.GetAlphaIndex(2, 2); }},
        {"autopaint",
         [&] {
             document.AutoPaint({{1, 0, 90, 0, 1e6f}});
         },
         [&] { return grid.GetAlphaIndex(0, 0); }},
        {"posterize", [&] { document.Posterize(4); }, [&] { return int(document.palette().GetColour(0)); }},
        {"brush",
         [&] {
             // Both brush positions lie inside one stroke, so the single Undo in the loop has to
             // take them back together. The probe reads the middle vertex, which the first
             // position at 0, 0 reaches.
             document.BeginStroke();
             document.BrushTo(0, 0, true);
             document.BrushTo(200, 0, false);
             document.EndStroke();
         },
         [&] { return int(grid.HeightBuffer(0)[grid.VertexIndex(grid.vertsX() / 2, grid.vertsY() / 2)]); }},
        // Below 0: the terrain is lifted and the base lowered, undone together.
        {"dig", [&] { document.SetVertexHeight(6, -50); }, [&] { return int(grid.GetOrigin().z); }},
        {"flip", [&] { document.EntireFlipMirror(0, true); }, [&] { return grid.cellsY(); }},
    };
    // Paint needs a second index to paint with (the colour case adds it).
    document.AddPaletteColour(moraine::PackColour(200, 0, 0));
    // For the colour case the probe reads 1 before, since one colour was added above, then 2 after
    // the edit, 1 after Undo and 2 after Redo.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = c.observe();
        c.edit();
        const int after = c.observe();
        // An edit without effect would make the undo check pass for nothing, so the case stops
        // here if the probe did not move.
        ASSERT_NE(before, after);
        ASSERT_TRUE(document.CanUndo());
        document.Undo();
        EXPECT_EQ(c.observe(), before);
        ASSERT_TRUE(document.CanRedo());
        // Besides being checked, the redo leaves the edit in place, which later cases build on.
        document.Redo();
        EXPECT_EQ(c.observe(), after);
    }
}

TEST_F(DocumentTest, StrokeIsOneStepAndEmptyToolPushesNothing) {
    // Changing the setting alone is not enough here; ApplyUndoDepth hands the new depth to the
    // history.
    settings.Undo = 10;
    document.ApplyUndoDepth();
    EXPECT_FALSE(document.ApplyTool()); // no tool
    EXPECT_FALSE(document.CanUndo());
    document.BeginStroke();
    // Sets vertices 0 to 4 to 10, 20, 30, 40 and 50. Outside a stroke each call would be an edit
    // of its own; between BeginStroke and EndStroke they add up to one undo step.
    for (int v = 0; v < 5; ++v)
        document.SetVertexHeight(v, 10.0f * float(v + 1));
    document.EndStroke();
    EXPECT_EQ(document.history().UndoCount(), 1);
    document.Undo();
    // One Undo must flatten all five vertices; a stroke split into several steps would leave some
    // of them raised.
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(document.grid().HeightBuffer(0)[v], 0.0f);
}

TEST_F(DocumentTest, ModelsAndToolsUndo) {
    // Modifier tools are numbered from ToolFirstModifier upwards in the order of their
    // definitions, so the bare constant picks the first one.
    ASSERT_TRUE(document.SelectTool(moraine::ToolFirstModifier));
    document.SetToolPosition(0, 0);
    ASSERT_TRUE(document.ApplyTool());
    EXPECT_GT(document.grid().GetMaxHeight(), 0.0f);
    document.Undo();
    EXPECT_EQ(document.grid().GetMaxHeight(), 0.0f);
}

TEST_F(DocumentTest, ApplyShowsTheTerrainAsAppliedUntilTheToolMoves) {
    // A modifier's tool number is the base constant plus its index in the library, so looking it
    // up by name keeps the test independent of the order of definitions.
    ASSERT_TRUE(
        document.SelectTool(moraine::ToolFirstModifier + document.modifiers().FindDefinition("hill")));
    document.SetToolPosition(0, 0);
    auto& grid = moraine::DocumentFixture::grid(document);
    const int centre = grid.VertexIndex(grid.vertsX() / 2, grid.vertsY() / 2);
    // PrepareForPaint brings the preview up to date first; without it buffer 1 could still reflect
    // an earlier tool state. The result is how far the preview stands above the committed terrain
    // at the middle vertex.
    auto previewAboveCommitted = [&] {
        document.PrepareForPaint();
        return grid.HeightBuffer(1)[centre] - grid.HeightBuffer(0)[centre];
    };
    EXPECT_GT(previewAboveCommitted(), 0.0f);
    ASSERT_TRUE(document.ApplyTool());
    // The hill is now part of buffer 0. If the preview still added the tool, it would show a
    // second hill on top of the one just applied, so the difference must drop to exactly zero.
    EXPECT_EQ(previewAboveCommitted(), 0.0f);
    // Changing a tool parameter brings the preview back, just as moving the tool does further
    // down.
    document.SetToolRadius(300);
    EXPECT_GT(previewAboveCommitted(), 0.0f);
    ASSERT_TRUE(document.ApplyTool());
    EXPECT_EQ(previewAboveCommitted(), 0.0f);
    document.MoveTool(1, 0);
    EXPECT_GT(previewAboveCommitted(), 0.0f);
}

TEST_F(DocumentTest, DiggingLowersTheBaseInTheSameStep) {
    ASSERT_TRUE(
        document.SelectTool(moraine::ToolFirstModifier + document.modifiers().FindDefinition("hill")));
    document.SetToolPosition(0, 0);
    document.SetToolHeight(-120);
    // Starts from a base other than zero, so the result shows that the base is lowered by an
    // amount and not simply set to the depth of the dig.
    document.SetOrigin({0, 0, 16});
    document.SetPlayerPos({0, 0, 0}); // already there: no step
    auto& grid = moraine::DocumentFixture::grid(document);
    ASSERT_TRUE(document.ApplyTool());
    // Digging 120 into flat ground would put the lowest point at -120. The terrain is lifted by
    // 120, so the pit bottom becomes 0 and the untouched ground 120, while the base drops from 16
    // to -104. The ground's map level stays the same: -104 + 120 = 16.
    EXPECT_EQ(grid.GetMinHeight(), 0.0f);
    EXPECT_EQ(grid.GetMaxHeight(), 120.0f);
    EXPECT_EQ(grid.GetOrigin().z, -104.0f);
    EXPECT_EQ(document.playerPos().z, 120.0f); // the same map position
    EXPECT_NE(document.statusNote().find("base lowered by 120"), std::string::npos) << document.statusNote();
    // Choosing and adjusting the tool and setting the origin add no steps here, so the one step is
    // the dig together with its changes to base and player position.
    EXPECT_EQ(document.history().UndoCount(), 1);
    document.Undo();
    EXPECT_EQ(grid.GetMaxHeight(), 0.0f);
    EXPECT_EQ(grid.GetOrigin().z, 16.0f);
    EXPECT_EQ(document.playerPos().z, 0.0f);
}

// After the base was lowered, heights that are map levels (a plateau's, the brush's flatten level) rise
// with the terrain; an Add height is an amount and stays.
TEST_F(DocumentTest, LevelHeightsFollowALoweredBase) {
    const int plateau = moraine::ToolFirstModifier + document.modifiers().FindDefinition("plateau");
    const int hill = moraine::ToolFirstModifier + document.modifiers().FindDefinition("hill");
    ASSERT_TRUE(document.SelectTool(plateau));
    // Applies to the plateau tool only, because it is the selected one; each modifier remembers
    // its own height while another is in use.
    document.SetToolHeight(64);
    ASSERT_TRUE(document.SelectTool(hill));
    document.SetToolPosition(0, 0);
    document.SetToolHeight(-120);
    // Taken before the tool is applied, as the default level is not fixed by this test and only
    // its shift by 120 matters.
    const float flatten = document.brush().flattenHeight;
    ASSERT_TRUE(document.ApplyTool());
    ASSERT_EQ(document.grid().GetOrigin().z, -120.0f);
    EXPECT_EQ(document.modifiers().GetHeight(), -120.0f);
    EXPECT_EQ(document.brush().flattenHeight, flatten + 120.0f);
    // GetHeight reports the selected modifier, so the plateau has to be selected again to see its
    // level. It went from 64 to 184, which is the same map level as before: -120 + 184 = 64.
    ASSERT_TRUE(document.SelectTool(plateau));
    EXPECT_EQ(document.modifiers().GetHeight(), 184.0f);
}

// Undoing an edit that lowered the base lowers those levels again; redo raises them.
TEST_F(DocumentTest, UndoOfALoweredBaseTakesTheLevelsBack) {
    const int plateau = moraine::ToolFirstModifier + document.modifiers().FindDefinition("plateau");
    const int hill = moraine::ToolFirstModifier + document.modifiers().FindDefinition("hill");
    ASSERT_TRUE(document.SelectTool(plateau));
    document.SetToolHeight(64);
    ASSERT_TRUE(document.SelectTool(hill));
    document.SetToolPosition(0, 0);
    document.SetToolHeight(-120);
    const float flatten = document.brush().flattenHeight;
    ASSERT_TRUE(document.ApplyTool());
    ASSERT_EQ(document.grid().GetOrigin().z, -120.0f);
    // The hill is still selected at this point, so the plateau's stored level has to be moved
    // while its tool is inactive. The levels run 64, 184 after applying, 64 after this undo, 184
    // after the redo and 64 after the last undo.
    document.Undo();
    EXPECT_EQ(document.brush().flattenHeight, flatten);
    EXPECT_EQ(document.modifiers().GetHeight(), -120.0f); // an Add height is an amount
    document.Redo();
    EXPECT_EQ(document.brush().flattenHeight, flatten + 120.0f);
    ASSERT_TRUE(document.SelectTool(plateau));
    EXPECT_EQ(document.modifiers().GetHeight(), 184.0f);
    document.Undo(); // the active tool's level follows too
    EXPECT_EQ(document.modifiers().GetHeight(), 64.0f);
    EXPECT_EQ(document.brush().flattenHeight, flatten);
}

// Clearing the texture window keeps what an undo step can bring back into the palette.
TEST_F(DocumentTest, ClearTexturesKeepsWhatUndoNeeds) {
    ASSERT_TRUE(document.AddTextureFolder("ground"));
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(50, 60, 70)));
    document.SelectPaletteEntry(0);
    CTexture* texture = document.textures().Textures().front().get();
    document.SetSelectedTexture(texture);
    ASSERT_TRUE(document.AssignTextureToSelected());
    // Removes the entry that uses the texture, and the next line drops the selection. After that
    // neither the palette nor the selection refers to it, and the undo step is what still needs
    // it.
    ASSERT_TRUE(document.DeletePaletteEntry(0));
    document.SetSelectedTexture(nullptr);
    document.ClearTextures();
    document.Undo(); // the entry comes back with its texture
    ASSERT_EQ(document.palette().GetCount(), 1);
    ASSERT_NE(document.palette().GetTexture(0), nullptr);
    // Reads through the restored pointer, so the texture object itself must have outlived
    // ClearTextures; 8 is the width of the fixture's images.
    EXPECT_EQ(document.palette().GetTexture(0)->GetWidth(), 8);
}

// Add folder lists the folder from every source: loose files, the work mod's archives and the base
// game's, whatever the case; a folder picked on disk under the base game is the same game folder.
TEST_F(DocumentTest, AddTextureFolderReadsArchivesAndTheBaseGame) {
    moraine::Image image;
    // Made 16 wide so that the width in the list below tells an archive image from the fixture's
    // loose 8-wide ones.
    image.Create(16, 4, 24);
    std::vector<uint8_t> tga;
    std::string error;
    ASSERT_TRUE(moraine::EncodeImage(image, moraine::ImageFormat::Tga, tga, error)) << error;
    const std::string bytes(tga.begin(), tga.end());
    // The first entry differs in case from the loose folder and must still land in it. The second
    // has the same name as a loose file but is no image, so listing it at width 8 proves the loose
    // file won.
    testutil::WritePk3(dir / "work" / "zz.pk3",
                       {{"Textures/GROUND/c.TGA", bytes}, {"textures/ground/a.tga", "x"}});
    testutil::WritePk3(dir / "baseq3" / "pak0.pk3",
                       {{"textures/ground/d.tga", bytes}, {"textures/sky/e.tga", bytes}});

    ASSERT_TRUE(document.AddTextureFolder("Ground"));
    std::vector<std::string> names;
    for (const auto& t : document.textures().Textures())
        names.push_back(t->GetProjectName() + " " + std::to_string(t->GetWidth()));
    // Newest first; the loose a.tga shadows the archive's broken one.
    EXPECT_EQ(names, (std::vector<std::string>{"ground\\d.tga 16", "ground\\c.tga 16", "ground\\b.tga 8",
                                               "ground\\a.tga 8"}));
    // The folder spelled GROUND in one archive and ground elsewhere is reported once, in lower
    // case.
    EXPECT_EQ(document.gameFiles().Folders("textures"), (std::vector<std::string>{"ground", "sky"}));

    // This test creates no such folder on disk; the path is reduced to the game folder sky, whose
    // image is then found in the base game's archive.
    ASSERT_TRUE(document.AddTextureFolder(dir / "baseq3" / "textures" / "sky"));
    EXPECT_EQ(document.textures().Textures().front()->GetProjectName(), "sky\\e.tga");
    EXPECT_FALSE(document.AddTextureFolder("nothere"));
}

TEST_F(DocumentTest, ListenersHearWhatChanged) {
    unsigned heard = 0;
    // The callback collects change bits with OR, so it does not matter whether one edit sends one
    // notice or several. It refers to a local variable, so it must be unsubscribed before that
    // variable goes out of scope.
    const int id = document.Subscribe([&](const moraine::DocNotice& n) { heard |= n.changes; });
    document.AddPaletteColour(moraine::PackColour(1, 1, 1));
    EXPECT_TRUE(heard & moraine::kChangePalette);
    document.Unsubscribe(id);
    heard = 0;
    document.ToggleShowFlat();
    EXPECT_EQ(heard, 0u);
}

TEST_F(DocumentTest, ExportStopsOnRequestAndLeavesEveryFileAsItWas) {
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10, 20, 30)));
    ASSERT_TRUE(document.AddTextureFolder("ground"));
    document.SelectPaletteEntry(0);
    document.SetSelectedTexture(document.textures().Textures().front().get());
    ASSERT_TRUE(document.AssignTextureToSelected());
    ASSERT_TRUE(document.CheckExportable());

    moraine::DocExportRequest request;
    request.options = document.DefaultExportOptions();
    request.options.metashaderFile = "t.shader";
    request.options.alphamapFile = "maps/t.pcx";
    request.options.textureFolder = "t";
    request.options.templateName = "basic";
    // The shader text is prepared before the export and travels in the request; ExportMap receives
    // it ready made.
    ASSERT_TRUE(document.GenerateMetashader(request.options, request.metashaderText));
    request.mapPath = dir / "work" / "maps" / "t.map";
    const auto work = dir / "work";
    std::filesystem::create_directories(work / "maps");
    std::filesystem::create_directories(work / "scripts");
    // Gives the three target files known contents, so that a stopped export that had already
    // replaced one of them would be noticed.
    testutil::WriteFile(work / "scripts" / "t.shader", "old");
    testutil::WriteFile(work / "maps" / "t.pcx", "old");
    testutil::WriteFile(request.mapPath, "old");

    // Stopped at the first report, and when asked half-way through the triangles.
    for (int stopAt : {0, document.grid().triangleCount() / 2}) {
        SCOPED_TRACE(stopAt);
        int64_t total = 0;
        // Returning false from the callback stops the export. With stopAt 0 the test done < 0
        // fails at the first report; with half the triangle count the export runs on until that
        // many are done.
        moraine::DocExportResult out = document.ExportMap(request, [&](int64_t done, int64_t t) {
            total = t;
            return done < stopAt;
        });
        EXPECT_TRUE(out.cancelled);
        EXPECT_FALSE(out);
        EXPECT_EQ(total, document.grid().triangleCount());
        for (const auto& f : {work / "scripts" / "t.shader", work / "maps" / "t.pcx", request.mapPath})
            EXPECT_EQ(testutil::ReadFile(f), "old") << f;
        // The folder must hold just t.pcx and t.map, so a stopped export may not leave temporary
        // files beside them.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work / "maps"),
                                std::filesystem::directory_iterator()),
                  2);
    }

    // The same request is used again after two stopped runs, which shows that stopping leaves
    // nothing behind that blocks a full export.
    moraine::DocExportResult out = document.ExportMap(request, [](int64_t, int64_t) { return true; });
    ASSERT_TRUE(out) << out.message;
    EXPECT_GE(out->written.size(), 3u);
    EXPECT_NE(testutil::ReadFile(request.mapPath), "old");
}

TEST_F(DocumentTest, MapImportIsBuiltAsideAndAppliedAsOneStep) {
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10, 20, 30)));
    ASSERT_TRUE(document.AddTextureFolder("ground"));
    document.SelectPaletteEntry(0);
    document.SetSelectedTexture(document.textures().Textures().front().get());
    ASSERT_TRUE(document.AssignTextureToSelected());
    // A 6 by 4 grid cannot be mistaken for the 12 columns of a new project when the import is
    // checked.
    ASSERT_TRUE(document.ApplyDivisions(6, 4, false, moraine::kAlignCenter, moraine::kAlignMiddle));
    document.SetOrigin({512, -1024, 64});
    moraine::DocExportRequest request;
    request.options = document.DefaultExportOptions();
    request.options.metashaderFile = "t.shader";
    request.options.alphamapFile = "maps/t.pcx";
    request.options.textureFolder = "t";
    request.options.templateName = "basic";
    ASSERT_TRUE(document.GenerateMetashader(request.options, request.metashaderText));
    request.mapPath = dir / "work" / "maps" / "t.map";
    std::filesystem::create_directories(dir / "work" / "maps");
    std::filesystem::create_directories(dir / "work" / "scripts");
    ASSERT_TRUE(document.ExportMap(request));
    // Empties the project and the texture window after exporting, so the import has to bring back
    // the terrain, palette entry and texture from the files alone.
    document.New();
    document.ClearTextures();

    // Both readings report their progress and stop when asked.
    int reports = 0;
    // Counts the reports and lets the work go on. Both the map reading and the import build use
    // it, so the counter is reset between them.
    auto counting = [&](int64_t done, int64_t total) {
        ++reports;
        EXPECT_LE(done, total);
        return true;
    };
    moraine::CMapInfo info;
    bool cancelled = false;
    ASSERT_TRUE(document.ReadMapInfo(request.mapPath, info, counting, &cancelled));
    EXPECT_GT(reports, 0);
    ASSERT_EQ(info.terrains.size(), 1u);
    EXPECT_FALSE(document.ReadMapInfo(
        request.mapPath, info, [](int64_t, int64_t) { return false; }, &cancelled));
    EXPECT_TRUE(cancelled);

    moraine::CMapImportOptions options;
    options.selectedTerrain = 0;
    // An import has three stages: BeginMapImport creates a separate job, Build does the reading
    // and can be stopped, and ApplyMapImport puts the result into the document. A stopped job is
    // refused at the last stage and leaves neither a changed grid nor an undo step.
    auto stopped = document.BeginMapImport(request.mapPath, options);
    stopped->Build([](int64_t, int64_t) { return false; });
    EXPECT_TRUE(stopped->result.cancelled);
    EXPECT_FALSE(document.ApplyMapImport(*stopped));
    EXPECT_EQ(document.grid().cellsX(), 12);
    EXPECT_FALSE(document.CanUndo());

    // Built: the document is untouched until the result is applied.
    auto prepared = document.BeginMapImport(request.mapPath, options);
    reports = 0;
    prepared->Build(counting);
    EXPECT_GT(reports, 0);
    ASSERT_TRUE(prepared->built) << prepared->built.message;
    EXPECT_EQ(document.grid().cellsX(), 12);
    EXPECT_EQ(document.palette().GetCount(), 0);
    EXPECT_EQ(document.textures().Count(), 0);
    ASSERT_TRUE(document.ApplyMapImport(*prepared));
    EXPECT_EQ(document.grid().cellsX(), 6);
    EXPECT_EQ(document.grid().cellsY(), 4);
    EXPECT_EQ(document.grid().GetOrigin().x, 512);
    EXPECT_EQ(document.grid().GetOrigin().y, -1024);
    EXPECT_EQ(document.palette().GetCount(), 1);
    // The palette's texture is one of the document's own.
    const moraine::CTexture* texture = document.palette().GetTexture(0);
    ASSERT_NE(texture, nullptr);
    // Compares pointers, so a texture with the same path that lived only in the import job would
    // not pass.
    EXPECT_EQ(document.textures().Find(texture->GetPath()), texture);
    // New emptied the history earlier, so if one Undo restores the 12 columns and nothing is left
    // to undo, the whole import was a single step.
    document.Undo();
    EXPECT_EQ(document.grid().cellsX(), 12);
    EXPECT_FALSE(document.CanUndo());
}

} // namespace

namespace {

// The library lists every model and reads none of them; choosing and placing a model reads that one alone,
// so a bad file elsewhere in the library stands in nobody's way.
TEST_F(DocumentTest, ModelLibraryReadsOnlyTheModelsUsed) {
    const auto box = md3test::BoxModel({-4, -4, 0}, {4, 4, 8});
    const std::string bytes(box.begin(), box.end());
    std::filesystem::create_directories(dir / "work" / "models");
    for (const char* name : {"crate.md3", "tree.md3"})
        testutil::WriteFile(dir / "work" / "models" / name, bytes);
    // The bad model consists of four characters only, which is where the 4 bytes in the expected
    // error come from. With the two loose files, the two archive entries make up the four models
    // expected in the library.
    testutil::WritePk3(dir / "work" / "pak0.pk3", {{"models/bad.md3", "IDP3"}, {"models/rock.md3", bytes}});
    document.OpenGameFiles(true); // indexed before the files above were written
    ASSERT_TRUE(document.LoadModelLibrary());
    const auto& library = document.models().models;
    ASSERT_EQ(library.size(), 4u);
    for (const auto& m : library)
        EXPECT_FALSE(m->IsRead()) << m->relativeName;

    const CMd3Model* rock = document.models().FindModelByName("rock");
    ASSERT_NE(rock, nullptr);
    // InsertModel takes only a position and places the model chosen beforehand, so the choice has
    // to come first.
    document.ChooseModel(rock);
    CPlacedModel* placed = document.InsertModel({0, 0, 0});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->model, rock);
    EXPECT_TRUE(rock->IsValid());
    EXPECT_EQ(rock->boundsMax, CVector3(4, 4, 8));
    // Exactly one model may have been read by now; the bad one is still unread and has not
    // disturbed the placing of the rock.
    for (const auto& m : library)
        EXPECT_EQ(m->IsRead(), m.get() == rock) << m->relativeName;

    const CMd3Model* bad = document.models().FindModelByName("bad");
    ASSERT_NE(bad, nullptr);
    document.ChooseModel(bad);
    EXPECT_FALSE(bad->IsValid());
    EXPECT_EQ(bad->LoadError(), "file is too short for an MD3 header (4 bytes)");
}

// A session killed after an edit leaves its last recovery copy; the next one finds it, opens it as the
// project it was (changed, unsaved), and a save removes it. The copy never lands on the project.
TEST_F(DocumentTest, ARecoveryCopyOutlivesAKilledSession) {
    const auto project = dir / "p.mrn";
    // Gives the document a project path, which the recovery copy must later lead back to.
    ASSERT_TRUE(document.Save(project));
    // The child gets its own copy of the document in memory, so its edit never reaches the
    // parent's document; what passes between them is the file it writes and the signal it dies
    // from.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        document.SetVertexHeight(document.grid().VertexIndex(3, 4), 77);
        const uint64_t changes = document.changeCount();
        // RecoveryWriter returns a callable, and the second pair of parentheses runs it to write
        // the copy.
        const bool written = changes > 0 && document.RecoveryWriter()().ok;
        // SIGKILL cannot be caught, so no destructor or exit handler gets to tidy up the copy. A
        // failed write ends in SIGTERM instead, letting the parent tell the two outcomes apart by
        // signal. Either way the child must end here and not run on into the parent's checks.
        raise(written ? SIGKILL : SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    Document next(settings, MORAINE_DATA_DIR);
    next.New();
    std::filesystem::path copy, original;
    ASSERT_TRUE(next.FindRecovery(copy, original));
    EXPECT_EQ(original, project);
    // The copy lies in the settings' executable folder, which the fixture set to the temporary
    // folder.
    EXPECT_EQ(copy.parent_path(), dir.path());
    ASSERT_TRUE(next.OpenRecovery(copy, original));
    EXPECT_EQ(next.grid().HeightBuffer(0)[next.grid().VertexIndex(3, 4)], 77);
    EXPECT_TRUE(next.isDirty());
    EXPECT_EQ(next.projectPath(), project);
    EXPECT_NE(testutil::ReadFile(project), testutil::ReadFile(copy)); // the project is as it was saved
    // Save without a path writes to the project path that OpenRecovery restored, after which the
    // search must find no copy.
    ASSERT_TRUE(next.Save());
    EXPECT_FALSE(next.FindRecovery(copy, original));

    // A copy that would land on the project itself is refused.
    std::filesystem::create_directories(dir / "elsewhere");
    // Moves the place for recovery copies, then saves the project under exactly that path, so that
    // project and copy would be the same file. The writer must report failure, and the saved
    // project must still exist.
    settings.SetExeFolder(dir / "elsewhere");
    ASSERT_TRUE(next.Save(next.recoveryPath()));
    EXPECT_FALSE(next.RecoveryWriter()().ok);
    EXPECT_TRUE(std::filesystem::exists(next.recoveryPath()));
}

} // namespace
