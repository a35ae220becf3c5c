// moraine-cli resize, origin, mirror and clear-excluded, end to end: project in, project out.
#include "project/ProjectFile.h"
#include "terrain/GridCommands.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace moraine;

using testutil::RunCli;
namespace fs = std::filesystem;

namespace {

// A 12 x 12 project whose heights and indices name their vertex, with some swapped diagonals and
// excluded triangles.
void MarkProject(moraine::CProjectData& p) {
    CTerrainGrid& g = p.grid;
    for (int row = 0; row < g.vertsY(); ++row)
        for (int col = 0; col < g.vertsX(); ++col) {
            // On a 12 x 12 grid the heights run from 1 to 1 + 120 + 12000 = 12121. No two vertices
            // share one, because the column part stays below 1000, and none is 0, so ground
            // flattened to 0 can be told from marked ground.
            g.SetHeight(col, row, static_cast<float>(1 + col * 10 + row * 1000));
            // 13 is the number of vertices in a row, so this is the vertex number, 0..168 on a 12
            // x 12 grid. The modulo keeps the index below 256 should the grid be larger.
            g.SetAlphaIndex(col, row, (col + 13 * row) % 256);
        }
    // Marks cells 0, 5, 10 and so on up to 140, 29 in all. Even cells lose their first triangle
    // and odd ones their second: cell 5 gives triangle 11, cell 10 gives 20. The counts expected
    // by the exclusion tests rest on this pattern.
    for (int k = 0; k < g.cellCount(); k += 5) {
        g.GetFace(k).diagonal ^= 1;
        g.GetTriangle(2 * k + (k % 2))->excluded = 1;
    }
}

// Returns void because ASSERT_TRUE can only be used in such a function. A failure leaves this
// helper alone, and the calling test goes on.
void Write(const moraine::CProjectData& p, const fs::path& path) {
    ASSERT_TRUE(p.Save(path).ok);
}

// Hands the project back through a parameter for the same reason: a function using ASSERT_TRUE
// can't return it.
void Read(const fs::path& path, moraine::CProjectData& p) {
    auto status = p.Load(path);
    ASSERT_TRUE(status.ok) << status.message;
}

// What the editor would hold after the same command: the whole mesh, compared field by field.
void ExpectSameMesh(const CTerrainGrid& a, const CTerrainGrid& b) {
    // Sizes come first and are fatal, since the loops below take their limits from a and index b
    // with them. The origin is not compared, which lets the origin test use this function to show
    // that nothing else moved.
    ASSERT_EQ(a.cellsX(), b.cellsX());
    ASSERT_EQ(a.cellsY(), b.cellsY());
    EXPECT_EQ(a.widthX(), b.widthX());
    EXPECT_EQ(a.widthY(), b.widthY());
    for (int i = 0; i < a.vertexCount(); ++i) {
        // Exact, without tolerance: the tests expect the saved and reloaded mesh to hold the very
        // same floats. The loops stop at the first difference rather than report hundreds.
        ASSERT_EQ(a.GetHeight(i), b.GetHeight(i)) << "vertex " << i;
        ASSERT_EQ(a.GetAlphaIndex(i), b.GetAlphaIndex(i)) << "vertex " << i;
    }
    for (int k = 0; k < a.cellCount(); ++k)
        ASSERT_EQ(a.GetFace(k).diagonal, b.GetFace(k).diagonal) << "cell " << k;
    for (int t = 0; t < a.triangleCount(); ++t)
        ASSERT_EQ(a.GetTriangle(t)->excluded, b.GetTriangle(t)->excluded) << "triangle " << t;
}

// The files one test works on: a marked project kept in memory as source and saved as in.mrn,
// while out.mrn does not exist until a command or the test writes it. The directory is declared
// first because the two paths are built from it.
struct GridFiles {
    testutil::TempDir dir;
    fs::path in = dir / "in.mrn";
    fs::path out = dir / "out.mrn";
    moraine::CProjectData source;
    GridFiles() {
        MarkProject(source);
        Write(source, in);
    }
    testutil::CliResult Run(std::vector<std::string> args) {
        // Puts the files straight after the command name, so {"mirror", "--index", "0"} becomes
        // mirror IN -o OUT --index 0. args must hold at least the command name. It is a copy, so
        // the caller's list stays as it was.
        args.insert(args.begin() + 1, {in.string(), "-o", out.string()});
        return RunCli(args);
    }
};

// Each refusal: exit status 1, the editor's message, and the output file as it was.
TEST(CliGrid, RefusalsWriteNothing) {
    GridFiles f;
    struct {
        std::vector<std::string> args;
        // Most of the values lie just past a limit: 1 and 1025 cells against 2..1024, 63.99 units
        // against 64, or triangle 288 where 12 x 12 cells of two triangles end at 287. --rect
        // takes first column, first row, last column, last row, so 3 5 3 4 is refused for its
        // rows.
        const char* message;
    } cases[] = {
        {{"resize", "--cells", "1", "12"}, "Cells can't be less than 2"},
        {{"resize", "--cells", "12", "1"}, "Cells can't be less than 2"},
        {{"resize", "--cells", "1025", "12"}, "Cells can't be more than 1024"},
        {{"resize", "--cells", "12", "1025", "--no-lock"}, "Cells can't be more than 1024"},
        {{"resize", "--width", "63", "3072"}, "Width can't be less than 64 units"},
        {{"resize", "--width", "3072", "63.99"}, "Width can't be less than 64 units"},
        {{"resize", "--width", "3072", "3e9"}, "Width can't be more than 2147483647 units"},
        {{"resize", "--cell-width", "0.5", "256"}, "CellWidths can't be lesser than 1"},
        {{"resize", "--cell-width", "256", "-1"}, "CellWidths can't be lesser than 1"},
        {{"resize", "--max-height", "-0.1"}, "MaxHeight can't be lesser than 0"},
        {{"mirror", "--index", "8"}, "Flip | Mirror choice must be 0..7"},
        {{"mirror", "--index", "-1", "--double"}, "Flip | Mirror choice must be 0..7"},
        {{"exclude", "--triangle", "3", "288"},
         "Triangle 288 is not on the terrain: it has triangles 0..287"},
        {{"exclude", "--triangle", "-1", "--clear"},
         "Triangle -1 is not on the terrain: it has triangles 0..287"},
        {{"exclude", "--rect", "0", "0", "12", "0"},
         "--rect columns 0..12 leave the terrain: it has columns 0..11"},
        {{"exclude", "--rect", "-1", "0", "0", "0"},
         "--rect columns -1..0 leave the terrain: it has columns 0..11"},
        {{"exclude", "--rect", "0", "0", "0", "12"},
         "--rect rows 0..12 leave the terrain: it has rows 0..11"},
        {{"exclude", "--rect", "3", "5", "3", "4"}, "--rect rows 5..4: the first is past the last"},
        {{"exclude", "--rect", "4", "0", "3", "0"}, "--rect columns 4..3: the first is past the last"},
    };
    // With a file already in place, the test notices an output that was emptied or replaced, not
    // merely one that was created.
    testutil::WriteFile(f.out, "keep");
    for (const auto& c : cases) {
        auto r = f.Run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        // The whole error text is compared, prefix and line end included, so a second message
        // would fail as well.
        EXPECT_EQ(r.err, std::string("moraine-cli: ") + c.message + "\n");
        EXPECT_EQ(testutil::ReadFile(f.out), "keep") << c.message;
    }
    // A project that cannot be read is refused the same way, for every command.
    testutil::WriteFile(f.in, "MORAINE");
    // These commands are valid in themselves, so only the unreadable input can cause the refusal.
    // This part has to come after the table above, which needs the input intact.
    for (auto args : std::vector<std::vector<std::string>>{{"resize", "--cells", "8", "8"},
                                                           {"origin", "1", "2", "3"},
                                                           {"mirror", "--index", "0"},
                                                           {"clear-excluded"},
                                                           {"exclude", "--triangle", "0"}}) {
        auto r = f.Run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(testutil::ReadFile(f.out), "keep") << args[0];
    }
}

TEST(CliGrid, UsageErrors) {
    GridFiles f;
    // Each of these fails as a command line, with status 2, whereas a readable value out of range
    // gives 1 in the test above. Among them are options that exclude each other, an alignment word
    // belonging to the other axis, a number that is not finite and --clear with no triangles
    // named.
    std::vector<std::vector<std::string>> cases = {
        {"resize"},
        {"resize", "--cells", "8", "8", "--width", "100", "100"},
        {"resize", "--cells", "8", "x"},
        {"resize", "--cells", "8", "8", "--lock", "--no-lock"},
        {"resize", "--cells", "8", "8", "--align-x", "top"},
        {"resize", "--cells", "8", "8", "--align-y", "left"},
        {"resize", "--max-height", "inf"},
        {"origin", "1", "2"},
        {"origin", "1", "2", "z"},
        {"mirror"},
        {"clear-excluded", "extra"},
        {"exclude"},
        {"exclude", "--clear"},
        {"exclude", "--triangle", "1", "--rect", "0", "0", "1", "1"},
        {"exclude", "--triangle"},
        {"exclude", "--triangle", "1.5"},
        {"exclude", "--rect", "0", "0", "1"},
        {"exclude", "--rect", "0", "0", "1", "y"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(f.Run(args).status, 2) << args.size();
        // No output is written beforehand here, so the file must not appear at all.
        EXPECT_FALSE(fs::exists(f.out));
    }
    // Goes around GridFiles::Run, which always adds -o.
    EXPECT_EQ(RunCli({"resize", f.in.string(), "--cells", "8", "8"}).status, 2); // no -o
}

// Each resize gives exactly the mesh the Grid tab's command gives on the same project.
TEST(CliGrid, ResizeMatchesTheGridTab) {
    // The command's arguments next to the direct call that must give the same mesh. The last two
    // numbers of the Apply calls are the alignments: across, right is 0 and left is 2; down, top
    // is 0 and bottom is 2; 1 is used where no alignment is given. Cases naming neither --lock nor
    // --no-lock expect the lock to be on, and "Bottom" shows that capitals are accepted.
    struct Case {
        std::vector<std::string> args;
        std::function<void(CTerrainGrid&, CUndoStack&)> apply;
    } cases[] = {
        {{"--cells", "8", "12", "--no-lock", "--align-x", "right"},
         [](CTerrainGrid& g, CUndoStack& u) { moraine::ApplyDivisions(g, u, 8, 12, false, 0, 1); }},
        {{"--cells", "30", "7", "--align-y", "Bottom"},
         [](CTerrainGrid& g, CUndoStack& u) { moraine::ApplyDivisions(g, u, 30, 7, true, 1, 2); }},
        {{"--width", "4096", "3072.9", "--lock"},
         [](CTerrainGrid& g, CUndoStack& u) { moraine::ApplyWidths(g, u, 4096, 3072.9f, true, 1, 1); }},
        {{"--width", "2000", "5000", "--align-x", "left", "--align-y", "top"},
         [](CTerrainGrid& g, CUndoStack& u) { moraine::ApplyWidths(g, u, 2000, 5000, true, 2, 0); }},
        {{"--cell-width", "300", "100.5", "--no-lock"},
         [](CTerrainGrid& g, CUndoStack& u) { moraine::ApplyCellWidths(g, u, 300, 100.5f, false, 1, 1); }},
        {{"--max-height", "500"}, [](CTerrainGrid& g, CUndoStack& u) { moraine::ApplyMaxHeight(g, u, 500); }},
    };
    for (auto& c : cases) {
        // New files for every case, so that each resize starts from the 12 x 12 project and not
        // from the previous result.
        GridFiles f;
        std::vector<std::string> args{"resize"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = f.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        moraine::CProjectData expected, got;
        // Marked the same way as the input file, so both sides start from equal meshes. Only the
        // command's side passes through saving and loading, so the comparison covers the file as
        // well.
        MarkProject(expected);
        CUndoStack undo;
        c.apply(expected.grid, undo);
        Read(f.out, got);
        ExpectSameMesh(got.grid, expected.grid);
    }
}

TEST(CliGrid, ResizeExamples) {
    GridFiles f;
    // 12 -> 8 cells without lock, "Right": the new columns 0..8 are the old columns 4..12.
    auto r = f.Run({"resize", "--cells", "8", "12", "--no-lock", "--align-x", "right"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The total width stays, so 3072 / 8 gives 384 and 3072 / 12 gives 256. The largest height is
    // still 12121 because old column 12, which holds it, is among the columns kept.
    EXPECT_EQ(r.out, "cells 8 x 12\nwidths 3072 x 3072\ncell widths 384 x 256\nlargest height 12121\n");
    moraine::CProjectData p, q;
    Read(f.out, p);
    for (int col = 0; col <= 8; ++col)
        EXPECT_EQ(p.grid.GetHeight(col, 3), f.source.grid.GetHeight(col + 4, 3));

    // In place: OUT may be FILE. Widening by 1024 with the lock flattens the two outer columns per side.
    r = RunCli({"resize", f.in.string(), "-o", f.in.string(), "--width", "4096", "3072"});
    ASSERT_EQ(r.status, 0) << r.err;
    Read(f.in, q);
    EXPECT_EQ(q.grid.widthX(), 4096.0f);
    // The new cells are 4096 / 12, about 341.3 units wide, and the old ground ends at x = -1536
    // and 1536. Columns 1 and 11 lie at about -1706.7 and 1706.7, beyond it; column 2 at about
    // -1365.3 is back on it.
    for (int col : {0, 1, 11, 12})
        EXPECT_EQ(q.grid.GetHeight(col, 3), 0.0f);
    EXPECT_NE(q.grid.GetHeight(2, 3), 0.0f);
}

TEST(CliGrid, PaintFollowsTheHeightsUnderTheLock) {
    // Widening 3072 -> 6144 with the lock: new column c lies where old column 2c - 6 was.
    GridFiles f;
    auto r = f.Run({"resize", "--width", "6144", "3072"});
    ASSERT_EQ(r.status, 0) << r.err;
    moraine::CProjectData p;
    Read(f.out, p);
    const CTerrainGrid& old = f.source.grid;
    for (int row = 0; row <= 12; ++row)
        for (int col = 0; col <= 12; ++col) {
            // Column 2 works out as -2 and takes its paint from old column 0; column 11 works out
            // as 16 and takes it from old column 12.
            const int from = std::clamp(2 * col - 6, 0, 12); // beyond the old edges its paint carries on
            ASSERT_EQ(p.grid.GetAlphaIndex(col, row), old.GetAlphaIndex(from, row)) << col << ", " << row;
            // Heights are compared only where the new column lies on old ground: column 3 on old
            // column 0 up to column 9 on old column 12. Each lands exactly on an old vertex, so no
            // interpolation blurs the equality.
            if (col >= 3 && col <= 9) {
                ASSERT_EQ(p.grid.GetHeight(col, row), old.GetHeight(from, row));
            }
        }
}

TEST(CliGrid, ModelsMoveWithTheTerrain) {
    // A model on old vertex (6, 6), at (0, 0), and one on vertex (3, 4), at (-768, -512).
    const struct {
        // In the first case the columns become 192 units wide, so old column 6 is now column 10 at
        // -1536 + 10 * 192 = 384, and old column 3 is column 7 at -192. The rows stay, and with
        // them y.
        std::vector<std::string> args;
        CVector3 first, second; // where they stand afterwards (x, y), z being the old ground under them
    } cases[] = {
        // 12 -> 16 columns of the same total width, the east edge kept: old column c is new column c + 4.
        {{"resize", "--cells", "16", "12", "--no-lock", "--align-x", "right"}, {384, 0, 0}, {-192, -512, 0}},
        // Doubled northwards: the old terrain is the north half, 1536 units further north.
        {{"mirror", "--index", "0", "--double"}, {0, 1536, 0}, {-768, 1024, 0}},
        // Widened with the lock: the ground keeps its map position, and so do the models.
        {{"resize", "--width", "6144", "3072"}, {0, 0, 0}, {-768, -512, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        GridFiles f;
        // Both models start at height 5, far from the ground at 6061 and 4031, so the height
        // checks pass only if the command sets them on the terrain.
        f.source.models = {{"a.md3", {0, 0, 5}}, {"b.md3", {-768, -512, 5}}};
        // The constructor saved the project before it had models, so it has to be saved again.
        Write(f.source, f.in);
        auto r = f.Run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        moraine::CProjectData p;
        Read(f.out, p);
        ASSERT_EQ(p.models.size(), 2u);
        EXPECT_FLOAT_EQ(p.models[0].position.x, c.first.x);
        EXPECT_FLOAT_EQ(p.models[0].position.y, c.first.y);
        // The expected height is read from the source grid; the z values in the table are not
        // used.
        EXPECT_NEAR(p.models[0].position.z, f.source.grid.GetHeight(6, 6), 0.05);
        EXPECT_FLOAT_EQ(p.models[1].position.x, c.second.x);
        EXPECT_FLOAT_EQ(p.models[1].position.y, c.second.y);
        // After the widening this model stands halfway between new columns 4 and 5, whose heights
        // are 4021 and 4041. The marks rise evenly along a row, so the ground there is still 4031.
        EXPECT_NEAR(p.models[1].position.z, f.source.grid.GetHeight(3, 4), 0.05);
    }
}

TEST(CliGrid, OriginMovesOnlyTheOrigin) {
    GridFiles f;
    // Negative numbers must be taken as positions and not as options. All three have exact binary
    // forms, so the comparisons below need no tolerance.
    auto r = f.Run({"origin", "-128", "64.5", "-0.25"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "origin -128 64.5 -0.25\n");
    moraine::CProjectData p;
    Read(f.out, p);
    EXPECT_EQ(p.grid.GetOrigin().x, -128.0f);
    EXPECT_EQ(p.grid.GetOrigin().y, 64.5f);
    EXPECT_EQ(p.grid.GetOrigin().z, -0.25f);
    ExpectSameMesh(p.grid, f.source.grid);
}

TEST(CliGrid, MirrorMatchesTheCommand) {
    // Every choice, some of them doubled; the sequences themselves are checked in the terrain tests.
    for (int choice = 0; choice < 8; ++choice) {
        // Doubles choices 1, 4 and 7.
        const bool doubled = choice % 3 == 1;
        GridFiles f;
        std::vector<std::string> args{"mirror", "--index", std::to_string(choice)};
        if (doubled) args.push_back("--double");
        auto r = f.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        moraine::CProjectData expected, got;
        MarkProject(expected);
        CUndoStack undo;
        moraine::EntireFlipMirror(expected.grid, undo, choice, doubled);
        Read(f.out, got);
        ExpectSameMesh(got.grid, expected.grid);
        // Doubling adds a second 12 x 12 half, 288 cells, while a plain flip or mirror keeps 144.
        EXPECT_EQ(got.grid.cellCount(), doubled ? 288 : 144) << choice;
    }
    // Index 6 doubled: 24 x 12 cells, the old terrain on columns 12..24, columns 0..11 its mirror image.
    GridFiles f;
    ASSERT_EQ(f.Run({"mirror", "--index", "6", "--double"}).status, 0);
    moraine::CProjectData p;
    Read(f.out, p);
    EXPECT_EQ(p.grid.cellsX(), 24);
    EXPECT_EQ(p.grid.widthX(), 6144.0f);
    for (int col = 0; col <= 12; ++col) {
        // Old column c must be found at 12 + c and again at 12 - c. For c = 0 both are column 12,
        // the seam the two halves share.
        EXPECT_EQ(p.grid.GetHeight(col + 12, 5), f.source.grid.GetHeight(col, 5));
        EXPECT_EQ(p.grid.GetHeight(12 - col, 5), f.source.grid.GetHeight(col, 5));
    }
}

TEST(CliGrid, ClearExcluded) {
    GridFiles f;
    auto r = f.Run({"clear-excluded"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The 29 triangles MarkProject excluded, one in every fifth of the 144 cells.
    EXPECT_EQ(r.out, "cleared 29 excluded triangles\n");
    moraine::CProjectData p;
    Read(f.out, p);
    for (int t = 0; t < p.grid.triangleCount(); ++t)
        ASSERT_FALSE(p.grid.GetTriangle(t)->IsExcluded()) << t;
    // Cell 0 is one of those whose diagonal MarkProject swapped, so clearing must not reset the
    // diagonal along with the exclusion.
    EXPECT_EQ(p.grid.GetFace(0).diagonal, f.source.grid.GetFace(0).diagonal);
    EXPECT_EQ(p.grid.GetMaxHeight(), f.source.grid.GetMaxHeight());
}

// Each exclusion sets (or with --clear clears) exactly the triangles it names and leaves the others as
// they were.
TEST(CliGrid, ExcludeSetsOrClearsTheNamedTriangles) {
    struct {
        std::vector<std::string> args;
        // The triangles expected to change, each listed once even where the command repeats one.
        // The first number in the output counts these, including any already in the wanted state;
        // the number in brackets is the total afterwards. Naming 0, 5 and 287 thus reports 3 but
        // raises 29 only to 31, since 0 was excluded before.
        std::vector<int> named;
        const char* out;
    } cases[] = {
        {{"--triangle", "0", "5", "287", "5"}, {0, 5, 287}, "excluded 3 triangles (31 excluded in all)\n"},
        {{"--triangle", "2", "--triangle", "7"}, {2, 7}, "excluded 2 triangles (31 excluded in all)\n"},
        // Cells 0..1 by 0..1 of a 12 x 12 grid: triangles 0..3 and 24..27.
        {{"--rect", "0", "0", "1", "1"},
         {0, 1, 2, 3, 24, 25, 26, 27},
         "excluded 8 triangles (36 excluded in all)\n"},
        // Row 0 held three excluded triangles: 0 (cell 0), 11 (cell 5) and 20 (cell 10).
        {{"--rect", "0", "0", "11", "0", "--clear"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
         "cleared 24 triangles (26 excluded in all)\n"},
        {{"--clear", "--triangle", "0"}, {0}, "cleared 1 triangle (28 excluded in all)\n"},
    };
    for (const auto& c : cases) {
        GridFiles f;
        std::vector<std::string> args = {"exclude"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = f.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        const bool clear = std::find(c.args.begin(), c.args.end(), "--clear") != c.args.end();
        moraine::CProjectData p;
        Read(f.out, p);
        for (int t = 0; t < p.grid.triangleCount(); ++t) {
            const bool named = std::find(c.named.begin(), c.named.end(), t) != c.named.end();
            // A named triangle must end up in the state asked for, whatever it was before; every
            // other one must match the source, including the excluded ones the command did not
            // name.
            ASSERT_EQ(p.grid.GetTriangle(t)->IsExcluded(),
                      named ? !clear : f.source.grid.GetTriangle(t)->IsExcluded())
                << c.out << " triangle " << t;
        }
        EXPECT_EQ(p.grid.GetMaxHeight(), f.source.grid.GetMaxHeight());
    }
}

} // namespace
