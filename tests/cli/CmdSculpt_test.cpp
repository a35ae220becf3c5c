// moraine-cli brush, autopaint, three-layers, apply --angle and digging below the base, end to end.
#include "project/ProjectFile.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace moraine;

namespace {

using testutil::RunCli;
using testutil::TempDir;

// 8 x 8 cells over 256 x 256 units: 32 units a cell, vertex (4, 4) at (0, 0).
struct SculptCli : ::testing::Test {
    TempDir dir;
    moraine::CProjectData project;

    std::string P(const std::string& name) const { return (dir / name).string(); }
    void SetUp() override {
        auto r = RunCli({"new", "-o", P("a.mrn"), "--cells", "8", "8", "--width", "256", "256"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Every call loads into the one project of the fixture and returns its grid, so a reference
    // from an earlier call shows the newly loaded file. Finish the checks on one file before
    // loading the next.
    CTerrainGrid& Load(const std::string& name) {
        EXPECT_TRUE(project.Load(P(name)));
        return project.grid;
    }
};

TEST_F(SculptCli, BrushKindsAlongAPath) {
    // Raising the whole terrain to 100 first leaves room below: lowering by 10 gives 90 without
    // reaching the base. On level ground flatten and smooth have nothing to change, so they must
    // leave exactly 100.
    auto r = RunCli({"apply", P("a.mrn"), "-o", P("base.mrn"), "--tool", "raise", "--height", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Case {
        const char* kind;
        const char* strength;
        float centre; // at (0, 0)
    } cases[] = {{"raise", "10", 110}, {"lower", "10", 90}, {"flatten", "100", 100}, {"smooth", "50", 100}};
    for (const Case& c : cases) {
        r = RunCli({"brush", P("base.mrn"), "-o", P("b.mrn"), "--kind", c.kind, "--path", "0", "0",
                    "--radius", "64", "--strength", c.strength});
        ASSERT_EQ(r.status, 0) << c.kind << r.err;
        CTerrainGrid& g = Load("b.mrn");
        EXPECT_FLOAT_EQ(g.GetHeight(4, 4), c.centre) << c.kind;
        // Vertex (0, 0) is at (-128, -128), about 181 units from the brush centre and so well
        // outside the radius of 64.
        EXPECT_FLOAT_EQ(g.GetHeight(0, 0), 100.0f) << c.kind;
    }
    // A path: every vertex along it is raised, the far corner is not.
    r = RunCli({"brush", P("base.mrn"), "-o", P("b.mrn"), "--kind", "raise", "--path", "-96", "0", "96", "0",
                "--radius", "48", "--strength", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& g = Load("b.mrn");
    // Row 4 is y = 0, and columns 1 to 7 stand at x = -96 to 96 in steps of 32, which is exactly
    // the length of the path. The corner is about 132 units from the nearer end, beyond the radius
    // of 48.
    for (int col = 1; col <= 7; ++col)
        EXPECT_GT(g.GetHeight(col, 4), 100.0f) << col;
    EXPECT_EQ(g.GetHeight(0, 0), 100.0f);
}

TEST_F(SculptCli, DiggingLowersTheBase) {
    auto r = RunCli({"brush", P("a.mrn"), "-o", P("b.mrn"), "--kind", "lower", "--path", "0", "0", "--radius",
                     "64", "--strength", "40"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Stored heights don't go below zero. Digging 40 deep at the centre therefore moves the origin
    // down to -40 and adds 40 to the stored heights: the centre becomes -40 + 40 = 0, and the
    // untouched corner 0 + 40 = 40. In the world the corner hasn't moved, as 40 - 40 = 0.
    EXPECT_NE(r.err.find("terrain base lowered by 40"), std::string::npos) << r.err;
    CTerrainGrid& g = Load("b.mrn");
    EXPECT_EQ(g.GetHeight(4, 4), 0.0f);
    EXPECT_EQ(g.GetHeight(0, 0), 40.0f);
    EXPECT_EQ(g.GetOrigin().z, -40.0f);

    r = RunCli({"apply", P("a.mrn"), "-o", P("c.mrn"), "--tool", "raise", "--height", "-30"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& h = Load("c.mrn");
    // Here every vertex sinks by the same 30, so the origin takes the whole change and no stored
    // height is left above zero.
    EXPECT_EQ(h.GetMaxHeight(), 0.0f);
    EXPECT_EQ(h.GetOrigin().z, -30.0f);
}

TEST_F(SculptCli, ApplyTurnsAModifier) {
    // The ramp rises to the north; turned by -90 degrees it rises to the east.
    auto r = RunCli({"apply", P("a.mrn"), "-o", P("b.mrn"), "--tool", "ramp", "--radius", "64", "--height",
                     "100", "--angle", "-90"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& g = Load("b.mrn");
    // Columns 2 and 6 are x = -64 and x = 64, the two ends of the turned ramp. Vertex (4, 6) lies
    // halfway across it and gets 50; without the turn it would be at the top with 100.
    EXPECT_NEAR(g.GetHeight(6, 4), 100.0f, 0.01f);
    EXPECT_NEAR(g.GetHeight(2, 4), 0.0f, 0.01f);
    EXPECT_NEAR(g.GetHeight(4, 6), 50.0f, 0.01f);
    // The smooth tool takes no angle, and this is refused as a wrong command line, not as a failed
    // operation.
    EXPECT_EQ(RunCli({"apply", P("a.mrn"), "-o", P("c.mrn"), "--tool", "smooth", "--angle", "5"}).status, 2);
}

TEST_F(SculptCli, AutopaintAndThreeLayers) {
    // The rules below use indices 0 to 2, so the palette needs three entries before autopaint
    // runs. The output names the input file, which is thereby updated in place.
    auto r = RunCli({"palette", P("a.mrn"), "-o", P("a.mrn"), "--add", "255", "0", "0", "--add", "0", "255",
                     "0", "--add", "0", "0", "255"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(
        {"apply", P("a.mrn"), "-o", P("a.mrn"), "--tool", "ramp", "--radius", "64", "--height", "128"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Level and low: 1; the ramp's slope: 2; high ground: 0 again (a later rule wins).
    r = RunCli({"autopaint", P("a.mrn"), "-o",     P("b.mrn"), "--rule", "1",   "0", "5",
                "0",         "1000",     "--rule", "2",        "20",     "90",  "0", "1000",
                "--rule",    "0",        "0",      "90",       "120",    "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vertices painted"), std::string::npos);
    CTerrainGrid& g = Load("b.mrn");
    // A rule gives the index, then the lowest and highest slope in degrees, then the lowest and
    // highest height. The ramp climbs 128 over the 128 units from y = -64 to y = 64, a slope of 45
    // degrees, so its middle at height 64 matches the second rule only. Vertex (4, 6) is at the
    // top, height 128, which the third rule takes from 120 up.
    EXPECT_EQ(g.GetAlphaIndex(0, 0), 1);
    EXPECT_EQ(g.GetAlphaIndex(4, 4), 2);
    EXPECT_EQ(g.GetAlphaIndex(4, 6), 0);
    // Refusals leave no output.
    for (const std::vector<std::string>& rule :
         {std::vector<std::string>{"3", "0", "90", "0", "10"}, {"0", "50", "10", "0", "10"}}) {
        // The first rule names index 3 in a palette of three entries, the second has a lowest
        // slope of 50 above its highest of 10. Both parse as numbers, hence status 1 and not 2.
        std::vector<std::string> args{"autopaint", P("a.mrn"), "-o", P("x.mrn"), "--rule"};
        args.insert(args.end(), rule.begin(), rule.end());
        EXPECT_EQ(RunCli(args).status, 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "x.mrn"));
    }

    r = RunCli({"three-layers", P("b.mrn"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // output begins and leaves the count open.
    EXPECT_EQ(r.out.rfind("{\"count\": ", 0), 0u) << r.out;
    r = RunCli({"paint", P("a.mrn"), "-o", P("c.mrn"), "--at", "1", "1", "--index", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // This paints on top of the previous result. With neighbours (1, 1) and (2, 1) at indices 1
    // and 2 and the vertices around them at 0, the triangles sharing that edge touch three
    // different indices.
    r = RunCli({"paint", P("c.mrn"), "-o", P("c.mrn"), "--at", "2", "1", "--index", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text output closes with a total. The check further down starts its search two characters
    // from the end to pass over the final line break, and so finds where the last line begins.
    r = RunCli({"three-layers", P("c.mrn")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("indices"), std::string::npos) << r.out;
    // The two triangles on either side of the edge from (1,1) to (2,1).
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1, 12), "2 triangles ") << r.out;
    r = RunCli({"three-layers", P("c.mrn"), "--json"});
    EXPECT_NE(r.out.find("\"count\": 2,"), std::string::npos) << r.out;
}

TEST_F(SculptCli, PosterizeCanKeepTextures) {
    auto r =
        RunCli({"palette", P("a.mrn"), "-o", P("a.mrn"), "--add", "255", "0", "0", "--add", "0", "255", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(project.Load(P("a.mrn")));
    // The name is set through the project class, so no texture file has to exist. Both posterize
    // runs below read this same file, which makes --keep-textures the only difference between
    // them.
    project.palette[0].textureName = "ground\\rock.tga";
    ASSERT_TRUE(project.Save(P("a.mrn")));
    r = RunCli(
        {"apply", P("a.mrn"), "-o", P("a.mrn"), "--tool", "ramp", "--radius", "64", "--height", "128"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"posterize", P("a.mrn"), "-o", P("b.mrn"), "3", "--keep-textures"});
    ASSERT_EQ(r.status, 0) << r.err;
    Load("b.mrn");
    // Entry 0 is read next, so its presence has to be asserted first.
    ASSERT_GE(project.palette.size(), 2u);
    EXPECT_EQ(project.palette[0].textureName, "ground\\rock.tga");
    r = RunCli({"posterize", P("a.mrn"), "-o", P("c.mrn"), "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    Load("c.mrn");
    EXPECT_EQ(project.palette[0].textureName, "");
}

} // namespace
