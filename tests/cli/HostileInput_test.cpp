// End to end through moraine-cli: what a hostile or odd file, or an odd request, can no longer do.
#include "project/ProjectFile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>

using namespace moraine;

using testutil::RunCli;
namespace fs = std::filesystem;

namespace {

TEST(HostileInput, NonFiniteAndAbsurdProjectNumbersAreDamage) {
    testutil::TempDir dir;
    // Each case spoils one value of a good grid. The width of 3.4e38 is still a finite float, so a
    // test for finite numbers alone would let it through; the limit of 2147483647 units has to
    // catch it.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::function<void(CTerrainGrid&)> spoil;
        const char* detail;
    } cases[] = {
        {"nan-origin",
         [](CTerrainGrid& g) {
             g.SetOrigin({0, std::nanf(""), 0});
         },
         "the origin is not a finite"},
        {"inf-height", [&](CTerrainGrid& g) { g.HeightRef(7) = -inf; }, "a height is not a finite number"},
        {"nan-height", [](CTerrainGrid& g) { g.HeightRef(0) = std::nanf(""); }, "a height is not a finite"},
        {"huge-width", [](CTerrainGrid& g) { g.Create(12, 12, 3.4e38f, 3072); }, "exceed 2147483647 units"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new grid for every case keeps one spoiled value from carrying over and hiding the next
        // message.
        CTerrainGrid grid;
        grid.Reset();
        c.spoil(grid);
        const fs::path file = dir / (std::string(c.name) + ".mrn");
        // Saving has to succeed, because it accepts these values as they are. The refusal under
        // test is the one on loading.
        ASSERT_TRUE(moraine::SaveProject(file, grid, {}, {}).ok);
        auto r = RunCli({"info", file.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Error: this Moraine file is damaged: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
    }
}

TEST(HostileInput, DoublingBeyondTheLargestGridIsRefusedFirst) {
    testutil::TempDir dir;
    const std::string in = (dir / "tall.mrn").string(), out = (dir / "out.mrn").string();
    // 600 cells are within the limit of 1024, but doubled they make 1200. The 12 cells of the
    // other direction double to 24, so the same file serves for the refusal and for the run that
    // works.
    ASSERT_EQ(RunCli({"new", "-o", in, "--cells", "12", "600"}).status, 0);
    auto r = RunCli({"mirror", in, "-o", out, "--index", "0", "--double"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("Doubling would give 12 x 1200 cells; a terrain has at most 1024 cells per direction"),
        std::string::npos)
        << r.err;
    // The size is judged before the output is written, so a refused run leaves no file.
    EXPECT_FALSE(fs::exists(out));
    // Along the other direction it fits.
    r = RunCli({"mirror", in, "-o", out, "--index", "2", "--double"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cells 24 x 600"), std::string::npos) << r.out;
}

TEST(HostileInput, JsonStaysValidForBytesThatAreNotUtf8) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    grid.Reset();
    const fs::path file = dir / "names.mrn";
    // The bytes c3 a9 are a complete two-byte character. ff can't occur in UTF-8 at all, and the
    // last c3 announces a second byte but is followed by a dot. The single backslash comes out
    // doubled, as JSON requires.
    std::vector<moraine::CPaletteRecord> palette = {{0x0000ff, "caf\xc3\xa9\\bad\xff\xc3.tga"}};
    ASSERT_TRUE(moraine::SaveProject(file, grid, palette, {}).ok);
    auto r = RunCli({"info", file.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Well-formed UTF-8 goes through; the stray 0xff and the cut 0xc3 become escapes.
    EXPECT_NE(r.out.find("caf\xc3\xa9\\\\bad\\u00ff\\u00c3.tga"), std::string::npos) << r.out;
}

TEST(HostileInput, SmallThingsAUserTripsOn) {
    testutil::TempDir dir;
    // No modifier library: say where we looked.
    fs::create_directories(dir / "data");
    // The data folder exists but has no modifiers folder in it, and the message has to name that
    // inner path, not just the folder given.
    auto r = RunCli({"modifiers", "--data", (dir / "data").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No modifier definitions found in " + (dir / "data" / "modifiers").string()),
              std::string::npos)
        << r.err;

    // A texture named with a backslash, as info prints it and projects store it.
    ASSERT_EQ(RunCli({"demo-mod", (dir / "mod").string(), "--texture-size", "8"}).status, 0);
    const std::string project = (dir / "mod" / "maps" / "demo.mrn").string();
    r = RunCli({"info", project});
    // The name is cut out of what info prints, up to the next space or line break, and handed to
    // --texture unchanged. This tests that printed names can be copied straight into another
    // command.
    const size_t at = r.out.find("moraine_demo\\");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string name = r.out.substr(at, r.out.find_first_of(" \n", at) - at);
    r = RunCli({"palette", project, "-o", (dir / "p.mrn").string(), "--texture", "0", name, "--mod",
                (dir / "mod").string()});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
}

// Gives each test a demo mod and the text of a map exported from it. Tests write altered copies of
// that text under other names, so the exported file stays as it was.
class HostileMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunCli({"demo-mod", P("mod"), "--texture-size", "8"}).status, 0);
        auto r = RunCli({"export-map", P("mod/maps/demo.mrn"), "--mod", P("mod"), "--map",
                         P("mod/maps/demo.map"), "--template", "basic"});
        ASSERT_EQ(r.status, 0) << r.err;
        map = testutil::ReadFile(P("mod/maps/demo.map"));
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    testutil::TempDir dir;
    std::string map;
};

TEST_F(HostileMap, AlphamapPathsStayInTheWorkFolderAndOnRegularFiles) {
    const std::string key = "\"alphamap\" \"demo.pcx\"";
    const size_t at = map.find(key);
    ASSERT_NE(at, std::string::npos);
    // Opening a FIFO for reading waits until something writes to it, and nothing does here. An
    // import that opened the file before checking its type would hang instead of failing.
    ASSERT_EQ(mkfifo(P("mod/fifo.pcx").c_str(), 0644), 0);
    const struct {
        std::string value, note;
    } cases[] = {{"../../../../../../../../dev/zero", "leaves the work folder"},
                 {"fifo.pcx", "not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Starting from the original text each time keeps the position found above valid; after
        // one replacement of another length the key would no longer match.
        std::string text = map;
        text.replace(at, key.size(), "\"alphamap\" \"" + c.value + "\"");
        testutil::WriteFile(P("mod/maps/odd.map"), text);
        // The terrain still comes back; the alphamap is refused with a note, quickly.
        auto r = RunCli({"import-map", P("mod/maps/odd.map"), "--mod", P("mod"), "-o", P("odd.mrn")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    }
}

TEST_F(HostileMap, AMapWithoutATerrainIsRefused) {
    testutil::WriteFile(P("mod/maps/empty.map"), "{\n\"classname\" \"worldspawn\"\n}\n");
    // The refusal must hold with and without --world, although this map does have a worldspawn.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--world"}}) {
        std::vector<std::string> args = {"import-map", P("mod/maps/empty.map"), "--mod", P("mod"), "-o",
                                         P("x.mrn")};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("holds no terrain"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(P("x.mrn")));
    }
}

// demo-mod never replaces what a folder holds (a project the user has worked on since), says what is
// there, and writes all of its files or none.
TEST(HostileInput, DemoModNeverReplacesAProject) {
    testutil::TempDir dir;
    const fs::path mod = dir / "mod";
    ASSERT_EQ(RunCli({"demo-mod", mod.string(), "--texture-size", "8"}).status, 0);
    // Moves the origin in place, so the project differs from a newly made demo. Had it been left
    // alone, an overwrite with the same content could go unnoticed.
    ASSERT_EQ(RunCli({"origin", (mod / "maps/demo.mrn").string(), "-o", (mod / "maps/demo.mrn").string(),
                      "64", "0", "0"})
                  .status,
              0);
    const std::string worked = testutil::ReadFile(mod / "maps/demo.mrn");
    auto r = RunCli({"demo-mod", mod.string(), "--texture-size", "8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already holds scripts/README.txt, maps/demo.mrn, textures/moraine_demo/sand.tga"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testutil::ReadFile(mod / "maps/demo.mrn"), worked);

    // One file in the way: nothing else is made either.
    const fs::path other = dir / "other";
    fs::create_directories(other / "textures/moraine_demo");
    // A single foreign file stands where the demo would put its own. The semicolon in the expected
    // message shows that the list ends after this one name.
    testutil::WriteFile(other / "textures/moraine_demo/rock.jpg", "mine");
    r = RunCli({"demo-mod", other.string(), "--texture-size", "8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already holds textures/moraine_demo/rock.jpg;"), std::string::npos) << r.err;
    // The absent folders show that the check for existing files comes before any folder is made.
    EXPECT_FALSE(fs::exists(other / "maps"));
    EXPECT_FALSE(fs::exists(other / "scripts"));
    EXPECT_EQ(testutil::ReadFile(other / "textures/moraine_demo/rock.jpg"), "mine");
}

} // namespace
