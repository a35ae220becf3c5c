// moraine-cli entity: point entities added, listed and removed, and a map that carries them round trip.
#include "project/ProjectFile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace moraine;

namespace {

using testutil::RunCli;

// Each test gets its own temporary directory and, through SetUp, a new project p.mrn in it. A
// failed ASSERT in SetUp keeps the test body from running, so the bodies can count on p.mrn being
// there with no entities yet.
class EntityCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RunCli({"new", "-o", P("p.mrn")}).status, 0); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    testutil::TempDir dir;
};

TEST_F(EntityCommand, AddsListsAndRemoves) {
    auto r = RunCli({"entity", "add", P("p.mrn"), "-o", P("p.mrn"), "--class", "info_player_deathmatch",
                     "--at", "64", "-96", "--angle", "90"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Reads p.mrn but writes q.mrn, so the first entity is carried along and the light becomes
    // index 1. The class is given in capitals and must be listed in lower case.
    r = RunCli({"entity", "add", P("p.mrn"), "-o", P("q.mrn"), "--class", "LIGHT", "--at", "10.5", "20",
                "--key", "light", "500", "--key", "target", "t1", "--height", "200"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"entity", "list", P("q.mrn")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text is compared whole, so spacing and key order count. The first entity was given no
    // --height and shows 24. The light shows a "_color" pair that was not passed, placed between
    // the given "light" and "target".
    EXPECT_EQ(r.out, "player start  0 0\n"
                     "0  info_player_deathmatch  at 64 -96  height 24  angle 90\n"
                     "1  light  at 10.5 20  height 200  angle 0  \"light\" \"500\"  \"_color\" \"1 1 1\"  "
                     "\"target\" \"t1\"\n");
    r = RunCli({"entity", "list", P("q.mrn"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same project as JSON: the player start has three numbers here against two in the text
    // form, key values stay strings even when they look numeric, and an entity without keys gives
    // an empty object.
    EXPECT_EQ(r.out, "{\"playerStart\": [0, 0, 0], \"entities\": [\n"
                     "  {\"class\": \"info_player_deathmatch\", \"position\": [64, -96], \"height\": 24, "
                     "\"angle\": 90, \"keys\": {}},\n"
                     "  {\"class\": \"light\", \"position\": [10.5, 20], \"height\": 200, \"angle\": 0, "
                     "\"keys\": {\"light\": \"500\", \"_color\": \"1 1 1\", \"target\": \"t1\"}}\n]}\n");
    // Index 0 is the deathmatch start, so the one entity left must be the light. The result is
    // loaded through CProjectData rather than listed, which checks the saved file itself.
    r = RunCli({"entity", "remove", P("q.mrn"), "-o", P("r.mrn"), "--index", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    moraine::CProjectData project;
    ASSERT_TRUE(project.Load(P("r.mrn")));
    ASSERT_EQ(project.extras.entities.size(), 1u);
    EXPECT_EQ(project.extras.entities[0].classname, "light");
}

TEST_F(EntityCommand, RefusalsSayWhy) {
    const struct {
        std::vector<std::string> args;
        // Status 2 stands for an incomplete command line or an unknown action, 1 for a well-formed
        // command whose value, index or file is refused. A new case has to pick between the two.
        int status;
        const char* message;
    } cases[] = {
        {{"add", "p.mrn", "-o", "x.mrn", "--class", "weapon_bfg9000", "--at", "0", "0"},
         1,
         "unknown entity class weapon_bfg9000"},
        {{"add", "p.mrn", "-o", "x.mrn", "--class", "light", "--at", "0", "0", "--key", "target", "a\"b"},
         1,
         "holds a quote"},
        {{"add", "p.mrn", "-o", "x.mrn", "--class", "light", "--at", "0", "0", "--key", "origin", "1 2 3"},
         1,
         "set by the editor itself"},
        {{"add", "p.mrn", "-o", "x.mrn", "--class", "light", "--at", "0", "0", "--key", "a}", "1"},
         1,
         "holds a brace"},
        // Off the terrain it would stand outside the sky box and leak the map.
        {{"add", "p.mrn", "-o", "x.mrn", "--class", "light", "--at", "2000", "0"},
         1,
         "--at 2000 0 is off the terrain (x -1536..1536, y -1536..1536)"},
        {{"add", "p.mrn", "-o", "x.mrn", "--at", "0", "0"}, 2, "--class CLASS is required"},
        {{"add", "p.mrn", "-o", "x.mrn", "--class", "light"}, 2, "--at X Y is required"},
        {{"add", "p.mrn", "--class", "light", "--at", "0", "0"}, 2, "-o OUT is required"},
        {{"add", "missing.mrn", "-o", "x.mrn", "--class", "light", "--at", "0", "0"}, 1, "missing.mrn"},
        {{"remove", "p.mrn", "-o", "x.mrn", "--index", "0"}, 1, "no entity 0 (the project has 0)"},
        {{"list"}, 2, "one project FILE is required"},
        {{"move", "p.mrn"}, 2, "unknown action move"},
        {{}, 2, "an action is needed"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"entity"};
        // The table holds bare file names. Arguments ending in .mrn get the temporary directory in
        // front, the others pass unchanged. The "missing.mrn" message is still found, since it
        // remains the tail of the full path.
        for (const std::string& a : c.args)
            args.push_back(a.ends_with(".mrn") ? P(a) : a);
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A substring search, because the table gives only the telling part of each message.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // All cases share one directory, so an x.mrn written by one refusal would make the cases
        // after it fail here too. The first failing case is the one to look at.
        EXPECT_FALSE(std::filesystem::exists(P("x.mrn")));
    }
}

// Exported point entities stand on the terrain and come back from the map with import-map --entities.
TEST_F(EntityCommand, MapRoundTripKeepsEveryEntity) {
    ASSERT_EQ(RunCli({"demo-mod", P("mod")}).status, 0);
    const std::string project = P("mod/maps/demo.mrn");
    // With a nonzero origin, project positions and map positions differ, so an offset left out on
    // export or import shows up in the checks below.
    ASSERT_EQ(RunCli({"origin", project, "-o", project, "5000", "-3000", "0"}).status, 0);
    const std::vector<std::vector<std::string>> adds = {
        {"--class", "info_player_deathmatch", "--at", "512", "512", "--angle", "90"},
        {"--class", "info_player_deathmatch", "--at", "1024", "768"},
        {"--class", "weapon_rocketlauncher", "--at", "768", "640"},
        {"--class", "light", "--at", "640", "896", "--key", "_color", "1 0.5 0.25", "--key", "target", "t1"},
    };
    for (const auto& add : adds) {
        std::vector<std::string> args{"entity", "add", project, "-o", project};
        // Every add reads and writes the same project, so the four entities pile up in the order
        // of the table.
        args.insert(args.end(), add.begin(), add.end());
        // The streamed part is evaluated only when the assertion fails, so on success each entity
        // is added exactly once.
        ASSERT_EQ(RunCli(args).status, 0) << RunCli(args).err;
    }
    auto r = RunCli({"export-map", project, "--mod", P("mod"), "--map", P("mod/maps/e.map"), "--skybox",
                     "--player-start", "248", "248"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string map = testutil::ReadFile(P("mod/maps/e.map"));
    // Map positions include the origin: 5000 + 640 = 5640 and -3000 + 896 = -2104. The pattern
    // stops before the height, which depends on the terrain, and expects CRLF line ends.
    EXPECT_NE(map.find("{\r\n\"classname\" \"light\"\r\n\"origin\" \"5640 -2104 "), std::string::npos);
    // The export adds a "_moraine" pair after the entity's own keys. Its value is left open here,
    // and the key comparison further down would fail if the import kept it as an ordinary key.
    EXPECT_NE(map.find("\"_color\" \"1 0.5 0.25\"\r\n\"target\" \"t1\"\r\n\"_moraine\" \""),
              std::string::npos);

    r = RunCli({"import-map", P("mod/maps/e.map"), "--mod", P("mod"), "-o", P("back.mrn"), "--entities"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four, although the map also holds the player start, which is not counted as a placed entity.
    EXPECT_NE(r.out.find("entities: 4 placed"), std::string::npos) << r.out;
    moraine::CProjectData source, back;
    ASSERT_TRUE(source.Load(project));
    ASSERT_TRUE(back.Load(P("back.mrn")));
    // Fatal on purpose: the loop indexes both lists with the same i. Comparing by index also
    // demands that the order survives the trip.
    ASSERT_EQ(back.extras.entities.size(), source.extras.entities.size());
    for (size_t i = 0; i < source.extras.entities.size(); ++i) {
        const auto &a = source.extras.entities[i], &b = back.extras.entities[i];
        SCOPED_TRACE(a.classname);
        EXPECT_EQ(b.classname, a.classname);
        // Exact comparison works because the positions and the origin are whole numbers small
        // enough for a float, so adding and subtracting the origin loses nothing.
        EXPECT_EQ(b.position.x, a.position.x);
        EXPECT_EQ(b.position.y, a.position.y);
        // Heights are whole units in the map, over a terrain whose heights were floored.
        EXPECT_NEAR(b.position.z, a.position.z, 1.5);
        EXPECT_EQ(b.angle, a.angle);
        EXPECT_EQ(b.keys, a.keys);
    }
    // The export's info_player_start is the player start again, not one more entity.
    EXPECT_EQ(back.extras.playerStart.x, 248);
    EXPECT_EQ(back.extras.playerStart.y, 248);
}

} // namespace
