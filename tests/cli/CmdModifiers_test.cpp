// moraine-cli modifiers and apply, end to end: library listing and log, each tool applied to a project
// file, refusals and usage errors leaving the output untouched.
#include "project/ProjectFile.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace moraine;

namespace {

using testutil::RunCli;
using testutil::TempDir;
using testutil::WriteFile;

// Keeps a temporary work folder and one project object that all loads of a test share.
struct ModifierCli : ::testing::Test {
    TempDir dir;

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // With the default 8 cells over 256 units the vertices stand 32 apart, 9 to a side, from -128
    // to 128. Column 5 is therefore x = -128 + 5 * 32 = 32, and row 3 is y = -32. The positions in
    // the tests below rest on this.
    void NewProject(const std::string& name, int cells = 8) {
        auto r = RunCli({"new", "-o", Path(name), "--cells", std::to_string(cells), std::to_string(cells),
                         "--width", "256", "256"});
        // Ends this helper only. The calling test goes on, though it is already marked as failed.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Returns a reference into the shared project, so the next Load changes what an earlier
    // reference shows. Finish the checks on one file before loading another.
    CTerrainGrid& Load(const std::string& name) {
        EXPECT_TRUE(project.Load(Path(name)));
        return project.grid;
    }
    moraine::CProjectData project;
};

TEST_F(ModifierCli, ListsTheShippedLibrary) {
    auto r = RunCli({"modifiers"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The number is the sum of the named flags' bits: 11 is 8 + 2 + 1. The missing 4 belongs to
    // fl_modeForce, as the next test shows.
    EXPECT_NE(r.out.find("hill\n  flags: 11 (fl_modeAdd fl_modeCompare fl_Radius)\n  modes: Add Compare\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("terraces\n"), std::string::npos);
    // Silence here means that no shipped definition failed to compile.
    EXPECT_EQ(r.err, "");
}

TEST_F(ModifierCli, WritesTheCompilerLog) {
    std::filesystem::create_directory(dir / "data");
    std::filesystem::create_directory(dir / "data" / "modifiers");
    // The doubled backslash puts a backslash and an n into the file, and the listing has to turn
    // that pair into a line break. This file ends its lines with LF and the bad one with CRLF, so
    // both are read.
    WriteFile(dir / "data" / "modifiers" / "good.mdf", "beginSETUP\ndescription = Two\\nlines\nfl_modeForce "
                                                       "= 1\nendSETUP\nbeginCODE\nmov NEWZ,MH\nendCODE\n");
    WriteFile(dir / "data" / "modifiers" / "bad.mdf", "beginCODE\r\nmov 3,PX\r\nendCODE\r\n");
    auto r = RunCli({"modifiers", "--data", Path("data"), "--log", Path("log.txt")});
    // One definition that compiles is enough for status 0, even with another one failing beside
    // it.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "good\n  flags: 4 (fl_modeForce)\n  modes: Replace\n  description:\n    Two\n    lines\n");
    // The compiler's own lines as they always were, then each error with its file and line.
    const std::string bad = (dir / "data" / "modifiers" / "bad.mdf").string();
    const std::string log = "Destination must be memory :  \"3\"\r\nError writing code  \"\"\r\n" + bad +
                            ":2: Destination must be memory :  \"3\"\r\n";
    EXPECT_EQ(testutil::ReadFile(dir / "log.txt"), log);
    EXPECT_EQ(r.err,
              "moraine-cli: 1 modifier definition file(s) failed to compile: see " + Path("log.txt") + "\n");
    // Without --log the lines go to standard error.
    r = RunCli({"modifiers", "--data", Path("data")});
    // The same lines as in the log file come first, then the summary, which no longer points to a
    // file.
    EXPECT_EQ(r.err, log + "moraine-cli: 1 modifier definition file(s) failed to compile\n");
    // The folder for the log does not exist and is not created, so the command fails.
    r = RunCli({"modifiers", "--data", Path("data"), "--log", Path("missing/log.txt")});
    EXPECT_EQ(r.status, 1);
}

// A library whose every definition fails still says why, with every error of a file and its line.
TEST_F(ModifierCli, ALibraryWithNothingCompiledStillWritesItsLog) {
    std::filesystem::create_directories(dir / "data" / "modifiers");
    WriteFile(dir / "data" / "modifiers" / "only.mdf",
              "beginSETUP\nendSETUP\n// two faults\nbeginCODE\n  mov NEWZ,MH\n\n  bogus 1\n  jmp nowhere\n"
              "  mov 4,PX\nendCODE\n");
    auto r = RunCli({"modifiers", "--data", Path("data"), "--log", Path("log.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1 modifier definition file(s) failed to compile"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No modifier definitions found"), std::string::npos) << r.err;
    const std::string log = testutil::ReadFile(dir / "log.txt");
    const std::string only = (dir / "data" / "modifiers" / "only.mdf").string();
    EXPECT_NE(log.find(only + ":7: Opcode unknown"), std::string::npos) << log;
    EXPECT_NE(log.find(only + ":9: Destination must be memory"), std::string::npos) << log;
}

TEST_F(ModifierCli, AppliesAScriptedModifierKTimes) {
    NewProject("a.mrn");
    auto r = RunCli(
        {"apply", Path("a.mrn"), "-o", Path("b.mrn"), "--tool", "raise", "--height", "10", "--times", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& g = Load("b.mrn");
    // Three passes of 10 add up to 30. Equal minimum and maximum show that every vertex was
    // raised, not just some.
    EXPECT_EQ(g.GetMinHeight(), 30.0f);
    EXPECT_EQ(g.GetMaxHeight(), 30.0f);

    r = RunCli({"apply", Path("a.mrn"), "-o", Path("c.mrn"), "--tool", "hill", "--at", "32", "-32",
                "--radius", "64", "--height", "100", "--mode", "compare"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& h = Load("c.mrn");
    EXPECT_FLOAT_EQ(h.GetHeight(5, 3), 100.0f); // the vertex at (32, -32)
    // This vertex lies at (-128, 128), about 226 units from the centre and far outside the radius
    // of 64.
    EXPECT_EQ(h.GetHeight(0, 8), 0.0f);
}

TEST_F(ModifierCli, AppliesSmoothAndBase) {
    NewProject("a.mrn");
    auto r = RunCli({"apply", Path("a.mrn"), "-o", Path("b.mrn"), "--tool", "raise", "--height", "90"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"apply", Path("b.mrn"), "-o", Path("c.mrn"), "--tool", "base", "--scale", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a radius, base works on the whole terrain: 90 * 0.5 = 45.
    EXPECT_EQ(Load("c.mrn").GetMaxHeight(), 45.0f);
    // A spike smoothed with strength 51 (3 x 3) inside a radius that reaches its four neighbours.
    r = RunCli(
        {"apply", Path("a.mrn"), "-o", Path("d.mrn"), "--tool", "cone", "--radius", "4", "--height", "900"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Load("d.mrn").GetHeight(4, 4), 900.0f);
    r = RunCli({"apply", Path("d.mrn"), "-o", Path("e.mrn"), "--tool", "smooth", "--radius", "40", "--height",
                "51"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& g = Load("e.mrn");
    // The spike averaged over nine vertices is 900 / 9 = 100. Its neighbour gets 100 too, so each
    // average is taken from the heights before smoothing, not from ones already changed in the
    // same pass.
    EXPECT_FLOAT_EQ(g.GetHeight(4, 4), 100.0f);
    EXPECT_FLOAT_EQ(g.GetHeight(4, 5), 100.0f);
    // A diagonal neighbour is about 45 units away, beyond the radius of 40, so it keeps its height
    // although the spike is within its 3 x 3 window.
    EXPECT_EQ(g.GetHeight(5, 5), 0.0f);
}

// Base with a radius works within the disc around --at only: every height outside it stays.
TEST_F(ModifierCli, BaseWithinTheToolsDisc) {
    NewProject("a.mrn");
    auto r = RunCli({"apply", Path("a.mrn"), "-o", Path("b.mrn"), "--tool", "raise", "--height", "90"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"apply", Path("b.mrn"), "-o", Path("c.mrn"), "--tool", "base", "--noise", "1", "--scale",
                "0.5", "--at", "32", "-32", "--radius", "80"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid& g = Load("c.mrn");
    int inside = 0, changed = 0;
    for (int row = 0; row < g.vertsY(); ++row)
        for (int col = 0; col < g.vertsX(); ++col) {
            const float dx = g.GetColumnX(col) - 32, dy = g.GetRowY(row) + 32;
            const float h = g.GetHeight(col, row);
            // A vertex exactly on the rim counts as outside, where the change has faded to
            // nothing.
            if (std::sqrt(dx * dx + dy * dy) >= 80) {
                EXPECT_EQ(h, 90.0f) << col << "," << row;
                continue;
            }
            ++inside;
            changed += h != 90.0f;
        }
    // Guards the next check, which would also pass with no vertex inside. With this spacing the
    // disc holds 21.
    EXPECT_GT(inside, 8);
    EXPECT_EQ(changed, inside);
    // The change fades from the whole of it at the centre to nothing at the rim: (1 - (d/r)^2)^2.
    r = RunCli({"apply", Path("b.mrn"), "-o", Path("d.mrn"), "--tool", "base", "--scale", "0.5", "--at", "32",
                "-32", "--radius", "80"});
    ASSERT_EQ(r.status, 0) << r.err;
    // At d = 32 the ratio is 0.4 and the weight 0.84 * 0.84 = 0.7056, so the full change of 45
    // shrinks to about 31.75 and the height becomes about 58.25.
    CTerrainGrid& s = Load("d.mrn");
    EXPECT_FLOAT_EQ(s.GetHeight(5, 3), 45.0f);                // d = 0
    EXPECT_FLOAT_EQ(s.GetHeight(6, 3), 90.0f - 45 * 0.7056f); // d = 32: (1 - 0.16)^2
    EXPECT_FLOAT_EQ(s.GetHeight(8, 3), 90.0f);                // d = 96
}

TEST_F(ModifierCli, RefusalsAndUsageErrorsLeaveTheOutputAlone) {
    NewProject("a.mrn");
    // Not a project at all, just a marker: any write by a refused command would replace it.
    WriteFile(dir / "out.mrn", "keep");
    // Status 2 means that the options are wrong by themselves, 1 that the request fails against
    // the library. No tool has a mode called sideways, so that is 2, while replace is a real mode
    // that hill does not offer, so that is 1.
    struct Case {
        std::vector<std::string> extra;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--tool", "hill", "--mode", "replace"},
         1,
         "hill does not offer the replace mode (offered: Add Compare)"},
        {{"--tool", "nothing"}, 1, "no modifier named nothing in the library"},
        {{"--tool", "hill", "--mode", "sideways"}, 2, "--mode must be add, compare or replace"},
        {{"--tool", "base", "--noise", "1.5"}, 2, "--noise must lie in 0..1"},
        {{"--tool", "base", "--smooth", "2.5"}, 2, "--smooth must be a whole number 0..10"},
        {{"--tool", "smooth", "--noise", "1"}, 2, "--noise, --smooth and --scale belong to --tool base"},
        {{"--tool", "hill", "--times", "0"}, 2, "--times must be at least 1"},
        {{"--tool", "base", "--height", "3"}, 2, "--tool base has no --height"},
        {{"--tool", "base", "--radius", "0"}, 2, "--radius must be above 0"},
        {{"--radius", "3"}, 2, "--tool is required"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"apply", Path("a.mrn"), "-o", Path("out.mrn")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(testutil::ReadFile(dir / "out.mrn"), "keep");
    }
    // Here the options are fine and the input file is what is missing, hence status 1.
    auto r = RunCli({"apply", Path("missing.mrn"), "-o", Path("out.mrn"), "--tool", "smooth"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testutil::ReadFile(dir / "out.mrn"), "keep");
}

TEST_F(ModifierCli, RunawayScriptIsReportedAndTheRestApplied) {
    std::filesystem::create_directories(dir / "data" / "modifiers");
    // Where PX is below 0 the script jumps to a label that jumps to itself and never ends.
    // Everywhere else it sets the height to 5 and halts.
    WriteFile(dir / "data" / "modifiers" / "spin.mdf",
              "beginSETUP\r\nfl_modeForce = 1\r\nendSETUP\r\nbeginCODE\r\ncmp PX,0\r\njl spin\r\nmov "
              "NEWZ,5\r\nhlt\r\n"
              "spin:\r\njmp spin\r\nendCODE\r\n");
    NewProject("a.mrn");
    auto r = RunCli({"apply", Path("a.mrn"), "-o", Path("b.mrn"), "--tool", "spin", "--data", Path("data")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four of the nine columns have a negative x (-128 to -32), and 4 * 9 rows gives the 36
    // vertices. Stopping them is only reported: the status stays 0 and the output is written.
    EXPECT_EQ(r.err, "Script stopped after 16384 steps at 36 vertices, left unchanged :  \"spin\"\r\n");
    CTerrainGrid& g = Load("b.mrn");
    // Column 0 is among the stopped ones and keeps its old height, while column 8 at x = 128 gets
    // the script's result.
    EXPECT_EQ(g.GetHeight(0, 0), 0.0f);
    EXPECT_EQ(g.GetHeight(8, 8), 5.0f);
}

} // namespace
