// Every undoable document command through do, undo and redo: the whole state comes back each way, the
// notices name the rows that changed (a local edit never re-sends the whole grid), and the document is
// marked unsaved by each of the three.
#include "document/Document.h"

#include "alphamap/Texture.h"
#include "common/Image.h"
#include "models/Md3TestWriter.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace moraine;

namespace {

// Everything an undo step can bring back, compared whole.
struct State {
    // Vertices run one more than cells along each axis, so 64 cells across make 65 vertices in a
    // row.
    int cellsX = 0, cellsY = 0;
    // These are the committed heights from buffer 0. The preview in buffer 1 is left out and
    // compared separately after each undo and redo.
    std::vector<float> heights;
    std::vector<int> alpha;
    std::vector<int> diagonals;
    // Holds two flags per cell, at 2 * c and 2 * c + 1, because a cell is split into two
    // triangles.
    std::vector<int> excluded;
    std::vector<uint32_t> palette;
    // Compared by address, so an undo has to bring back the same texture object, not an equal one.
    std::vector<const CTexture*> textures;
    std::vector<std::pair<CVector3, CModelKeys>> models;
    std::vector<std::string> entities;
    CVector3 origin, player;

    // A member added later joins the comparison by itself. Floats are compared exactly, so a
    // height that comes back slightly rounded counts as a failure.
    bool operator==(const State&) const = default;

    // Copies values out of the document, so a snapshot stays as it was while later commands change
    // the grid, models and entities.
    static State Of(const Document& d) {
        State s;
        const CTerrainGrid& g = d.grid();
        s.cellsX = g.cellsX();
        s.cellsY = g.cellsY();
        s.heights.assign(g.HeightBuffer(0), g.HeightBuffer(0) + g.vertexCount());
        for (int v = 0; v < g.vertexCount(); ++v)
            s.alpha.push_back(g.GetAlphaIndex(v));
        for (int c = 0; c < g.cellCount(); ++c)
            s.diagonals.push_back(g.GetFace(c).diagonal);
        for (int t = 0; t < g.triangleCount(); ++t)
            s.excluded.push_back(g.GetTriangle(t)->excluded);
        for (int i = 0; i < d.palette().GetCount(); ++i) {
            s.palette.push_back(d.palette().GetColour(i));
            s.textures.push_back(d.palette().GetTexture(i));
        }
        // Position and keys are copied, not the model's address, so a restored model may be
        // another object. The order of the list still counts.
        for (const auto& m : d.models().placed)
            s.models.emplace_back(m->position, m->keys);
        for (const CPointEntity& e : d.entities()) {
            // The entity is flattened to one string. std::to_string gives floating values six
            // decimals, so a smaller difference would not show.
            std::string text = e.classname + " " + std::to_string(e.position.x) + " " +
                               std::to_string(e.position.y) + " " + std::to_string(e.angle);
            for (const auto& [k, v] : e.keys)
                text += " " + k + "=" + v;
            s.entities.push_back(text);
        }
        s.origin = g.GetOrigin();
        s.player = d.playerPos();
        return s;
    }

    // The vertex rows whose heights, indices, cells or flags differ (first > last when none); -1 for
    // both when the shape differs.
    static void ChangedRows(const State& a, const State& b, int& first, int& last) {
        // An empty range to start from: the first mark replaces both ends, and with no mark first
        // stays above last.
        first = 1 << 30, last = -1;
        if (a.cellsX != b.cellsX || a.cellsY != b.cellsY) {
            // Row numbers of two differently shaped grids can't be compared. With -1 for both, the
            // caller's check passes only for a notice that covers the whole grid, since no named
            // row is as low as -1.
            first = last = -1;
            return;
        }
        // Dividing a vertex index by this gives its row: with 64 cells across, vertex 1310 is 1310
        // / 65 = row 20, column 10.
        const int vx = a.cellsX + 1;
        auto mark = [&](int lo, int hi) {
            first = std::min(first, lo);
            last = std::max(last, hi);
        };
        for (size_t v = 0; v < a.heights.size(); ++v)
            if (a.heights[v] != b.heights[v] || a.alpha[v] != b.alpha[v]) mark(int(v) / vx, int(v) / vx);
        // A cell lies between two vertex rows, so a changed diagonal or flag marks both. Cell 2053
        // of a 64-wide grid is in cell row 32 and marks vertex rows 32 and 33.
        for (size_t c = 0; c < a.diagonals.size(); ++c)
            if (a.diagonals[c] != b.diagonals[c] || a.excluded[2 * c] != b.excluded[2 * c] ||
                a.excluded[2 * c + 1] != b.excluded[2 * c + 1])
                mark(int(c) / a.cellsX, int(c) / a.cellsX + 1);
    }
};

// The rows the grid notices of one call named: firstRow..lastRow, -1 for every row, none when no notice
// was about the grid.
struct NoticeRows {
    // When whole is set, first and last may still hold their starting values, so whole has to be
    // tested before they are used.
    bool any = false, whole = false;
    int first = 1 << 30, last = -1;
    void Add(const DocNotice& n) {
        // Notices with none of these three bits, such as those about models or entities alone,
        // leave any false.
        if (!(n.changes & (kChangeHeights | kChangeColours | kChangeGeometry))) return;
        any = true;
        if (n.firstRow < 0) {
            whole = true;
            return;
        }
        // Several notices merge into one span: rows 10 and 19 named apart give 10..19, with the
        // rows between counted in.
        first = std::min(first, n.firstRow);
        last = std::max(last, n.lastRow);
    }
};

class DocumentUndoTest : public ::testing::Test {
protected:
    // The folders, texture and model have to be on disk before the game files are opened and the
    // libraries loaded. Subscribing comes last, so notices from the setup are not recorded.
    DocumentUndoTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        std::filesystem::create_directories(dir / "work" / "textures" / "ground");
        std::filesystem::create_directories(dir / "work" / "models");
        moraine::Image image;
        image.Create(8, 8, 24);
        std::string error;
        moraine::SaveImage(dir / "work" / "textures" / "ground" / "a.tga", image, moraine::ImageFormat::Tga,
                           error);
        const auto box = md3test::BoxModel({-4, -4, 0}, {4, 4, 8});
        testutil::WriteFile(dir / "work" / "models" / "crate.md3", std::string(box.begin(), box.end()));
        document.LoadModifierLibrary();
        document.New();
        document.OpenGameFiles(true);
        document.LoadModelLibrary();
        document.LoadEntityClasses();
        document.Subscribe([this](const DocNotice& n) { notices.push_back(n); });
    }

    // Clears the record first, so the result covers only the notices sent while the call runs.
    NoticeRows RowsOf(const std::function<void()>& call) {
        notices.clear();
        call();
        NoticeRows rows;
        for (const DocNotice& n : notices)
            rows.Add(n);
        return rows;
    }

    testutil::TempDir dir;
    // Declared before the document, which keeps using this object, so it is built earlier and
    // destroyed later.
    CSettings settings;
    Document document;
    std::vector<DocNotice> notices;
};

// Runs a list of edits in sequence on one document. Each is done, undone and redone, and the next
// starts from the redone state, so a case can rely on what earlier ones left behind.
TEST_F(DocumentUndoTest, EveryCommandUndoesAndRedoesItsRows) {
    // A grid big enough for a local edit to be local, a palette of three, a texture, a model, entities.
    ASSERT_TRUE(document.ApplyDivisions(64, 64, false, kAlignCenter, kAlignMiddle));
    // 2048 units over 64 cells makes each cell 32 wide, which sets how many rows the brush and
    // modifier cases reach.
    ASSERT_TRUE(document.ApplyWidths(64 * 32, 64 * 32, false, kAlignCenter, kAlignMiddle));
    for (uint32_t c : {PackColour(200, 0, 0), PackColour(0, 200, 0), PackColour(0, 0, 200)})
        ASSERT_TRUE(document.AddPaletteColour(c));
    ASSERT_TRUE(document.AddTextureFolder("ground"));
    // The texture is chosen once here; the "assign texture" case later only picks the palette
    // entry that receives it.
    document.SetSelectedTexture(document.textures().Textures().front().get());
    document.ChooseModel(document.models().FindModelByName("crate"));
    ASSERT_TRUE(document.InsertModel({100, 100, 0}));
    // Two entities, so that the later cases have an index 0 to edit and an index 1 to delete.
    ASSERT_TRUE(document.AddEntity("info_player_deathmatch", 64, 64));
    ASSERT_TRUE(document.AddEntity("info_player_deathmatch", -64, 64));
    // Modifier tools are numbered from ToolFirstModifier upward by their place in the library.
    const int hill = ToolFirstModifier + document.modifiers().FindDefinition("hill");
    const auto alphamap = dir / "alpha.png";
    {
        moraine::Image image;
        // One pixel per vertex of the 64 x 64 grid. The import has to stay ahead of "divisions",
        // which changes that shape.
        image.Create(65, 65, 24);
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x)
                image.SetColorForPixel(x, y, PackColour(x & 1, x & 1, x & 1));
        std::string error;
        ASSERT_TRUE(moraine::SaveImage(alphamap, image, moraine::ImageFormat::Png, error)) << error;
    }
    moraine::Image heightmap;
    heightmap.Create(65, 65, 24);
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            heightmap.SetColorForPixel(x, y, PackColour(x * 3, x * 3, x * 3));
    // The last column is 64 * 3 = 192, which still fits an 8-bit channel; a factor of 4 would
    // reach 256.
    settings.Undo = 100;
    // A depth of 100 leaves room for a step from every case, so the count can be expected to rise
    // by one each time.
    document.ApplyUndoDepth();

    const int mid = 32;
    struct Case {
        const char* name;
        // An ASSERT in here only returns from the lambda, not from the test. The loop's own check
        // that the state changed then stops an edit that did nothing.
        std::function<void()> edit;
        // False only means a notice may cover the whole grid. "dig below the base" is such a case
        // although it sets a single vertex.
        bool local; // changes a band of rows only: every notice names its rows
    };
    // The order matters: "clear excluded" needs the triangle left by "exclude", and "remove entity
    // key" needs the key set just before it. Moved ahead of them, they would change nothing and
    // fail.
    const std::vector<Case> cases = {
        {"vertex", [&] { document.SetVertexHeight(document.grid().VertexIndex(10, 20), 40); }, true},
        {"diagonal", [&] { document.SwapDiagonal(mid * 64 + 5); }, true},
        {"exclude", [&] { document.ToggleExcluded(2 * (40 * 64 + 7)); }, true},
        {"paint", [&] { document.PaintAlpha(30, 12, 2, 2); }, true},
        {"paint by rules",
         [&] {
             // The extra arguments confine the painting to a band of rows; the shorter call in
             // "auto paint" may touch the whole grid.
             document.AutoPaint({{1, 0, 90, -1, 1e6f}}, true, 50, 50, 3);
         },
         true},
        {"brush stroke",
         [&] {
             // The three brush moves count as one step because they lie between BeginStroke and
             // EndStroke. The stroke spans 200 units in y, a little over six rows of 32.
             document.BeginStroke();
             document.BrushTo(-200, 300, true);
             document.BrushTo(200, 300, false);
             document.BrushTo(200, 500, false);
             document.EndStroke();
         },
         true},
        {"modifier",
         [&] {
             // Selecting and setting up the tool must add no step of its own, as the loop expects
             // exactly one for the whole edit. A radius of 150 covers about ten rows.
             ASSERT_TRUE(document.SelectTool(hill));
             document.SetToolPosition(100, -400);
             document.SetToolRadius(150);
             document.SetToolHeight(80);
             ASSERT_TRUE(document.ApplyTool());
         },
         true},
        {"dig below the base", [&] { document.SetVertexHeight(document.grid().VertexIndex(3, 3), -30); },
         false},
        {"auto paint",
         [&] {
             document.AutoPaint({{2, 0, 90, -1, 1e6f}});
         },
         false},
        {"posterize", [&] { ASSERT_TRUE(document.Posterize(3, true)); }, false},
        {"add colour", [&] { ASSERT_TRUE(document.AddPaletteColour(PackColour(9, 9, 9))); }, false},
        {"change colour", [&] { ASSERT_TRUE(document.ChangePaletteColour(0, PackColour(1, 2, 3))); }, false},
        {"swap entries", [&] { document.SwapPaletteEntries(0, 1); }, false},
        {"delete entry", [&] { ASSERT_TRUE(document.DeletePaletteEntry(1)); }, false},
        {"assign texture",
         [&] {
             document.SelectPaletteEntry(0);
             ASSERT_TRUE(document.AssignTextureToSelected());
         },
         false},
        {"import alphamap", [&] { ASSERT_TRUE(document.ImportAlphamap(alphamap)); }, false},
        {"max height", [&] { ASSERT_TRUE(document.ApplyMaxHeight(500)); }, false},
        {"clear excluded", [&] { document.ClearExcludedTriangles(); }, false},
        {"import heightmap", [&] { ASSERT_TRUE(document.ImportHeightmap(&heightmap, 256)); }, false},
        {"divisions",
         [&] { ASSERT_TRUE(document.ApplyDivisions(70, 64, false, kAlignCenter, kAlignMiddle)); }, false},
        {"widths", [&] { ASSERT_TRUE(document.ApplyWidths(3000, 2048, false, kAlignCenter, kAlignMiddle)); },
         false},
        {"cell widths",
         [&] { ASSERT_TRUE(document.ApplyCellWidths(40, 32, false, kAlignCenter, kAlignMiddle)); }, false},
        {"flip", [&] { ASSERT_TRUE(document.EntireFlipMirror(0, false)); }, false},
        {"insert model",
         [&] {
             ASSERT_TRUE(document.InsertModel({-300, 0, 0}));
         },
         false},
        {"move model",
         [&] {
             // The model is looked up when the case runs, since a pointer taken while the list was
             // built might not outlive the undos and redos in between.
             document.SelectModel(document.models().placed.front().get());
             document.MoveSelectedModel({40, 40, 0});
         },
         false},
        {"model keys",
         [&] {
             document.SelectModel(document.models().placed.front().get());
             // The setter takes the full set of keys, so the current ones are copied and only the
             // scale is changed.
             CModelKeys keys = document.selectedModel()->keys;
             keys.scale = 2;
             ASSERT_TRUE(document.SetSelectedModelKeys(keys));
         },
         false},
        {"delete model",
         [&] {
             document.SelectModel(document.models().placed.front().get());
             document.DeleteSelectedModel();
         },
         false},
        {"add entity", [&] { ASSERT_TRUE(document.AddEntity("info_player_deathmatch", 0, -300)); }, false},
        {"move entity",
         [&] {
             ASSERT_TRUE(document.MoveEntity(0, {10, 20, 30}));
         },
         false},
        {"entity angle", [&] { ASSERT_TRUE(document.SetEntityAngle(0, 90)); }, false},
        {"entity key", [&] { ASSERT_TRUE(document.SetEntityKey(0, "spawnflags", "4")); }, false},
        {"remove entity key", [&] { ASSERT_TRUE(document.RemoveEntityKey(0, "spawnflags")); }, false},
        {"delete entity", [&] { ASSERT_TRUE(document.DeleteEntity(1)); }, false},
        {"player start",
         [&] {
             document.SetPlayerPos({5, 6, 7});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Finishes pending preview work before the edit, and the unsaved mark is cleared so that
        // only the edit can set it again.
        document.PrepareForPaint();
        document.SetDirty(false);
        const int steps = document.history().UndoCount();
        const State before = State::Of(document);
        const NoticeRows doRows = RowsOf(c.edit);
        const State after = State::Of(document);
        // If the edit had no effect, before and after would be equal and the undo and redo checks
        // would prove nothing.
        ASSERT_NE(before, after);
        EXPECT_TRUE(document.isDirty());
        ASSERT_EQ(document.history().UndoCount(), steps + 1) << "one step per command";
        int first = 0, last = 0;
        State::ChangedRows(before, after, first, last);

        // Undo and redo name the rows they put back: every changed row, and for a local edit no more
        // than the band it touched.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "undo" : "redo");
            document.SetDirty(false);
            const NoticeRows rows = RowsOf([&] { pass == 0 ? document.Undo() : document.Redo(); });
            EXPECT_EQ(State::Of(document), pass == 0 ? before : after);
            EXPECT_TRUE(document.isDirty());
            // Skipped for edits that leave the terrain alone, such as those to models, entities or
            // the palette. A change of shape gives -1 for both and does enter.
            if (first <= last) {
                ASSERT_TRUE(rows.any);
                if (!rows.whole) {
                    EXPECT_LE(rows.first, first);
                    EXPECT_GE(rows.last, last);
                }
            }
            if (c.local) {
                EXPECT_FALSE(rows.whole);
                EXPECT_FALSE(doRows.whole);
                // With 65 vertex rows the limit is 32. The swapped diagonal changes rows 32 and
                // 33, a difference of 1.
                EXPECT_LT(rows.last - rows.first, document.grid().vertsY() / 2);
            }
            // The frame after it shows the restored terrain: the preview follows the committed heights.
            document.ClearTool();
            // The tool is dropped first, because an active one such as the hill would be drawn
            // into buffer 1 and differ from the committed heights.
            document.PrepareForPaint();
            const CTerrainGrid& g = document.grid();
            for (int v = 0; v < g.vertexCount(); ++v)
                ASSERT_EQ(g.HeightBuffer(1)[v], g.HeightBuffer(0)[v]) << "vertex " << v;
        }
        // On to the next case from the state after this one.
        EXPECT_EQ(document.history().UndoCount(), steps + 1);
    }
}

// A step keeps only the rows its edit changed: a small edit on a large grid keeps a small step, and the
// preview and colours after it are recomputed over those rows only.
TEST_F(DocumentUndoTest, LocalStepsKeepTheirRowsOnly) {
    ASSERT_TRUE(document.ApplyDivisions(256, 256, false, kAlignCenter, kAlignMiddle));
    settings.Undo = 100;
    document.ApplyUndoDepth();
    // Uses up the work left by the new divisions, so the next frame reports the single edit alone.
    document.PrepareForPaint();
    // 257 vertices of 4 bytes make 1028 bytes a row; the heights of the whole grid would take
    // 264,196.
    const size_t rowBytes = 257 * sizeof(float);
    document.SetVertexHeight(document.grid().VertexIndex(100, 100), 50);
    // One row of heights plus as much again for bookkeeping; a step that kept the whole grid would
    // be far over this.
    EXPECT_LE(document.history().MemoryBytes(), 2 * rowBytes);
    const DocNotice frame = document.PrepareForPaint();
    EXPECT_EQ(frame.firstRow, 100);
    EXPECT_EQ(frame.lastRow, 100);
    EXPECT_EQ(document.grid().HeightBuffer(1)[document.grid().VertexIndex(100, 100)], 50.0f);

    // A stroke over many rows is one step holding those rows.
    document.BeginStroke();
    // Each height equals its row number, so all ten rows get a nonzero value that differs from the
    // flat ground.
    for (int row = 10; row < 20; ++row)
        document.SetVertexHeight(document.grid().VertexIndex(5, row), float(row));
    document.EndStroke();
    // The two steps are the single edit and the stroke, not one for each vertex set.
    EXPECT_EQ(document.history().UndoCount(), 2);
    // Ten rows for the stroke and one for the earlier edit, which leaves one row's worth of bytes
    // for everything else.
    EXPECT_LE(document.history().MemoryBytes(), 12 * rowBytes);
    // Only the stroke is taken back, so row 100 from the first edit must not widen the span.
    const NoticeRows rows = RowsOf([&] { document.Undo(); });
    EXPECT_EQ(rows.first, 10);
    EXPECT_EQ(rows.last, 19);
    EXPECT_EQ(document.grid().HeightBuffer(0)[document.grid().VertexIndex(5, 15)], 0.0f);
}

// A refused command leaves no step and no unsaved mark.
TEST_F(DocumentUndoTest, RefusalsLeaveNoStep) {
    settings.Undo = 100;
    // With room for 100 steps, CanUndo can be false at the end only because nothing was pushed.
    document.ApplyUndoDepth();
    document.SetDirty(false);
    EXPECT_FALSE(document.ApplyDivisions(1, 1, false, kAlignCenter, kAlignMiddle));
    EXPECT_FALSE(document.ApplyMaxHeight(-5));
    EXPECT_FALSE(document.Posterize(1));
    EXPECT_FALSE(document.ImportAlphamap(dir / "missing.png"));
    EXPECT_FALSE(document.MoveEntity(5, {0, 0, 0}));
    EXPECT_FALSE(document.CanUndo());
    EXPECT_FALSE(document.isDirty());
}

// Preferences are not edits of the project: taken at once, with no step and no unsaved mark.
TEST_F(DocumentUndoTest, PreferencesLeaveNoStep) {
    document.SetDirty(false);
    unsigned heard = 0;
    // Gathers the change bits of every notice. The lambda refers to a local variable while the
    // document outlives the test body, so it has to be unsubscribed before the test ends.
    const int id = document.Subscribe([&](const DocNotice& n) { heard |= n.changes; });
    document.SetVertexDragStep(7);
    EXPECT_EQ(document.settings().VertexDragStep, 7.0f);
    // A separate copy, so the edit below reaches the settings in use only through AdoptSettings.
    CSettings changed = document.settings();
    changed.PlayerSize[2] = 90;
    document.AdoptSettings(changed);
    EXPECT_EQ(settings.PlayerSize[2], 90); // the settings in use are the caller's own
    document.Unsubscribe(id);
    EXPECT_EQ(heard, 0u);
    EXPECT_FALSE(document.CanUndo());
    EXPECT_FALSE(document.isDirty());
}

} // namespace
