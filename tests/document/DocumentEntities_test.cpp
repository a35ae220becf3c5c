/*
 * Runs entity edits on a Document and compares its entity list, player start, undo count and
 * changed flag before and after them. The fixture sets up the settings in a temporary folder,
 * hands the undo depth over and starts a new document, so a test begins without entities. Tests
 * add entities first and then address them by index in the list, which makes the order of the adds
 * matter. The last two tests raise one terrain vertex and check the height at which an entity then
 * stands on it.
 */
#include "document/Document.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace moraine;

namespace {

using moraine::CVector3;
using moraine::Document;

class DocumentEntities : public ::testing::Test {
protected:
    DocumentEntities() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        std::filesystem::create_directories(dir / "work");
        settings.Undo = 50; // room for every step the tests count
        // The document was constructed before this body ran, so the depth assigned above has to be
        // handed to it here.
        document.ApplyUndoDepth();
        document.New();
    }

    // Members are built in this order and destroyed in reverse: settings must exist before the
    // document that takes them, and the folder outlives both.
    testutil::TempDir dir;
    CSettings settings;
    Document document;
};

TEST_F(DocumentEntities, ShippedClassTableHoldsTheGameClasses) {
    const auto& table = document.entityClasses();
    for (const char* name :
         {"info_player_deathmatch", "info_player_start", "info_player_intermission", "weapon_railgun",
          "ammo_slugs", "item_armor_body", "item_health_mega", "item_quad", "team_CTF_redflag",
          "team_CTF_blueflag", "team_CTF_redplayer", "team_CTF_bluespawn", "light"})
        EXPECT_NE(table.Find(name), nullptr) << name;
    EXPECT_EQ(table.Find("weapon_railgun")->model, "models/weapons2/railgun/railgun.md3");
    // The box reaches 24 below the origin, which is why the ground tests expect this class 24
    // above the terrain.
    EXPECT_EQ(table.Find("info_player_deathmatch")->mins.z, -24);
    // Stops the test before keys[0] is read from an empty list.
    ASSERT_NE(table.Find("light")->keys.size(), 0u);
    EXPECT_EQ(table.Find("light")->keys[0], (std::pair<std::string, std::string>("light", "300")));
}

// Every entity edit is one undo step that marks the document changed, and undo and redo move between
// exactly the states before and after it.
TEST_F(DocumentEntities, EveryEntityEditIsOneUndoStep) {
    // The light is entity 0 and the railgun entity 1; the edits below rely on these indices.
    ASSERT_TRUE(document.AddEntity("light", 100, 200));
    ASSERT_TRUE(document.AddEntity("weapon_railgun", 300, 400, 90));
    struct Edit {
        const char* name;
        std::function<moraine::Result(Document&)> run;
    };
    // The edits run in this order on one document, each starting from what the last one left. The
    // delete comes after the edits that use an index because it shifts the entities behind it.
    const Edit edits[] = {
        {"add", [](Document& d) { return d.AddEntity("info_player_deathmatch", 10, 20); }},
        {"move",
         [](Document& d) {
             return d.MoveEntity(0, {50, 60, 70});
         }},
        {"turn", [](Document& d) { return d.SetEntityAngle(1, 180); }},
        {"set key", [](Document& d) { return d.SetEntityKey(0, "_color", "1 0 0"); }},
        {"add key", [](Document& d) { return d.SetEntityKey(1, "notfree", "1"); }},
        {"remove key", [](Document& d) { return d.RemoveEntityKey(0, "light"); }},
        {"delete", [](Document& d) { return d.DeleteEntity(0); }},
        {"player start",
         [](Document& d) {
             // Gives no result to check, so Ok stands in to fit the table's signature.
             d.SetPlayerPos({128, 256, 0});
             return moraine::Result::Ok();
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Cleared for each edit, so that the flag seen afterwards was set by this edit and not by
        // an earlier one.
        document.SetDirty(false);
        // A copy, not a reference, so the edit cannot alter it.
        const auto before = document.entities();
        const CVector3 startBefore = document.playerPos();
        const int steps = document.history().UndoCount();
        ASSERT_TRUE(edit.run(document));
        EXPECT_EQ(document.history().UndoCount(), steps + 1);
        EXPECT_TRUE(document.isDirty());
        const auto after = document.entities();
        const CVector3 startAfter = document.playerPos();
        // The player start is not in the entity list, so that edit shows up only in the position:
        // x goes from 0 to 128.
        EXPECT_TRUE(after != before || startAfter.x != startBefore.x);
        document.Undo();
        EXPECT_EQ(document.entities(), before);
        EXPECT_EQ(document.playerPos().x, startBefore.x);
        // Also leaves the edit in place for the next one to build on.
        document.Redo();
        EXPECT_EQ(document.entities(), after);
        EXPECT_EQ(document.playerPos().x, startAfter.x);
    }
}

TEST_F(DocumentEntities, RefusedEditsChangeNothing) {
    ASSERT_TRUE(document.AddEntity("light", 0, 0));
    const auto before = document.entities();
    const int steps = document.history().UndoCount();
    EXPECT_FALSE(document.AddEntity("weapon_bfg9000", 0, 0));
    // Off the terrain an entity stands outside the sky box and leaks the map.
    EXPECT_FALSE(document.AddEntity("light", 100000, 0));
    EXPECT_FALSE(document.SetEntityKey(0, "bad\"key", "1"));
    // Written into a map as it is, this value would close its entity and begin another.
    EXPECT_FALSE(document.SetEntityKey(0, "target", "a}\n{\"classname\" \"x\""));
    EXPECT_FALSE(document.SetEntityKey(0, "origin", "0 0 0"));
    EXPECT_FALSE(document.SetEntityKey(0, "", "1"));
    // NaN compares false with every bound, so a check for "below the minimum or above the maximum"
    // alone would let it through.
    EXPECT_FALSE(document.MoveEntity(0, {std::nanf(""), 0, 0}));
    // Only entity 0 exists, so 5 lies past the end, as -1 below lies before the start.
    EXPECT_FALSE(document.MoveEntity(5, {0, 0, 0}));
    EXPECT_FALSE(document.RemoveEntityKey(0, "missing"));
    EXPECT_FALSE(document.DeleteEntity(-1));
    EXPECT_EQ(document.entities(), before);
    EXPECT_EQ(document.history().UndoCount(), steps);
}

// The player start was kept only in memory: a reopened project exported the default position.
TEST_F(DocumentEntities, SaveThenOpenKeepsEntitiesAndPlayerStart) {
    document.SetPlayerPos({320, 448, 12});
    ASSERT_TRUE(document.AddEntity("info_player_deathmatch", 64, 96, 270));
    ASSERT_TRUE(document.SetEntityKey(0, "target", "t1"));
    ASSERT_TRUE(document.AddEntity("light", 128, 128));
    const auto entities = document.entities();
    const auto path = dir / "e.mrn";
    ASSERT_TRUE(document.Save(path));
    // Empties the document first, so that what is compared after Open can only have come from the
    // file.
    document.New();
    EXPECT_TRUE(document.entities().empty());
    EXPECT_EQ(document.playerPos().x, 0);
    ASSERT_TRUE(document.Open(path));
    EXPECT_EQ(document.entities(), entities);
    EXPECT_EQ(document.playerPos().x, 320);
    EXPECT_EQ(document.playerPos().y, 448);
    EXPECT_EQ(document.playerPos().z, 12);
    EXPECT_FALSE(document.isDirty());
}

TEST_F(DocumentEntities, EntitiesStandOnTheGroundAndArePicked) {
    const int v = document.grid().VertexIndex(2, 2);
    document.SetVertexHeight(v, 300);
    const float x = document.grid().GetColumnX(2), y = document.grid().GetRowY(2);
    ASSERT_TRUE(document.AddEntity("info_player_deathmatch", x, y));
    const CVector3 at = document.EntityMapPosition(document.entities()[0]);
    // The origin stands 24 above the raised vertex, at 324, which puts the bottom of the box
    // exactly on the ground at 300.
    EXPECT_FLOAT_EQ(at.z, 300 + 24);
    EXPECT_EQ(document.PickEntity({x, y, 2000}, {0, 0, -1}), 0);
    // The same downward ray moved 100 units aside misses the box, and -1 means nothing was hit.
    EXPECT_EQ(document.PickEntity({x + 100, y, 2000}, {0, 0, -1}), -1);
}

// On a slope an entity's box clears the terrain everywhere under it: the game removes an item whose box
// starts inside the ground, and a player spawned into it sticks.
TEST_F(DocumentEntities, EntitiesOnASlopeClearTheGroundUnderTheirWholeBox) {
    const int v = document.grid().VertexIndex(2, 2);
    document.SetVertexHeight(v, 300);
    // Set off from the peak by 10 and -7, so the highest ground under the box is not under the
    // origin. A height taken at the origin alone would sink the box into the peak.
    const float x = document.grid().GetColumnX(2) + 10, y = document.grid().GetRowY(2) - 7;
    for (const char* name : {"weapon_railgun", "info_player_deathmatch"}) {
        ASSERT_TRUE(document.AddEntity(name, x, y));
        // A new entity goes to the end of the list, so back() is the one just added in this round.
        const CVector3 at = document.EntityMapPosition(document.entities().back());
        const float bottom = at.z + document.entityClasses().Find(name)->mins.z;
        EXPECT_GE(bottom, 300.0f) << name;
        // The upper bound keeps the entity from floating: its bottom may be at most one unit above
        // the peak.
        EXPECT_LE(bottom, 301.0f) << name;
    }
}

} // namespace
