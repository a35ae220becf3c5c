// End to end through moraine-cli: the budget counts what export-map writes, and an optimised export comes
// back on its full grid with import-map.
#include "project/ProjectFile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace moraine;

using testutil::RunCli;
using testutil::TempDir;

namespace {

// Works on the demo project in a temporary directory of its own. SetUp clears the excluded
// triangles and saves in place, so the terrain is complete and the import at the end can demand
// that no triangle comes back excluded.
class MapBudgetCli : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = RunCli({"demo-mod", P("mod")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(RunCli({"clear-excluded", P("mod/maps/demo.mrn"), "-o", P("mod/maps/demo.mrn")}).status, 0);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    // A number after "what" in text ("brushes": 12 or 12 brushes).
    static long long Find(const std::string& text, const std::string& pattern) {
        std::smatch m;
        // The pattern needs one group around the digits; the first match counts. Without a match
        // the result is -1, which the patterns used here, taking digits only, can't produce
        // themselves.
        if (!std::regex_search(text, m, std::regex(pattern))) return -1;
        return std::stoll(m[1]);
    }
    TempDir dir;
};

TEST_F(MapBudgetCli, CountsWhatTheExportWritesAndTheMergeComesBack) {
    // The order matters: the empty choice must run first to set the plain count the others are
    // compared with, and tolerance 4 last, because each export overwrites out.map and the import
    // below reads what remains.
    const std::vector<std::vector<std::string>> choices = {{}, {"--optimise", "0"}, {"--optimise", "4"}};
    long long plain = 0;
    for (const auto& choice : choices) {
        std::vector<std::string> budget = {"map-budget", P("mod/maps/demo.mrn"), "--json", "--skybox"};
        budget.insert(budget.end(), choice.begin(), choice.end());
        auto b = RunCli(budget);
        ASSERT_EQ(b.status, 0) << b.err;
        std::vector<std::string> exported = {"export-map", P("mod/maps/demo.mrn"), "--mod",      P("mod"),
                                             "--map",      P("mod/maps/out.map"),  "--template", "basic",
                                             "--skybox"};
        exported.insert(exported.end(), choice.begin(), choice.end());
        auto e = RunCli(exported);
        ASSERT_EQ(e.status, 0) << e.err;
        const long long written = Find(e.out, "(\\d+) brushes");
        EXPECT_EQ(Find(b.out, "\"terrainBrushes\": (\\d+)"), written) << b.out;
        // Both commands get --skybox, and the budget's total is six brushes above the terrain
        // brushes the export reports.
        EXPECT_EQ(Find(b.out, "\"brushes\": (\\d+)"), written + 6) << b.out;
        // Even at tolerance 0 the merge must save brushes, not just at 4.
        if (choice.empty())
            plain = written;
        else
            EXPECT_LT(written, plain);
    }

    // The last export, at tolerance 4, read back: the full grid, each height within 4 units.
    auto r = RunCli({"import-map", P("mod/maps/out.map"), "--mod", P("mod"), "-o", P("back.mrn")});
    ASSERT_EQ(r.status, 0) << r.err;
    CProjectData source, back;
    ASSERT_TRUE(source.Load(P("mod/maps/demo.mrn")));
    ASSERT_TRUE(back.Load(P("back.mrn")));
    ASSERT_EQ(back.grid.cellsX(), source.grid.cellsX());
    ASSERT_EQ(back.grid.cellsY(), source.grid.cellsY());
    for (int i = 0; i < back.grid.vertexCount(); ++i) {
        // The imported heights are relative to the imported origin, so its z is added first. The
        // source is floored because the map holds whole units, and the extra 0.001 leaves room for
        // float rounding.
        EXPECT_NEAR(back.grid.GetHeight(i) + back.grid.GetOrigin().z, std::floor(source.grid.GetHeight(i)),
                    4.001)
            << "vertex " << i;
        ASSERT_EQ(back.grid.GetAlphaIndex(i), source.grid.GetAlphaIndex(i));
    }
    for (int t = 0; t < back.grid.triangleCount(); ++t)
        ASSERT_FALSE(back.grid.GetTriangle(t)->IsExcluded());

    // A negative tolerance is refused by both commands but with different statuses: 2 from
    // map-budget and 1 from export-map.
    EXPECT_EQ(RunCli({"map-budget", P("mod/maps/demo.mrn"), "--optimise", "-1"}).status, 2);
    EXPECT_EQ(RunCli({"map-budget"}).status, 2);
    EXPECT_EQ(RunCli({"export-map", P("mod/maps/demo.mrn"), "--mod", P("mod"), "--map", P("mod/maps/x.map"),
                      "--template", "basic", "--optimise", "-3"})
                  .status,
              1);
}

} // namespace
