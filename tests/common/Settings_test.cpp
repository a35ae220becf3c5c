/*
 * Tests how CSettings reads and writes its ini file, mostly by loading a short text, saving over
 * the same file and looking at the result. Two sets of starting values matter throughout: with no
 * file the object keeps its defaults, while a key missing from an existing file usually takes a
 * different fallback. Saving edits the file already there, so comments, foreign sections and key
 * order survive. The last test covers where the settings file is placed.
 */
#include "common/IniFile.h"
#include "common/Settings.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace moraine;

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

namespace {

// The order in which keys are written to a new file. Optional keys such as RecoverySeconds are not
// listed.
const char* kWriteOrder[] = {"GameBasePath",
                             "BmpImportBasePath",
                             "BmpExportBasePath",
                             "TextureFilterExt",
                             "PlayerSize",
                             "BackgroundColor3D",
                             "OverlayFrameColor3D",
                             "OverlayFrameTransparency3D",
                             "OverlayFrameAAS3D",
                             "Fov",
                             "Undo",
                             "SlopeMax",
                             "SteepTriangleColor",
                             "FlatTriangleColor",
                             "ExcludedTriangleColor",
                             "IsQuake3",
                             "WorldShadersIgnore"};

// Parses the text again instead of searching it, so a check does not depend on layout. The marker
// tells an absent key from one with an empty value.
std::string Value(const std::string& fileText, const char* key) {
    moraine::IniFile ini;
    ini.Parse(fileText);
    return ini.Get("general", key).value_or("<missing>");
}

struct SettingsFile : ::testing::Test {
    // Declared first because path is built from it; members are initialised in this order.
    TempDir dir;
    std::filesystem::path path = dir / "Moraine.ini";
    CSettings settings;

    // Loads a file holding the section and the given lines.
    void LoadLines(const std::string& lines) {
        // Replaces the whole file, but settings lives on between calls, so a second LoadLines
        // shows what a reload does to values already set.
        WriteFile(path, "[general]\r\n" + lines);
        // A failed ASSERT only leaves this helper, not the test that called it.
        ASSERT_TRUE(settings.Load(path));
    }
    std::string SaveAndRead() {
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(settings.Save(path, error)) << error;
        return ReadFile(path);
    }
};

} // namespace

TEST_F(SettingsFile, FirstRunWritesTheDefaultsInWriteOrder) {
    // Load returns false and leaves the defaults in place: grey 120, a field of view of 100 and
    // 0.9 red. They differ from the fallbacks in the next test.
    EXPECT_FALSE(settings.Load(dir / "absent.ini"));
    EXPECT_EQ(settings.BackgroundColor3D, moraine::PackColour(120, 120, 120));
    EXPECT_EQ(settings.Fov, 100.0f);
    EXPECT_FLOAT_EQ(settings.GetFlatTriangleColor().x, 0.9f);
    EXPECT_EQ(settings.GetSlopeMax(), 45.0f);

    std::string text = SaveAndRead();
    EXPECT_EQ(text.substr(0, 11), "[general]\r\n");
    size_t last = 0;
    for (const char* key : kWriteOrder) {
        // The line break in front and the "=" behind make this match a whole key name at the start
        // of a line.
        size_t at = text.find(std::string("\r\n") + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_EQ(Value(text, "BackgroundColor3D"), "120 120 120");
    EXPECT_EQ(Value(text, "Fov"), "100");
    // 0.9 * 255 is about 229.5 and is written as 229, so a colour can change slightly when it is
    // saved and loaded again.
    EXPECT_EQ(Value(text, "FlatTriangleColor"), "229 0 0");
    EXPECT_EQ(Value(text, "ExcludedTriangleColor"), "204 0 204");
    EXPECT_EQ(Value(text, "PlayerSize"), "32 32 56");
    EXPECT_EQ(Value(text, "OverlayFrameAAS3D"), "1");
    EXPECT_EQ(Value(text, "WorldShadersIgnore"),
              "common/clip;common/hint;common/areaportal;common/clusterportal");
}

TEST_F(SettingsFile, MissingKeysTakeFallbacksAndAreAppended) {
    LoadLines("; my comment\r\nGameBasePath=/games/quake3/baseq3\r\n\r\n[other]\r\nx=1\r\n");
    EXPECT_EQ(settings.GameBasePath, "/games/quake3/baseq3");
    // The file exists but lacks these keys, so the fallbacks apply: grey 128 instead of 120, 90
    // degrees instead of 100 and full red instead of 0.9.
    EXPECT_EQ(settings.BackgroundColor3D, moraine::PackColour(128, 128, 128));
    EXPECT_EQ(settings.Fov, 90.0f);
    EXPECT_FLOAT_EQ(settings.FlatTriangleColor.x, 1.0f);
    EXPECT_FLOAT_EQ(settings.ExcludedTriangleColor.z, 0.0f);
    EXPECT_EQ(settings.TextureFilterExt, "jpg;tga");
    // Absent: the current list stays.
    EXPECT_EQ(settings.WorldShadersIgnore, "common/clip;common/hint;common/areaportal;common/clusterportal");

    std::string text = SaveAndRead();
    EXPECT_EQ(
        text.rfind("[general]\r\n; my comment\r\nGameBasePath=/games/quake3/baseq3\r\nBmpImportBasePath=\r\n",
                   0),
        0u);
    // Missing keys are appended to their own section, before the next one.
    const size_t ignore = text.find(
        "\r\nWorldShadersIgnore=common/clip;common/hint;common/areaportal;common/clusterportal\r\n");
    const size_t other = text.find("\r\n\r\n[other]\r\nx=1\r\n");
    ASSERT_NE(ignore, std::string::npos);
    ASSERT_NE(other, std::string::npos);
    EXPECT_LT(ignore, other);
    // other points at two line breaks, four characters, before the bracket. The first "[" after
    // the last appended key is therefore that of the next section.
    EXPECT_EQ(text.find("[", ignore), other + 4);
    EXPECT_EQ(Value(text, "FlatTriangleColor"), "255 0 0");
    EXPECT_EQ(Value(text, "Fov"), "90");
}

TEST_F(SettingsFile, ExistingKeysAreReplacedInPlace) {
    LoadLines("Undo=7\r\nfov = 60\r\nGAMEBASEPATH=\"/q3/baseq3\"\r\n");
    EXPECT_EQ(settings.Undo, 7);
    EXPECT_EQ(settings.Fov, 60.0f); // names match without regard to case; values trimmed, quotes removed
    EXPECT_EQ(settings.GameBasePath, "/q3/baseq3");
    settings.Undo = 9;
    // The lines keep their places, but names are rewritten in their standard spelling, without
    // spaces or quotes: "fov = 60" becomes "Fov=60". Keys the file lacked follow after them.
    std::string text = SaveAndRead();
    EXPECT_EQ(text.rfind("[general]\r\nUndo=9\r\nFov=60\r\nGameBasePath=/q3/baseq3\r\nBmpImportBasePath=", 0),
              0u);
    // The old spelling must be gone, or the file would hold the same key twice.
    EXPECT_EQ(text.find("fov"), std::string::npos);

    // A second write changes nothing.
    CSettings again;
    ASSERT_TRUE(again.Load(path));
    std::string error;
    ASSERT_TRUE(again.Save(path, error)) << error;
    EXPECT_EQ(ReadFile(path), text);
}

TEST_F(SettingsFile, ValuesFromAHandEditedFile) {
    // Background colours keep only the low byte of a number, so 256 becomes 0, and text after the
    // last number is ignored: "1 2 3x" gives 0x030201 with red lowest. Triangle colours are
    // instead capped and divided by 255, so 51 gives 0.2 and 999 gives 1.0, while a negative part
    // keeps the default.
    struct Case {
        std::string line;
        // Out-of-range numbers are handled key by key. Undo is pulled to the nearest limit, 1 or
        // 100, even for a number too long for an integer. Fov does not go to a limit: 0 and 180
        // both give 90. A transparency of 300 gives 64, and a player size with a zero or negative
        // part keeps the default.
        std::function<void(const CSettings&)> check;
    } cases[] = {
        // A malformed triple keeps the previous value (the default).
        {"BackgroundColor3D=300 20",
         [](const CSettings& s) { EXPECT_EQ(s.BackgroundColor3D, moraine::PackColour(120, 120, 120)); }},
        {"BackgroundColor3D=256 0 0", [](const CSettings& s) { EXPECT_EQ(s.BackgroundColor3D, 0u); }},
        {"BackgroundColor3D= 1\t2   3x",
         [](const CSettings& s) { EXPECT_EQ(s.BackgroundColor3D, 0x030201u); }},
        {"BackgroundColor3D=99999999999 0 0",
         [](const CSettings& s) { EXPECT_EQ(s.BackgroundColor3D & 0xFF, 0xFFu); }},
        {"OverlayFrameAAS3D=2", [](const CSettings& s) { EXPECT_FALSE(s.OverlayFrameAAS3D); }},
        {"OverlayFrameAAS3D=yes", [](const CSettings& s) { EXPECT_FALSE(s.OverlayFrameAAS3D); }},
        {"OverlayFrameAAS3D=", [](const CSettings& s) { EXPECT_TRUE(s.OverlayFrameAAS3D); }},
        {"IsQuake3=1", [](const CSettings& s) { EXPECT_TRUE(s.IsQuake3); }},
        {"SlopeMax=37.9", [](const CSettings& s) { EXPECT_EQ(s.SlopeMax, 37.0f); }},
        {"SlopeMax=-5", [](const CSettings& s) { EXPECT_EQ(s.SlopeMax, 0.0f); }},
        {"SlopeMax=400", [](const CSettings& s) { EXPECT_EQ(s.SlopeMax, 45.0f); }},
        {"Fov=0", [](const CSettings& s) { EXPECT_EQ(s.Fov, 90.0f); }},
        {"Fov=180", [](const CSettings& s) { EXPECT_EQ(s.Fov, 90.0f); }},
        {"Fov=75deg", [](const CSettings& s) { EXPECT_EQ(s.Fov, 75.0f); }},
        {"Undo=0", [](const CSettings& s) { EXPECT_EQ(s.Undo, 1); }},
        {"Undo=5000", [](const CSettings& s) { EXPECT_EQ(s.Undo, 100); }},
        {"Undo=99999999999999999999", [](const CSettings& s) { EXPECT_EQ(s.Undo, 100); }},
        {"Undo=-3", [](const CSettings& s) { EXPECT_EQ(s.Undo, 1); }},
        {"OverlayFrameTransparency3D=300",
         [](const CSettings& s) { EXPECT_EQ(s.OverlayFrameTransparency3D, 64); }},
        {"OverlayFrameTransparency3D=128",
         [](const CSettings& s) { EXPECT_EQ(s.OverlayFrameTransparency3D, 128); }},
        {"SteepTriangleColor=0 255 51",
         [](const CSettings& s) { EXPECT_FLOAT_EQ(s.SteepTriangleColor.z, 0.2f); }},
        {"SteepTriangleColor=0 999 0",
         [](const CSettings& s) { EXPECT_FLOAT_EQ(s.SteepTriangleColor.y, 1.0f); }},
        {"FlatTriangleColor=-1 0 0",
         [](const CSettings& s) { EXPECT_FLOAT_EQ(s.FlatTriangleColor.x, 0.9f); }},
        {"PlayerSize=16 16 32", [](const CSettings& s) { EXPECT_EQ(s.PlayerSize[2], 32); }},
        {"PlayerSize=16 -16 32", [](const CSettings& s) { EXPECT_EQ(s.PlayerSize[1], 32); }},
        {"PlayerSize=0 0 0", [](const CSettings& s) { EXPECT_EQ(s.PlayerSize[0], 32); }},
        {"GameBasePath=" + std::string(300, 'p'),
         [](const CSettings& s) { EXPECT_EQ(s.GameBasePath, std::string(254, 'p')); }},
        {"WorldShadersIgnore=common/nodraw",
         [](const CSettings& s) { EXPECT_EQ(s.WorldShadersIgnore, "common/nodraw"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new object for each line, since several cases expect the untouched default and would
        // otherwise see the value of an earlier case.
        CSettings fresh;
        // Plain line feeds here, unlike the CR LF used elsewhere, so both endings are covered.
        WriteFile(path, "[general]\n" + c.line + "\n");
        ASSERT_TRUE(fresh.Load(path));
        c.check(fresh);
    }
}

TEST_F(SettingsFile, CompilerAndEnginePathsRoundTrip) {
    LoadLines("GameBasePath=/q3/mymod\r\n");
    // Absent path keys load as empty strings; they reach the file once they have been given a
    // value.
    EXPECT_EQ(settings.Q3Map2Path, "");
    EXPECT_EQ(settings.EnginePath, "");
    settings.Q3Map2Path = "/opt/q3map2/q3map2";
    settings.EnginePath = "/usr/games/openarena";
    const std::string text = SaveAndRead();
    EXPECT_EQ(Value(text, "Q3Map2Path"), "/opt/q3map2/q3map2");
    CSettings back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Q3Map2Path, "/opt/q3map2/q3map2");
    EXPECT_EQ(back.EnginePath, "/usr/games/openarena");
}

// The recovery interval: written only once it differs from the default, read back within 0..86400.
TEST_F(SettingsFile, RecoverySecondsRoundTripWithinRange) {
    const struct {
        const char* line;
        int32_t seconds;
    } cases[] = {{"", 120},
                 {"RecoverySeconds=30\r\n", 30},
                 {"RecoverySeconds=0\r\n", 0},
                 {"RecoverySeconds=99999999\r\n", 86400}};
    // The first row has no such key and yields the default of 120; the last is cut down to 86400,
    // one day in seconds.
    for (const auto& c : cases) {
        LoadLines(std::string("GameBasePath=/q3/mymod\r\n") + c.line);
        EXPECT_EQ(settings.RecoverySeconds, c.seconds) << c.line;
    }
    EXPECT_EQ(Value(SaveAndRead(), "RecoverySeconds"), "86400"); // a key the file has is kept up to date
    // The file is replaced by one without the key, so loading returns to 120 and saving leaves the
    // key out. Only the change to 45 below brings it in.
    LoadLines("GameBasePath=/q3/mymod\r\n");
    EXPECT_EQ(SaveAndRead().find("RecoverySeconds"), std::string::npos);
    settings.RecoverySeconds = 45;
    EXPECT_EQ(Value(SaveAndRead(), "RecoverySeconds"), "45");
}

TEST_F(SettingsFile, SlopeWrittenTruncated) {
    LoadLines("SlopeMax=37\r\n");
    EXPECT_EQ(Value(SaveAndRead(), "SlopeMax"), "37");
    // The fraction is cut off, not rounded: 37.9 is written as 37, just as "37.9" in a file is
    // read as 37.
    settings.SlopeMax = 37.9f;
    EXPECT_EQ(Value(SaveAndRead(), "SlopeMax"), "37");
}

TEST_F(SettingsFile, GarbageAndUnreadableFiles) {
    // Binary junk loads as a file without keys: every field takes its fallback.
    std::string junk;
    // 131 is odd, so i * 131 runs through all 256 byte values every 256 steps. The junk thus
    // includes zero bytes, line breaks, brackets and equals signs.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 131) & 0xFF);
    WriteFile(path, junk);
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.Fov, 90.0f);
    EXPECT_EQ(settings.Undo, 100);

    // A folder or an oversized file is not a settings file: nothing changes.
    CSettings untouched;
    // A value that is neither default nor fallback, so any change made by a refused load would
    // show.
    untouched.Undo = 42;
    EXPECT_FALSE(untouched.Load(dir.path()));
    // One byte over the limit, and made only of line breaks, so the size is the only reason to
    // refuse it.
    WriteFile(dir / "huge.ini", std::string(CSettings::kMaxFileBytes + 1, '\n'));
    std::string error;
    EXPECT_FALSE(untouched.Load(dir / "huge.ini", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(untouched.Undo, 42);

    // Values written never break the line structure.
    settings.GameBasePath = "/a\r\n[evil]\nUndo=1";
    std::string text = SaveAndRead();
    EXPECT_EQ(text.find("[evil]\r\n"), std::string::npos);
}

TEST_F(SettingsFile, FailedWriteIsReportedAndKeepsTheOldFile) {
    std::string error;
    // A plain file stands where a folder is needed, so the folder can be neither created nor
    // opened, even by root.
    WriteFile(dir / "blocker", "x");
    error.clear();
    EXPECT_FALSE(settings.Save(dir / "blocker" / "Moraine.ini", error));
    EXPECT_FALSE(error.empty());

    if (geteuid() != 0) { // root writes into read-only folders regardless
        WriteFile(path, "[general]\r\nUndo=9\r\n");
        // Mode 0555 forbids adding or renaming entries in the folder, though not writing to an
        // existing file. The failure expected here means that Save depends on adding an entry, and
        // the old content must survive it.
        chmod(dir.path().c_str(), 0555);
        EXPECT_FALSE(settings.Save(path, error));
        // Restored so that entries in the folder can be created and removed again.
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(ReadFile(path), "[general]\r\nUndo=9\r\n");
    }
}

TEST(Settings, PathsBesideTheExecutableOrInTheConfigFolder) {
    TempDir dir;
    CSettings settings;
    settings.SetExeFolder(dir.path());
    // Backslashes become forward slashes, so paths written in the Windows manner work here too.
    EXPECT_EQ(settings.MakeExePath("templates\\templatelist.txt"), dir / "templates/templatelist.txt");
    EXPECT_EQ(settings.MakeExePath("modifiers"), dir / "modifiers");
    EXPECT_EQ(moraine::SettingsFileLocation(dir.path(), "/cfg", "/home/u"), dir / "Moraine.ini");

    // Without an argument, the folder of the running program is used, which here holds the test
    // binary itself.
    settings.SetExeFolder();
    EXPECT_TRUE(std::filesystem::exists(settings.ExeFolder / "common_tests"));

    if (geteuid() != 0) {
        chmod(dir.path().c_str(), 0555);
        // With the program folder read-only, the configuration folder is next. An empty or
        // relative one is passed over in favour of .config under the home folder.
        EXPECT_EQ(moraine::SettingsFileLocation(dir.path(), "/cfg", "/home/u"), "/cfg/moraine/Moraine.ini");
        EXPECT_EQ(moraine::SettingsFileLocation(dir.path(), "", "/home/u"),
                  "/home/u/.config/moraine/Moraine.ini");
        EXPECT_EQ(moraine::SettingsFileLocation(dir.path(), "rel", "/home/u"),
                  "/home/u/.config/moraine/Moraine.ini");
        chmod(dir.path().c_str(), 0755);
    }
    // No one can create files under /proc, not even root, so this fallback is checked outside the
    // block above. It also shows that a null configuration folder is accepted.
    EXPECT_EQ(moraine::SettingsFileLocation("/proc/no-such", nullptr, "/home/u"),
              "/home/u/.config/moraine/Moraine.ini");

    // The configuration folder is created on the first write.
    std::string error;
    // Two folder levels are missing here, cfg and moraine, and Save has to create both.
    ASSERT_TRUE(settings.Save(dir / "cfg" / "moraine" / "Moraine.ini", error)) << error;
    CSettings reread;
    EXPECT_TRUE(reread.Load(dir / "cfg" / "moraine" / "Moraine.ini"));
}
