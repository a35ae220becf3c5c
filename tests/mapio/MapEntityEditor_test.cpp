/*
 * Checks the editor that changes entity keys inside a map's text and the reader that walks shader
 * scripts. Both are opened on a file and stepped forward: the editor by entity, the reader by
 * shader and then by stage, with values read from the current position. An edit reaches the disk
 * by setting the value, committing the entity and closing with saving on. The tests compare saved
 * files byte for byte, because text that was not edited must stay as it was. Damaged input has to
 * end a walk rather than repeat it.
 */
#include "mapio/MapEntityEditor.h"
#include "mapio/ShaderScriptReader.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace moraine;

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

namespace {

// The closing brace inside the message is deliberate, as is the func_group with a brush of its own
// after it.
const char* kMap =
    "// Generated\r\n"
    "{\r\n\"classname\" \"worldspawn\"\r\n\"message\" \"Hello } there\"\r\n\"empty\" \"\"\r\n}\r\n"
    "{\r\n\"classname\" \"func_group\"\r\n\"terrain\" \"1\"\r\n{\r\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) a 0 0 0 "
    "0.5 0.5 0 0 0\r\n}\r\n}\r\n";

// The test framework builds a new fixture for each test, so the editor and the folder start out
// fresh.
struct MapFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path path = dir / "test.map";
    CMapEntityEditor editor;
    // Writes the text over the previous file and opens it, so a test may call this repeatedly. A
    // failed assertion here leaves just this function; the test itself runs on.
    void Load(const std::string& text) {
        WriteFile(path, text);
        ASSERT_TRUE(editor.Open(path));
    }
};

TEST_F(MapFixture, WalksEntitiesAndReadsValues) {
    Load("{\n\"classname\" \"worldspawn\"\n}\n{\r\n\"classname\" \"light\"\r\n\"empty\" \"\"\r\n}\r\n");
    CTextBuffer value;
    ASSERT_TRUE(editor.NextEntity());
    // The text runs from brace to brace, without the line end that follows.
    EXPECT_EQ(editor.GetEntityText(), "{\n\"classname\" \"worldspawn\"\n}");
    ASSERT_TRUE(editor.GetValue("classname", value));
    EXPECT_EQ(value, "worldspawn");
    ASSERT_TRUE(editor.NextEntity());
    // A key with an empty value is found and gives an empty text; a missing key is told apart by
    // the false result.
    ASSERT_TRUE(editor.GetValue("empty", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(editor.GetValue("missing", value));
    EXPECT_FALSE(editor.GetValue("", value));
    int key = -1;
    // The result is the offset of the value's first character, after its quote, within the entity
    // text; the offset of its key comes back through the second argument.
    EXPECT_EQ(editor.FindValue("light", key), editor.GetEntityText().Find("light"));
    EXPECT_EQ(key, editor.FindKey("classname"));
    ASSERT_TRUE(editor.GetKeyOfValue("light", value));
    EXPECT_EQ(value, "classname");
    EXPECT_FALSE(editor.NextEntity());
}

TEST_F(MapFixture, BraceInValueEndsTheEntityEarly) {
    Load(kMap);
    ASSERT_TRUE(editor.NextEntity());
    // Braces are counted without regard to quotes, so the one in the message closes the entity and
    // cuts its text there.
    EXPECT_EQ(editor.GetEntityText(), "{\r\n\"classname\" \"worldspawn\"\r\n\"message\" \"Hello }");
}

TEST_F(MapFixture, NewKeyGoesAfterTheBraceLineWithTheFileLineEnd) {
    for (const char* eol : {"\r\n", "\n"}) {
        // The same map with either line end: an inserted line must use the one the file has.
        std::string text = std::string("{") + eol + "\"classname\" \"worldspawn\"" + eol + "}" + eol;
        Load(text);
        ASSERT_TRUE(editor.NextEntity());
        ASSERT_TRUE(editor.SetValue("vertexremapshader0", "a;b"));
        ASSERT_TRUE(editor.SetValue("vertexremapshader1", "c;d"));
        ASSERT_TRUE(editor.CommitEntity());
        ASSERT_TRUE(editor.Close(true));
        // Each new key goes directly below the opening brace, so the one set last stands first.
        std::string expected = std::string("{") + eol + "\"vertexremapshader1\" \"c;d\"" + eol +
                               "\"vertexremapshader0\" \"a;b\"" + eol + "\"classname\" \"worldspawn\"" + eol +
                               "}" + eol;
        EXPECT_EQ(ReadFile(path), expected);
    }
}

TEST_F(MapFixture, LongerValueChangesOnlyThatValue) {
    std::string text = "{\r\n\"classname\" \"worldspawn\"\r\n\"gridsize\" \"1 2 3\"\r\n}\r\n"
                       "{\r\n\"classname\" \"light\"\r\n}\r\n";
    Load(text);
    ASSERT_TRUE(editor.NextEntity());
    // The value grows from 5 to 11 characters, moving the text behind it by 6. The walk must allow
    // for that, or the next entity would be read from the wrong place.
    ASSERT_TRUE(editor.SetValue("gridsize", "128 128 256"));
    ASSERT_TRUE(editor.CommitEntity());
    // The walk continues with the entity after the rewritten one.
    ASSERT_TRUE(editor.NextEntity());
    CTextBuffer value;
    ASSERT_TRUE(editor.GetValue("classname", value));
    EXPECT_EQ(value, "light");
    ASSERT_TRUE(editor.Close(true));
    std::string expected = text;
    // Applying the same replacement to the original text shows that nothing else in the file has
    // changed.
    expected.replace(expected.find("1 2 3"), 5, "128 128 256");
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(MapFixture, RefusesWhatWouldBreakTheFile) {
    Load("{\"classname\" \"worldspawn\"}");
    ASSERT_TRUE(editor.NextEntity());
    // A new key needs a line to go on. This entity has no line feed after its brace, so there is
    // no place to insert one.
    EXPECT_FALSE(editor.SetValue("message", "no line feed after the brace"));
    // A quote inside a value would end it early when the map is read again.
    EXPECT_FALSE(editor.SetValue("classname", "a\"b"));
    EXPECT_FALSE(editor.SetValue("classname", ""));
    EXPECT_TRUE(editor.Close(false));
    // A failed open leaves the editor closed, with the reason in its error text.
    EXPECT_FALSE(editor.Open(dir / "absent.map"));
    EXPECT_FALSE(editor.IsOpen());
    EXPECT_FALSE(editor.GetError().empty());
}

TEST_F(MapFixture, FailedSaveIsReportedAndLeavesTheFile) {
    Load(kMap);
    ASSERT_TRUE(editor.NextEntity());
    ASSERT_TRUE(editor.SetValue("classname", "changed"));
    ASSERT_TRUE(editor.CommitEntity());
    // The file is removed after the edit was committed, so what fails is the writing and not the
    // reading.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // the target is now a folder: the save must fail
    EXPECT_FALSE(editor.Close(true));
    EXPECT_FALSE(editor.GetError().empty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(MapFixture, MalformedMapsEndTheWalk) {
    // Unclosed and surplus braces, an open quote, keys outside an entity, deep nesting and a key
    // without a value.
    const std::string cases[] = {"{",
                                 "{ {",
                                 "{ \"unterminated }",
                                 "} } {",
                                 "\"a\" \"b\"",
                                 std::string(1000, '{'),
                                 "{ \"key\" \"value\" \"k2\" }",
                                 "{\0}"};
    for (const std::string& text : cases) {
        Load(text);
        int entities = 0;
        CTextBuffer value;
        // The bound turns a walk that never ends into a failed test instead of a hang.
        while (editor.NextEntity() && entities < 10000) {
            ++entities;
            // The results do not matter; the lookups must merely cope with broken text, such as
            // k2, which has no value after it.
            editor.GetValue("k2", value);
            editor.GetValue("key", value);
        }
        EXPECT_LT(entities, 10000) << text;
    }
    // A file cut at a NUL byte is never written back short.
    WriteFile(path, std::string("{\n\"a\" \"b\"\n}\n\0rest", 17));
    // The text ends for the editor at the NUL, 12 bytes into the file. Opening works, but saving
    // is refused, as it would drop the 5 bytes from there on.
    ASSERT_TRUE(editor.Open(path));
    EXPECT_FALSE(editor.Close(true));
    EXPECT_EQ(ReadFile(path).size(), 17u);
}

TEST(ShaderScriptReaderTest, ReadsNamesAndStageValues) {
    TempDir dir;
    for (const char* eol : {"\r\n", "\n"}) {
        // The blank after the first name must not become part of it.
        std::string script = std::string("// comment") + eol + "textures/terrain/rock_0 " + eol + "{" + eol +
                             "\tq3map_terrain" + eol + "\t{" + eol + "\t\tmap textures/a/b.jpg" + eol +
                             "\t}" + eol + "\t{" + eol + "\t\tclampmap textures/c.tga" + eol + "\t}" + eol +
                             "}" + eol + "textures/terrain/rock_0to1" + eol + "{" + eol + "}" + eol;
        WriteFile(dir / "t.shader", script);
        CShaderScriptReader reader;
        ASSERT_TRUE(reader.Open(dir / "t.shader"));
        CTextBuffer name, value;
        ASSERT_TRUE(reader.NextShader());
        ASSERT_TRUE(reader.GetShaderName(name));
        EXPECT_EQ(name, "textures/terrain/rock_0");
        ASSERT_TRUE(reader.NextStage());
        ASSERT_TRUE(reader.GetStageValue("map", value));
        EXPECT_EQ(value, "textures/a/b.jpg");
        EXPECT_GE(reader.FindInStage("map"), 0);
        ASSERT_TRUE(reader.NextStage());
        // Asking for map also finds clampmap, so a stage gives its image under either keyword.
        ASSERT_TRUE(reader.GetStageValue("map", value));
        EXPECT_EQ(value, "textures/c.tga");
        // The stages end with their shader: the search stops at its closing brace and does not run
        // on into the next one.
        EXPECT_FALSE(reader.NextStage());
        ASSERT_TRUE(reader.NextShader());
        ASSERT_TRUE(reader.GetShaderName(name));
        EXPECT_EQ(name, "textures/terrain/rock_0to1");
        EXPECT_FALSE(reader.NextStage());
        EXPECT_FALSE(reader.NextShader());
    }
}

TEST(ShaderScriptReaderTest, MalformedScriptsEndTheWalk) {
    TempDir dir;
    // Names without a body, bodies and stages left open, and braces in the wrong order. The last
    // script is balanced but has its stage on a single line, and gives no map value either.
    const std::string cases[] = {
        "textures/a",           "textures/a\n{",   "textures/a\n{\n{\nmap",
        "textures/a { map x }", "}}}textures/{{{", "textures/a\n{\n{ map b.jpg }\n}\n"};
    for (const std::string& text : cases) {
        WriteFile(dir / "bad.shader", text);
        CShaderScriptReader reader;
        ASSERT_TRUE(reader.Open(dir / "bad.shader"));
        int shaders = 0;
        CTextBuffer name, value;
        // Stops a walk that would otherwise go round for ever on the same text.
        while (reader.NextShader() && shaders < 100) {
            ++shaders;
            reader.GetShaderName(name);
            while (reader.NextStage())
                EXPECT_FALSE(reader.GetStageValue("map", value)) << text;
        }
        EXPECT_LT(shaders, 100) << text;
    }
}

} // namespace
