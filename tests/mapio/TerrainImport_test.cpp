/*
 * Tests the way back from map text to an editable terrain. Most tests fill a CTerrainGrid, export
 * it with ExportText, cut out the terrain entity, parse that into a CBrushList and rebuild a
 * second grid to compare with the first. Others compare two ways of summarising the same brushes,
 * or check the limits and the error results. The last two cover what else an import brings in:
 * coloured world brushes and the textures named by shader scripts. Random terrains use a fixed
 * seed, so failures repeat.
 */
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "common/Image.h"
#include "mapio/TerrainExport.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <tuple>

using namespace moraine;

using testutil::TempDir;
using testutil::WriteFile;

namespace {

// The exporter's map text for a grid (terrain entity only, as the export writes it).
std::string ExportText(const CTerrainGrid& grid, bool thin = false) {
    CMapExportInput input;
    input.grid = &grid;
    input.palette.resize(1);
    CExportOptions options;
    options.thinMesh = thin;
    options.includeModels = 0;
    options.textureFolder = "t";
    CTextBufferList remap;
    moraine::MapTextWriter out;
    WriteMapText(out, input, options, remap);
    return out.Text();
}

// Returns the text from the opening brace of entity 1 to the very end, not just to the matching
// brace. If the marker is missing, substr throws std::out_of_range and the test fails there
// instead of going on with an empty entity.
std::string TerrainEntity(const std::string& mapText) {
    size_t at = mapText.find("// entity 1");
    return mapText.substr(mapText.find('{', at));
}

// The summary read straight from an entity's text equals the one its built brushes give: the direct
// reading of terrain brushes finds the corners the general brush build finds.
void ExpectSameSummary(const std::string& entity, std::optional<int> expectedPrisms = std::nullopt) {
    CTerrainBrushSummary direct, built;
    direct.AddEntity(entity);
    CBrushList brushes;
    brushes.ParseEntity(entity);
    for (const auto& brush : brushes)
        built.Add(*brush);
    EXPECT_EQ(direct.brushes, built.brushes);
    // Equal counts alone would also pass if both readings overlooked the same brush, so callers
    // that know the number give it.
    if (expectedPrisms) {
        EXPECT_EQ(direct.brushes, *expectedPrisms);
    }
    EXPECT_EQ(direct.nonFinite, built.nonFinite);
    EXPECT_EQ(direct.mins, built.mins);
    EXPECT_EQ(direct.maxs, built.maxs);
    EXPECT_EQ(direct.lowest, built.lowest);
    // The loop below indexes both lists by the same i, so a difference in length has to end the
    // helper here. ASSERT returns from this function only; the calling test carries on.
    ASSERT_EQ(direct.tops.size(), built.tops.size());
    // The two readings may list the corners of a top in a different order, so corners are sorted
    // before comparing. The order of the tops themselves has to agree, and coordinates are
    // compared exactly, without tolerance.
    auto sorted = [](const CTerrainBrushSummary::Top& top) {
        std::vector<std::tuple<float, float, float>> corners;
        for (const CVector3& v : top.corner)
            corners.emplace_back(v.x, v.y, v.z);
        std::sort(corners.begin(), corners.end());
        return corners;
    };
    for (size_t i = 0; i < direct.tops.size(); ++i)
        ASSERT_EQ(sorted(direct.tops[i]), sorted(built.tops[i])) << "top " << i;
}

struct RoundTrip {
    int cellsX, cellsY;
    // Widths of the whole terrain, not of a cell: 3072 over 12 cells makes cells of 256.
    float widthX, widthY;
    CVector3 origin;
    float roughness; // largest random height
    // Chance, from 0 to 1, that a triangle is excluded. At 0 none is, because the random number is
    // never below 0.
    double excludedShare;
    bool thin = false; // exported as a thin mesh
};

class TerrainRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Export followed by import gives back the cell counts, widths, heights (floored), diagonals, excluded
// triangles and origin, whatever the size, roughness and position of the terrain.
TEST_P(TerrainRoundTrip, GivesTheTerrainBack) {
    const RoundTrip& c = GetParam();
    CTerrainGrid source;
    source.Reset();
    source.Create(c.cellsX, c.cellsY, c.widthX, c.widthY);
    source.SetOrigin(c.origin);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(0, c.roughness);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < source.vertexCount(); ++i)
        source.HeightRef(i) = height(random);
    // Diagonals are drawn independently for each cell, so an import that assumes a regular pattern
    // fails.
    for (int cell = 0; cell < source.cellCount(); ++cell) {
        source.GetFace(cell).diagonal = unit(random) < 0.5;
    }
    for (int t = 0; t < source.triangleCount(); ++t)
        source.GetTriangle(t)->excluded = unit(random) < c.excludedShare;

    const std::string entity = TerrainEntity(ExportText(source, c.thin));
    CBrushList brushes;
    ASSERT_TRUE(brushes.ParseEntity(entity));
    // A dropped brush would come back as an excluded triangle; checking here separates a parsing
    // loss from an error in the rebuild.
    EXPECT_EQ(brushes.GetDroppedCount(), 0);
    ExpectSameSummary(entity);
    CTerrainGrid grid;
    grid.Reset();
    std::string error;
    ASSERT_TRUE(BuildFromBrushes(grid, brushes, error)) << error;

    ASSERT_EQ(grid.cellsX(), c.cellsX);
    ASSERT_EQ(grid.cellsY(), c.cellsY);
    // Sideways positions get some tolerance, since cells such as 3072 / 100 = 30.72 units do not
    // meet at whole coordinates. The heights further down are compared exactly.
    EXPECT_NEAR(grid.widthX(), c.widthX, 1.0f);
    EXPECT_NEAR(grid.widthY(), c.widthY, 1.0f);
    EXPECT_NEAR(grid.GetOrigin().x, c.origin.x, 0.5f);
    EXPECT_NEAR(grid.GetOrigin().y, c.origin.y, 0.5f);
    // The rebuilt grid has its base on a multiple of 64 and carries the rest in its heights, so
    // its z origin need not equal the source's. For a negative base fmod gives -0, which still
    // compares equal to 0.
    EXPECT_EQ(std::fmod(grid.GetOrigin().z, 64.0f), 0.0f);
    int lost = 0;
    // Marks the vertices used by at least one triangle that was kept. The others left no brush in
    // the map, so their heights cannot be recovered and are not compared.
    std::vector<bool> touched(static_cast<size_t>(grid.vertexCount()));
    for (int t = 0; t < grid.triangleCount(); ++t) {
        // Every triangle keeps its excluded state: none lost, none gained.
        if (grid.GetTriangle(t)->excluded != source.GetTriangle(t)->excluded) {
            ++lost;
            ADD_FAILURE() << "triangle " << t << " excluded " << int(source.GetTriangle(t)->excluded);
        }
        if (!source.GetTriangle(t)->excluded)
            for (int k = 0; k < 3; ++k)
                touched[static_cast<size_t>(source.TriangleVertex(t, k))] = true;
    }
    EXPECT_EQ(lost, 0);
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        int t0 = 0, t1 = 0;
        // Cells are numbered row by row: with 12 columns, cell 14 is column 2 of row 1.
        source.GetCellTriangles(cell % c.cellsX, cell / c.cellsX, t0, t1);
        // With both triangles gone nothing in the map shows the diagonal. A single remaining
        // triangle is enough to tell it, so such cells are still compared.
        if (source.GetTriangle(t0)->excluded && source.GetTriangle(t1)->excluded) continue;
        ASSERT_EQ(grid.GetFace(cell).diagonal, source.GetFace(cell).diagonal) << "cell " << cell;
    }
    for (int i = 0; i < grid.vertexCount(); ++i) {
        if (!touched[static_cast<size_t>(i)]) continue;
        // Origin and height can be split differently in the two grids, so their sums are compared.
        // The export rounds heights down: a source height of 12.7 on an origin of 100 has to come
        // back as 112. The origins in the table have whole z values, so flooring before adding
        // them changes nothing.
        ASSERT_EQ(grid.GetHeight(i) + grid.GetOrigin().z, std::floor(source.GetHeight(i)) + c.origin.z)
            << "vertex " << i;
    }
}

// The case at 1000000, -2000000 has cells 4 units wide under heights up to 4000. At a distance of
// 2000000 neighbouring floats are 0.125 apart, which leaves little precision for computing corners
// from planes.
INSTANTIATE_TEST_SUITE_P(
    Terrains, TerrainRoundTrip,
    ::testing::Values(RoundTrip{12, 12, 3072, 3072, {0, 0, 0}, 300, 0.0},
                      RoundTrip{12, 12, 3072, 3072, {0, 0, 0}, 300, 0.2},
                      // Cell widths that are not whole units (30.72 x 27.03).
                      RoundTrip{100, 37, 3072, 1000, {13.5f, -7.25f, 0}, 500, 0.1},
                      // Large, rough, far from the map origin: steep tops and single precision at its edge.
                      RoundTrip{128, 96, 512, 384, {1000000, -2000000, 30000}, 4000, 0.05},
                      RoundTrip{3, 2, 96, 64, {-40000, 40000, -5000}, 10000, 0.0},
                      RoundTrip{40, 40, 2000, 2000, {300, 200, 100}, 3000, 0.1, true}));

// Brushes the direct reading must leave to the general build, or read as it would.
TEST(TerrainImportTest, DirectReadingMatchesTheBrushBuild) {
    // Six decimals let the cases below use fractions of a unit, such as the height of 0.02 in the
    // sliver case.
    auto point = [](double x, double y, double z) {
        char text[128];
        std::snprintf(text, sizeof text, "( %.6f %.6f %.6f ) ", x, y, z);
        return std::string(text);
    };
    // One face in map syntax: three points that span the plane, then the shader and its eight
    // numbers.
    auto line = [&](const double a[3], const double b[3], const double c[3]) {
        return point(a[0], a[1], a[2]) + point(b[0], b[1], b[2]) + point(c[0], c[1], c[2]) +
               "common/terrain 0 0 0 0.5 0.5 0 0 0\r\n";
    };
    // Top A C B, bottom D E F, sides as the exporter writes them; the bottom may slope.
    auto prism = [&](const double a[3], const double b[3], const double c[3], double da, double db,
                     double dc) {
        // D, E and F lie straight below A, B and C, with the same x and y and their own z. The
        // sides are therefore vertical whatever the slopes of top and bottom.
        const double d[3] = {a[0], a[1], da}, e[3] = {b[0], b[1], db}, f[3] = {c[0], c[1], dc};
        return "{\r\n" + line(a, c, b) + line(d, e, f) + line(a, d, f) + line(d, a, b) + line(b, c, f) +
               "}\r\n";
    };
    // The bottom array holds the z values below a, b and c in that order, and prisms is the number
    // of terrain brushes both readings must find.
    struct Case {
        const char* what;
        double a[3], b[3], c[3], bottom[3];
        int prisms;
    };
    const Case cases[] = {
        {"gentle", {0, 0, 10}, {64, 0, 20}, {64, 64, 15}, {-64, -64, -64}, 1},
        {"steep", {0, 0, 0}, {1, 0, 9000}, {1, 1, 100}, {-64, -64, -64}, 1},
        // The top meets the bottom just beyond a corner: a sliver corner the import merges.
        {"sliver", {0, 0, 0.02}, {64, 0, 5000}, {64, 64, 2500}, {0, 0, 0}, 1},
        {"sloped bottom", {0, 0, 300}, {32, 0, 400}, {32, 32, 350}, {200, 300, 250}, 1},
        {"far out",
         {1000000, -2000000, 30000},
         {1000004, -2000000, 31000},
         {1000004, -1999997, 30500},
         {29000, 29000, 29000},
         1},
        {"fractional", {0.25, 0.5, 10.125}, {30.75, 0.5, 20.5}, {30.75, 27.125, 15.0625}, {-3, -3, -3}, 1},
        {"flat", {0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {-64, -64, -64}, 1},
        // The top under the bottom: no brush at all.
        {"inside out", {0, 0, -100}, {64, 0, -100}, {64, 64, -100}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // The checks sit in a shared helper, whose failure messages would not say which case was
        // running without this trace.
        SCOPED_TRACE(c.what);
        ExpectSameSummary("{\r\n" + prism(c.a, c.b, c.c, c.bottom[0], c.bottom[1], c.bottom[2]) + "}\r\n",
                          c.prisms);
    }
    // A box, a patch, a repeated line and a cut-off brush around a terrain brush.
    const double a[3] = {0, 0, 10}, b[3] = {64, 0, 20}, c[3] = {64, 64, 15};
    // A closed cube of 8 units with six faces, where a terrain prism has five.
    const std::string box = "{\r\n( 0 0 0 ) ( 0 0 8 ) ( 8 0 8 ) x 0 0 0 1 1 0 0 0\r\n"
                            "( 8 0 0 ) ( 8 0 8 ) ( 8 8 8 ) x 0 0 0 1 1 0 0 0\r\n"
                            "( 8 8 0 ) ( 8 8 8 ) ( 0 8 8 ) x 0 0 0 1 1 0 0 0\r\n"
                            "( 0 8 0 ) ( 0 8 8 ) ( 0 0 8 ) x 0 0 0 1 1 0 0 0\r\n"
                            "( 0 0 8 ) ( 0 8 8 ) ( 8 8 8 ) x 0 0 0 1 1 0 0 0\r\n"
                            "( 0 0 0 ) ( 8 0 0 ) ( 8 8 0 ) x 0 0 0 1 1 0 0 0\r\n}\r\n";
    std::string repeated = prism(a, b, c, -64, -64, -64);
    // Position 3 is just behind the opening brace and its line end, so the top face appears twice
    // in a row. The brush then has six face lines, as the box has, and counting lines cannot tell
    // them apart.
    repeated.insert(3, line(a, c, b));
    const std::string patch = "{\r\npatchDef2\r\n{\r\nx\r\n( 3 3 0 0 0 )\r\n}\r\n}\r\n";
    // Five blocks go in and two count as terrain. Neighbours of other kinds must not disturb the
    // reading of the brushes between them.
    ExpectSameSummary("{\r\n" + box + patch + repeated + prism(a, b, c, -64, -64, -64) + box + "}\r\n", 2);
    // The text breaks off inside the second point of a second brush; the complete brush before it
    // still counts.
    ExpectSameSummary("{\r\n" + prism(a, b, c, -64, -64, -64) + "{\r\n( 0 0 0 ) ( 1 2", 1);
}

TEST(TerrainImportTest, BaseIsLowestTopTruncatedToSixtyFour) {
    CTerrainGrid source;
    source.Reset();
    for (int i = 0; i < source.vertexCount(); ++i)
        source.HeightRef(i) = 100 + static_cast<float>(i % 7);
    CBrushList brushes;
    ASSERT_TRUE(brushes.ParseEntity(TerrainEntity(ExportText(source))));
    CTerrainGrid grid;
    grid.Reset();
    std::string error;
    int snapshots = 0;
    // The callback has to run exactly once for a successful rebuild; a later test checks that it
    // does not run when the grid is refused.
    ASSERT_TRUE(BuildFromBrushes(grid, brushes, error, [&] { ++snapshots; }));
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(grid.GetOrigin().z, 64);
    EXPECT_EQ(grid.GetHeight(0), 36);
}

// The "min" and "max" keys of a terrain whose west column was left out give the grid back whole; keys
// that cannot be right are passed over, with a note, for the brushes' bounds (one cell short).
TEST(TerrainImportTest, MinMaxKeysSpanTheExcludedBorder) {
    CTerrainGrid source;
    source.Reset(); // 12 x 12 cells of 256 from -1536 to 1536, heights 0 to 132
    for (int row = 0; row < source.vertsY(); ++row)
        for (int col = 0; col < source.vertsX(); ++col)
            source.SetHeight(col, row, static_cast<float>(col * 10 + row));
    // Excluding both triangles of the first cell in each row leaves the brushes starting at -1536
    // + 256 = -1280, which makes 11 columns instead of 12.
    for (int row = 0; row < source.cellsY(); ++row) {
        int t0 = 0, t1 = 0;
        source.GetCellTriangles(0, row, t0, t1);
        source.GetTriangle(t0)->excluded = source.GetTriangle(t1)->excluded = 1;
    }
    const std::string text = ExportText(source);
    // The exported keys cover the whole grid, the excluded column included. The upper z is the
    // highest vertex: column 12, row 12 gives 12 * 10 + 12 = 132.
    ASSERT_NE(text.find("\"min\" \"-1536 -1536 -64\"\r\n\"max\" \"1536 1536 132\"\r\n"), std::string::npos);
    CBrushList brushes;
    ASSERT_TRUE(brushes.ParseEntity(TerrainEntity(text)));

    const std::optional<std::string> none;
    const std::string max = "1536 1536 132";
    // The column count follows from the keys' span over the cell width: (1536 + 1536) / 256 = 12.
    // A minimum of -1400 gives about 11.47, not a whole number of cells. A minimum of -1200 would
    // cut into brushes that begin at -1280, and -1e7 would need about 39000 columns. 1e999 is too
    // large for a double.
    struct {
        std::optional<std::string> min, max;
        int cellsX;
        const char* note; // empty when the keys were used or absent
    } cases[] = {
        {"-1536 -1536 -64", max, 12, ""},
        {none, none, 11, ""},
        {" -1536\t-1536 -64 ", none, 12, ""}, // a key left out keeps that side at the brushes
        {none, max, 11, ""},
        {"-1537 -1536 -64", max, 12, ""}, // a unit of rounding
        {"-1280 -1536 -64", max, 11, ""}, // the brushes' own bounds
        {"-1536 -1536", max, 11, "not three numbers"},
        {"-1536 -1536 -64 7", max, 11, "not three numbers"},
        {"-1536 west -64", max, 11, "not three numbers"},
        {"nan -1536 -64", max, 11, "not three numbers"},
        {"-1536 -1536 1e999", max, 11, "not three numbers"},
        {"-1200 -1536 -64", max, 11, "do not hold the terrain's brushes"},
        {"-1536 -1536 10", max, 11, "do not hold the terrain's brushes"},
        {"-1536 -1536 -64", "1536 1000 121", 11, "do not hold the terrain's brushes"},
        {"-1400 -1536 -64", max, 11, "whole cells"},
        {"-1e7 -1536 -64", max, 11, "more than 1024 x 1024 cells"},
        {"-1e300 -1536 -64", max, 11, "more than 1024 x 1024 cells"},
    };
    for (const auto& c : cases) {
        CTerrainBrushSummary summary;
        for (const auto& brush : brushes)
            summary.Add(*brush);
        summary.minKey = c.min;
        summary.maxKey = c.max;
        CTerrainGrid grid;
        grid.Reset();
        std::string error;
        std::vector<std::string> notes;
        // Unusable keys do not make the rebuild fail: the result is Built in all cases, and a note
        // tells that the keys were passed over.
        ASSERT_EQ(RebuildGridFromSummary(grid, summary, error, {}, &notes), GridRebuild::Built) << error;
        const std::string label = c.min.value_or("-") + " / " + c.max.value_or("-");
        ASSERT_EQ(grid.cellsX(), c.cellsX) << label;
        EXPECT_EQ(grid.cellsY(), 12) << label;
        // Tests the first character: an empty note means that none is expected.
        if (*c.note) {
            ASSERT_EQ(notes.size(), 1u) << label;
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << label << ": " << notes[0];
        } else {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(notes.empty()) << label << ": " << notes.front();
        }
        // An 11-column grid starts one column further east, so its cells and vertices do not match
        // the source index by index.
        if (c.cellsX != 12) continue;
        // The whole grid: its place, its heights where a brush was, the west column excluded.
        EXPECT_NEAR(grid.widthX(), 3072, 1) << label;
        EXPECT_NEAR(grid.GetOrigin().x, 0, 0.5f) << label;
        // The lowest top in a brush is 10, at column 1 of row 0, and truncates to a base of 0.
        // Heights can then be compared directly with the source's.
        EXPECT_EQ(grid.GetOrigin().z, 0) << label;
        for (int t = 0; t < grid.triangleCount(); ++t)
            ASSERT_EQ(grid.GetTriangle(t)->excluded, source.GetTriangle(t)->excluded) << label << " " << t;
        // Column 0 is skipped because its vertices belong to excluded triangles alone, so no brush
        // records their heights.
        for (int row = 0; row < grid.vertsY(); ++row)
            for (int col = 1; col < grid.vertsX(); ++col)
                ASSERT_EQ(grid.GetHeight(col, row), source.GetHeight(col, row)) << label << " " << col;
    }
}

TEST(TerrainImportTest, RefusesGridsBeyondTheLimitAndEntitiesWithoutTerrain) {
    // A strip of 1100 x 1 cells: too many columns to edit.
    CTerrainGrid source;
    source.Reset();
    source.Create(1100, 1, 1100 * 8, 8);
    CBrushList brushes;
    ASSERT_TRUE(brushes.ParseEntity(TerrainEntity(ExportText(source))));
    CTerrainGrid grid;
    grid.Reset();
    std::string error;
    // Stays false if the grid is refused before the callback, so a refused import must be detected
    // before anything is changed.
    bool touched = false;
    EXPECT_EQ(RebuildGridFromBrushes(grid, brushes, error, [&] { touched = true; }), GridRebuild::Refused);
    EXPECT_NE(error.find("1024"), std::string::npos);
    EXPECT_FALSE(touched);
    // Twelve columns are what Reset gave the grid, so the refused import left it alone.
    EXPECT_EQ(grid.cellsX(), 12);

    // An entity without brushes parses successfully, and the strip's brushes from the previous
    // parse must be gone, or the result below would not be NoTerrainBrushes.
    ASSERT_TRUE(brushes.ParseEntity("{\n\"classname\" \"func_group\"\n}"));
    EXPECT_EQ(RebuildGridFromBrushes(grid, brushes, error), GridRebuild::NoTerrainBrushes);
    EXPECT_EQ(grid.cellsX(), 12);
}

TEST(TerrainImportTest, WorldBrushesAreColouredInTurnAndIgnoredOnesDropped) {
    // Builds a cube with one shader on five faces and another on the bottom, so a brush can carry
    // an ignored shader on some of its faces, on all or on none.
    auto box = [](int x, const std::string& first, const std::string& last) {
        std::string s = "{\n";
        auto line = [&](const char* points, const std::string& shader) {
            s += std::string(points) + " " + shader + " 0 0 0 0.5 0.5 0 0 0\n";
        };
        (void)x;
        line("( 0 0 0 ) ( 0 0 64 ) ( 64 0 64 )", first);
        line("( 64 0 0 ) ( 64 0 64 ) ( 64 64 64 )", first);
        line("( 64 64 0 ) ( 64 64 64 ) ( 0 64 64 )", first);
        line("( 0 64 0 ) ( 0 64 64 ) ( 0 0 64 )", first);
        line("( 0 0 64 ) ( 0 64 64 ) ( 64 64 64 )", first);
        line("( 0 0 0 ) ( 64 0 0 ) ( 64 64 0 )", last);
        return s + "}\n";
    };
    std::string entity = "{\n\"classname\" \"worldspawn\"\n" + box(0, "a", "common/clip") +
                         box(1, "common/clip", "b") + box(2, "a", "a") +
                         box(3, "common/clip", "common/clip") + box(4, "a", "a") + box(5, "a", "a") + "}\n";
    CBrushList brushes;
    ASSERT_TRUE(brushes.ParseEntity(entity));
    // All six brushes are parsed, ignored shaders included; dropping two of them is the work of
    // PrepareWorldBrushes.
    ASSERT_EQ(brushes.GetCount(), 6);
    PrepareWorldBrushes(brushes, kDefaultWorldShadersIgnore);
    ASSERT_EQ(brushes.GetCount(), 4);
    // List order (reverse file order): blue, green, red, blue.
    const float low = 0.25098f, high = 0.76863f;
    const CVector3 expected[4] = {{low, low, high}, {low, high, low}, {high, low, low}, {low, low, high}};
    CVector3 light{1, 2, 3};
    light.Normalise();
    int i = 0;
    for (const auto& brush : brushes) {
        for (const CBrushFace& face : brush->GetFaces()) {
            ASSERT_TRUE(face.GetColour());
            // Maps the cosine between face normal and light from -1..1 to 0..1, so faces turned
            // away get darker but keep their hue. For a normal of (0, 0, 1) the cosine is 3 /
            // sqrt(14), about 0.80, and the shade about 0.90.
            float shade = (Dot(face.GetPlane().normal, light) + 1) * 0.5f;
            // Red and green suffice to tell the three colours apart: high and low is red, low and
            // high is green, low and low is blue.
            EXPECT_NEAR(face.GetColour()->x, expected[i].x * shade, 1e-6);
            EXPECT_NEAR(face.GetColour()->y, expected[i].y * shade, 1e-6);
        }
        ++i;
    }
    brushes.ReleaseColours();
    EXPECT_FALSE((*brushes.begin())->GetFaces().front().GetColour());
}

TEST(TerrainImportTest, TexturesComeFromTheFirstScriptWithMatchingShaders) {
    TempDir work;
    std::filesystem::create_directories(work / "scripts");
    std::filesystem::create_directories(work / "textures" / "rock");
    moraine::Image image;
    ASSERT_TRUE(image.Create(8, 8, 24));
    std::string error;
    for (const char* name : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(
            moraine::SaveImage(work / "textures" / "rock" / name, image, moraine::ImageFormat::Png, error));
    // Comes first by name, but its shaders belong to another terrain, so it must be passed over.
    WriteFile(work / "scripts" / "a_other.shader",
              "textures/other/x_0\n{\n{\nmap textures/rock/c.png\n}\n}\n");
    // The pair shader my_0to1 stands first and must not be taken for index 0. The path of my_1 is
    // written in other letter case than the file on disk, and the image still has to be found.
    WriteFile(work / "scripts" / "b_terrain.shader",
              "textures/terrain/my_0to1\r\n{\r\n{\r\nmap textures/rock/c.png\r\n}\r\n}\r\n"
              "textures/terrain/my_0\r\n{\r\n\t{\r\n\t\tmap textures/rock/a.png\r\n\t}\r\n}\r\n"
              "textures/terrain/my_1\r\n{\r\n\t{\r\n\t\tmap Textures/Rock/B.png\r\n\t}\r\n}\r\n"
              "textures/terrain/my_7\r\n{\r\n\t{\r\n\t\tmap textures/rock/c.png\r\n\t}\r\n}\r\n");
    // Also defines my_1, with another image. The script before it already matched, so this one
    // must have no effect.
    WriteFile(work / "scripts" / "c_later.shader",
              "textures/terrain/my_1\n{\n{\nmap textures/rock/c.png\n}\n}\n");
    CAlphamapMan palette;
    palette.Reset();
    // Two entries give the palette the indices 0 and 1, which leaves the script's index 7 without
    // a place.
    ASSERT_EQ(palette.AddEntry(0x0000ff), "");
    ASSERT_EQ(palette.AddEntry(0x00ff00), "");
    CTextureList textures;
    // Three textures are counted, for the indices 0, 1 and 7; the pair shader adds none.
    EXPECT_EQ(ReadTerrainTextures(work.path(), "textures/terrain/my", palette, textures), 3);
    ASSERT_TRUE(palette.GetTexture(0));
    ASSERT_TRUE(palette.GetTexture(1));
    EXPECT_NE(palette.GetTexture(0), palette.GetTexture(1));
    // Index 7 lies beyond the palette: its texture is loaded but not assigned.
    EXPECT_EQ(textures.Count(), 3);
}

} // namespace
