/*
 * Checks the entity class table, the rules for what a point entity may hold, and the text
 * exchanged with map files. Parse turns a line-based text into classes, or refuses it with a
 * message naming the file and, where one is to blame, the line. CheckPointEntity returns an empty
 * string for an entity that can be written, and PointEntityMapText and ParseEntityKeyText convert
 * to and from map text.
 */
#include "models/PointEntities.h"

#include <gtest/gtest.h>

namespace {

using moraine::CEntityClassTable;
using moraine::CPointEntity;

// The text mixes both kinds of line ending, a comment on its own line and one after a value, and a
// blank line. None of these may leak into the fields: the _color value ends before its trailing
// comment.
TEST(EntityClassTable, ReadsClassesWithTheirFields) {
    CEntityClassTable table;
    std::string error;
    ASSERT_TRUE(table.Parse("# comment\r\nclass light\ngroup Lights\nbox -8 -8 -8 8 8 8\nheight 128\n"
                            "colour 255 255 0\nkey light 300\nkey _color 1 0.5 0  # warm\n\n"
                            "class weapon_railgun\nmodel models/weapons2/railgun/railgun.md3\n",
                            "t.txt", error))
        << error;
    ASSERT_EQ(table.Classes().size(), 2u);
    // Class names are found whatever their letter case.
    const auto* light = table.Find("LIGHT");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->group, "Lights");
    EXPECT_EQ(light->maxs.z, 8);
    EXPECT_EQ(light->height, 128);
    // Red sits in the lowest byte: 255 255 0 becomes 0x00ffff, with blue, the highest of the
    // three, at zero.
    EXPECT_EQ(light->colour, 0x00ffffu);
    ASSERT_EQ(light->keys.size(), 2u);
    EXPECT_EQ(light->keys[1].second, "1 0.5 0");
    EXPECT_EQ(table.Find("weapon_railgun")->model, "models/weapons2/railgun/railgun.md3");
    EXPECT_EQ(table.Find("weapon_bfg"), nullptr);
}

// Each text breaks one rule, and names and keys that differ in letter case alone count as
// duplicates. The expected texts are fragments, so the rest of a message may change.
TEST(EntityClassTable, RefusesBadTablesWithTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "lists no class"},
        {"box 0 0 0 1 1 1\n", "line 1: \"box\" comes before the first \"class\""},
        {"class a\nclass A\n", "line 2: the class A is listed twice"},
        {"class a\nbox 1 1 1 0 0 0\n", "line 2: the box's first corner"},
        {"class a\nbox 0 0 0 1 1 nan\n", "line 2: \"box\" takes six numbers"},
        {"class a\nheight 1e9\n", "line 2: \"height\" takes one number"},
        {"class a\ncolour 0 0 256\n", "line 2: \"colour\" takes red"},
        {"class a\nkey origin 0 0 0\n", "set by the editor itself"},
        {"class a\nkey target x\"y\n", "holds a quote"},
        {"class a{\n", "holds a brace"},
        {"class a\nspeed 3\n", "line 2: unknown field \"speed\""},
        {"class a\nkey k 1\nkey K 2\n", "given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CEntityClassTable table;
        std::string error;
        EXPECT_FALSE(table.Parse(c.text, "t.txt", error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.rfind("t.txt", 0), 0u) << error;
    }
}

// A quote, line break or brace would end a value or entity early in the map text. The classname,
// origin and angle keys are refused in any letter case, since the entity's own fields and position
// supply them.
TEST(PointEntity, TextThatWouldBreakAMapIsRefused) {
    const struct {
        const char* key;
        const char* value;
        bool ok;
    } cases[] = {
        {"target", "t1", true},    {"_color", "1 1 1", true},  {"message", "", true},
        {"target", "a\"b", false}, {"target", "a\nb", false},  {"target", "a\rb", false},
        {"target", "}", false},    {"ta rget", "x", false},    {"", "x", false},
        {"classname", "x", false}, {"Origin", "1 2 3", false}, {"angle", "90", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        CPointEntity e;
        e.classname = "light";
        e.keys.emplace_back(c.key, c.value);
        EXPECT_EQ(moraine::CheckPointEntity(e).empty(), c.ok) << moraine::CheckPointEntity(e);
    }
    CPointEntity e;
    e.classname = "light";
    // One character over the limit is enough to be refused.
    e.keys.emplace_back("target", std::string(moraine::kMaxEntityValueLength + 1, 'x'));
    EXPECT_FALSE(moraine::CheckPointEntity(e).empty());
    e.keys.clear();
    e.classname = "bad\"class";
    EXPECT_FALSE(moraine::CheckPointEntity(e).empty());
}

TEST(PointEntity, MapTextAndKeysReadBack) {
    CPointEntity e;
    e.classname = "light";
    e.angle = 45;
    e.keys = {{"light", "300"}, {"_color", "1 0 0"}};
    // The origin is rounded to the nearest whole unit, so -20.6 becomes -21, not -20. The angle
    // follows it, and the extra keys keep their order.
    EXPECT_EQ(moraine::PointEntityMapText(e, {10.4f, -20.6f, 64}),
              "{\r\n\"classname\" \"light\"\r\n\"origin\" \"10 -21 64\"\r\n\"angle\" \"45\"\r\n"
              "\"light\" \"300\"\r\n\"_color\" \"1 0 0\"\r\n}\r\n");
    const auto keys = moraine::ParseEntityKeyText("{\n\"classname\" \"light\"\n\"light\" \"300\"\n"
                                                  "\"a\" \"x{\"\n\"_color\" \"1 0 0\"\n}");
    // Four pairs are given and three come back: the one whose value holds a brace is dropped.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].first, "light");
    EXPECT_EQ(keys[2].second, "1 0 0");
}

} // namespace
