/*
 * Runs the command line tool on small terrain projects built in a temporary folder and checks what
 * export-map, metashader and import-map print, write and refuse. Most tests share a fixture that
 * saves a 12 by 12 cell project with its textures and one model, then they alter the project or
 * the folders, run the tool and read back the map, shader and alphamap. Several go on to import
 * the exported map and compare the result with the source grid. Exit status 0 stands for success,
 * 1 for a refused job and 2 for a wrong command line.
 */
#include "../models/Md3TestWriter.h"
#include "common/Image.h"
#include "project/ProjectFile.h"
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

using namespace moraine;

namespace fs = std::filesystem;
using testutil::RunCli;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder and an unexported project. Files made by an earlier run within the same test do stay, and
// several tests rely on that.
class ExportMapCommand : public ::testing::Test {
protected:
    // The expected numbers in the tests derive from this project, so a change here breaks many of
    // them. Height is col * 10 + row, which gives each column its own tens: vertex (6, 6) is 66
    // and the last one, (12, 12), is 132. Palette index 0 covers columns 0 to 5 and index 1 the
    // rest, so blends between the two occur along one line only.
    void SetUp() override {
        WriteTexture(mod / "textures" / "rock" / "granite.png", 64, 32);
        WriteTexture(mod / "textures" / "grass" / "short.png", 128, 128);
        const std::vector<uint8_t> box = md3test::BoxModel({-8, -8, 0}, {8, 8, 16});
        fs::create_directories(mod / "models");
        testutil::WriteFile(mod / "models" / "box.md3", std::string(box.begin(), box.end()));

        CTerrainGrid grid;
        grid.Reset();
        for (int row = 0; row < grid.vertsY(); ++row)
            for (int col = 0; col < grid.vertsX(); ++col) {
                grid.SetHeight(col, row, static_cast<float>(col * 10 + row));
                grid.SetAlphaIndex(col, row, col < 6 ? 0 : 1);
            }
        std::vector<moraine::CPaletteRecord> palette = {{0x0000ff, "rock\\granite.png"},
                                                        {0x00ff00, "grass\\short.png"}};
        // The z of 999 is far above the terrain, whose highest vertex is 132. A model that kept it
        // would show up at once in the exported origin, since these keys do not ask for the
        // model's own height.
        std::vector<moraine::CModelRecord> models = {{"box.md3", {0, 0, 999}}};
        ASSERT_TRUE(moraine::SaveProject(project, grid, palette, models).ok);
    }
    // The ASSERT macros return from the function they stand in, so this has to return void. A
    // failure here ends this helper and marks the test as failed, but does not by itself leave the
    // caller.
    static void WriteTexture(const fs::path& file, int width, int height) {
        fs::create_directories(file.parent_path());
        moraine::Image image;
        ASSERT_TRUE(image.Create(width, height, 24));
        std::string error;
        ASSERT_TRUE(moraine::SaveImage(file, image, moraine::ImageFormat::Png, error)) << error;
    }
    // The extra arguments go last, after the required project, --mod and --map. Tests that need
    // another map path or another project build their own argument list instead of calling this.
    testutil::CliResult Export(std::vector<std::string> extra) {
        std::vector<std::string> args = {"export-map", project.string(), "--mod",
                                         mod.string(), "--map",          map.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args);
    }
    // The search moves on by one character after a hit, so overlapping matches count too: "aa" is
    // found twice in "aaa". The patterns used here cannot overlap themselves, so for them this is
    // the plain number of occurrences.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Members are initialised in the order of declaration, and the three paths are built from dir,
    // so dir must stay first. The maps folder is not created by SetUp: a test that expects a map
    // to be written usually creates it, because a missing map folder is an error of its own.
    testutil::TempDir dir;
    fs::path mod = dir / "baseq3";
    fs::path project = dir / "canyon.mrn";
    fs::path map = dir / "baseq3" / "maps" / "canyon.map";
};

TEST_F(ExportMapCommand, WritesMetashaderAlphamapAndMap) {
    fs::create_directories(map.parent_path());
    auto r = Export({});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string text = testutil::ReadFile(map);
    // One brush is written per triangle: 12 * 12 cells * 2 triangles = 288. They are numbered from
    // 0, so the last comment line is brush 287, and it ends in CR LF like the rest of a newly
    // written map.
    EXPECT_EQ(Count(text, "// brush "), 288);
    EXPECT_NE(text.find("// brush 287\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"gridsize\" \"256 256 512\"\r\n"), std::string::npos);
    // Numbers 0 and up go to the shaders of single palette entries and the blends follow. With two
    // entries the blend 0to1 therefore has number 2.
    EXPECT_NE(
        text.find("\"vertexremapshader2\" \"textures/canyon/terrain_0to1;textures/canyon/terrain.vertex\""),
        std::string::npos);
    EXPECT_NE(
        text.find("\"layers\" \"2\"\r\n\"shader\" \"canyon/terrain\"\r\n\"alphamap\" \"canyon.pcx\"\r\n"),
        std::string::npos);
    // The placed model stands on the terrain: the height under (0, 0) is 6 * 10 + 6.
    EXPECT_NE(text.find("\"origin\" \"0 0 66\"\r\n\"model\" \"models/box.md3\"\r\n\"_moraine\" "
                        "\"canyon\"\r\n\"classname\" \"misc_model\""),
              std::string::npos);

    const std::string shader = testutil::ReadFile(mod / "scripts" / "canyon.shader");
    // The options spell out the defaults of export-map for this project: template basic, the
    // folder named after canyon.mrn and the name terrain. Equal text shows both that those are the
    // defaults and that the two commands generate the same shaders.
    auto printed = RunCli({"metashader", project.string(), "--template", "basic", "--texture-folder",
                           "canyon", "--name", "terrain", "--mod", mod.string()});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, shader);
    EXPECT_NE(shader.find("textures/canyon/terrain_0to1\r\n{"), std::string::npos);
    EXPECT_NE(shader.find("map textures/grass/short.png"), std::string::npos);
    // The basic template leaves the texture projection out. The percell test further down expects
    // this same line to be present, so the pair tells the two templates apart.
    EXPECT_NE(shader.find("q3map_tcGen ivector ( 256 0 0 ) ( 0 256 0 )"), std::string::npos);

    moraine::Image alphamap;
    std::string error;
    ASSERT_TRUE(moraine::LoadImage(mod / "canyon.pcx", alphamap, error)) << error;
    // The alphamap has one pixel per grid vertex, 13 for 12 cells, and not one per cell.
    EXPECT_EQ(alphamap.Width(), 13);
    EXPECT_EQ(alphamap.Height(), 13);
    // These two opposite corners catch swapped axes. Column 12 lies in the half with index 1 and
    // column 0 in the half with index 0, whatever the row, so a transposed image would give 0 and
    // 1 here.
    EXPECT_EQ(alphamap.GetIndexFromPixel(12, 0), 1);
    EXPECT_EQ(alphamap.GetIndexFromPixel(0, 12), 0);
}

TEST_F(ExportMapCommand, EveryChoiceReachesTheMap) {
    // The options are all given in one run so that one that overrides or swallows another is
    // noticed. The value -20 after --player-start must be taken as a number although it begins
    // with a dash, and the empty value after --gridsize removes the key from the map instead of
    // writing an empty one.
    auto r = Export({"--gridsize",
                     "",
                     "--skybox",
                     "--quake3",
                     "--player-start",
                     "-20",
                     "5",
                     "--thin",
                     "--no-models",
                     "--top-shader",
                     "common/terrain2",
                     "--side-shader",
                     "common/nodraw",
                     "--enable-breath",
                     "--enable-dust",
                     "--texture-folder",
                     "tf",
                     "--name",
                     "nm",
                     "--metashader-file",
                     "other.shader",
                     "--alphamap-file",
                     "maps/other.pcx",
                     "--template",
                     "percell"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testutil::ReadFile(map);
    EXPECT_EQ(text.find("gridsize"), std::string::npos);
    EXPECT_NE(text.find("\"enableBreath\" \"1\"\r\n\"enableDust\" \"1\"\r\n\"vertexremapshader0\" "
                        "\"textures/tf/nm_0;textures/tf/nm.vertex\""),
              std::string::npos);
    // A closed box of six brushes with six planes each gives 6 * 6 = 36 uses of the sky shader.
    EXPECT_EQ(Count(text, "skies/q3dm0"), 36);
    // The terrain under (-20, 5) lies between 50 and 66; 64 above it, truncated to a multiple of 16.
    EXPECT_TRUE(std::regex_search(text, std::regex("\"origin\" \"-16 0 1[12][0-9]\"")));
    // A brush over a triangle has five planes: the top takes the top shader, and the other four,
    // three sides and the bottom, take the side shader. That makes 288 lines of the first kind and
    // 4 * 288 = 1152 of the second.
    EXPECT_EQ(Count(text, " common/terrain2 0 0 0 0.5 0.5 134217728 0 0\r\n"), 288);
    EXPECT_EQ(Count(text, " common/nodraw 0 0 0 0.5 0.5 134217728 0 0\r\n"), 4 * 288);
    EXPECT_EQ(text.find("misc_model"), std::string::npos);
    // The two file options start from different folders. The alphamap name is relative to the work
    // folder and goes into the map as given, while the metashader name is relative to the scripts
    // folder. The shader key leaves out the leading textures/.
    EXPECT_NE(text.find("\"shader\" \"tf/nm\"\r\n\"alphamap\" \"maps/other.pcx\""), std::string::npos);
    EXPECT_TRUE(fs::exists(mod / "maps" / "other.pcx"));
    const std::string shader = testutil::ReadFile(mod / "scripts" / "other.shader");
    EXPECT_NE(shader.find("q3map_tcGen ivector ( 256 0 0 ) ( 0 256 0 )"), std::string::npos);
    EXPECT_NE(shader.find("textures/tf/nm_0to1"), std::string::npos);
}

TEST_F(ExportMapCommand, RefusalsWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each entry pairs extra arguments with a part of the message they must cause. The bare
    // --insert fails because there is no map to insert into, so its message has to name that file.
    // The last player start is out of reach because the terrain spans only 1536 units to either
    // side of its centre.
    const Case cases[] = {
        {{"--template", "nosuch"}, "ERROR. Couldn't find:\n\n"},
        {{"--data", dir.path().string()}, "Select a shader template."},
        {{"--texture-folder", ""}, "Error: check Metahsader and Alphamap fields."},
        {{"--insert"}, "canyon.map"},
        {{"--insert", "--skybox"}, "cannot be used with \"Insert into an existing map\""},
        {{"--minlight", "bright"}, "_minlight must be a number"},
        {{"--ambient", "1 2"}, "_ambient must be a number"},
        {{"--skybox", "--sky-height", "8"}, "The sky height must be from 64"},
        {{"--skybox", "--player-start", "100000", "0"}, "--player-start 100000 0 is off the terrain (x "},
    };
    for (const Case& c : cases) {
        auto r = Export(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(map)) << c.message;
    }
    // An unknown option is a mistake in the command line and ends with 2, unlike the refusals
    // above, which are understood first and then end with 1.
    EXPECT_EQ(Export({"--bogus"}).status, 2);

    // The pre-check: a vertex whose index has no palette entry.
    CTerrainGrid grid;
    grid.Reset();
    // The palette is saved empty, so index 0 of the first vertex already points past its end. The
    // export stops there and reports the column and row of that vertex.
    ASSERT_TRUE(moraine::SaveProject(project, grid, {}, {}).ok);
    auto r = Export({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("Vertex at 0 0 has an invalid alphamap palette index\r\n\r\nYou must define the alphamap "
                   "palette first.\nFailed to export"),
        std::string::npos)
        << r.err;
    // All runs of this test share one folder, so this one check at the end covers the refusals in
    // the table as well as the palette failure.
    EXPECT_FALSE(fs::exists(mod / "scripts"));
}

// Two outputs that name one file, directly, through ".." or through a link, would leave only one of
// them: the export refuses before writing anything.
TEST_F(ExportMapCommand, TwoOutputsOnOneFileAreRefused) {
    // Both folders exist beforehand, so that a refusal can only come from the clash of names and
    // not from a missing folder.
    fs::create_directories(mod / "maps");
    fs::create_directories(mod / "scripts");
    testutil::WriteFile(mod / "scripts" / "linked.shader", "old script");
    // A relative link target is resolved from the folder that holds the link, here maps, which is
    // why the path climbs one level before it enters scripts.
    fs::create_symlink("../scripts/linked.shader", mod / "maps" / "linked.map");
    // The first case sends the map to the default alphamap path, canyon.pcx in the work folder.
    // The second leads the metashader from scripts back to the map through "..", and the third
    // reaches one script by its own name and by the link. Comparing the path texts alone would
    // miss the last two.
    const struct {
        fs::path map;
        std::vector<std::string> args;
    } cases[] = {
        {mod / "canyon.pcx", {}},
        {map, {"--metashader-file", "../maps/canyon.map"}},
        {mod / "maps" / "linked.map", {"--metashader-file", "linked.shader"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map.string());
        std::vector<std::string> args = {"export-map", project.string(), "--mod",
                                         mod.string(), "--map",          c.map.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("to the same file"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    }
    // The refusal must come before the first write. The linked script keeping its old text shows
    // that nothing was written through the link either.
    EXPECT_FALSE(fs::exists(map));
    EXPECT_FALSE(fs::exists(mod / "canyon.pcx"));
    EXPECT_EQ(testutil::ReadFile(mod / "scripts" / "linked.shader"), "old script");
}

// A model or texture name from game data that would close the quoted value (or the block) it is
// written into never reaches a map: the library leaves it out, placing and assigning refuse it, and
// the export checks again.
TEST_F(ExportMapCommand, NamesThatWouldAddTextToTheMapAreRefused) {
    // The model and texture bytes are valid, so only the names can be the reason for leaving them
    // out. Written unchecked, this name would end the model value, close its block and open a
    // second entity of class light.
    const std::vector<uint8_t> box = md3test::BoxModel({-8, -8, 0}, {8, 8, 16});
    const std::string evil = "models/evil\"\r\n}\r\n{\r\n\"classname\" \"light.md3";
    testutil::WritePk3(mod / "zz.pk3",
                       {{evil, std::string(box.begin(), box.end())},
                        {"textures/rock/bad\"}.png", testutil::ReadFile(mod / "textures/rock/granite.png")}});
    auto r = RunCli({"models", "--mod", mod.string()});
    EXPECT_EQ(r.out.find("evil"), std::string::npos) << r.out;
    // The count of 2 covers the model and the texture, although the command lists models only.
    EXPECT_NE(r.err.find("2 entries left out, their names hold a quote"), std::string::npos) << r.err;
    r = RunCli({"textures", "--mod", mod.string()});
    EXPECT_EQ(r.out.find("bad"), std::string::npos) << r.out;

    // The result would go to a file of its own, so its absence proves that neither command saved
    // anything. Writing over the project would not show that.
    const fs::path out = dir / "out.mrn";
    r = RunCli({"place", project.string(), "--mod", mod.string(), "-o", out.string(), "--model",
                "evil\"\r\n}\r\n{\r\n\"classname\" \"light", "--at", "0", "0", "0"});
    EXPECT_NE(r.status, 0);
    r = RunCli({"palette", project.string(), "-o", out.string(), "--texture", "0", "rock\\bad\"}.png",
                "--mod", mod.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(fs::exists(out));

    // A project naming such a texture itself cannot carry it into the map either.
    CTerrainGrid grid;
    grid.Reset();
    // SaveProject stores the name without complaint, so a project can hold one that the palette
    // command would turn down. The export has to check for itself and not rely on the commands
    // that edit projects.
    ASSERT_TRUE(moraine::SaveProject(project, grid, {{0x0000ff, "rock\\bad\"}.png"}}, {}).ok);
    // With the map folder present, a missing folder cannot be what stops this export.
    fs::create_directories(map.parent_path());
    r = Export({});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(map));
}

// Links in the work folder: a linked shader list is updated through its link, a dangling one is reported
// and left alone while the export goes on, and a linked scripts folder is written through.
TEST_F(ExportMapCommand, LinksInTheWorkFolderAreFollowed) {
    fs::create_directories(mod / "scripts");
    fs::create_directories(dir / "shared");
    testutil::WriteFile(dir / "shared" / "list.txt", "other\n");
    // Seen from the scripts folder, two levels up is the temporary folder, so the link leads to
    // shared/list.txt outside the work folder.
    fs::create_symlink("../../shared/list.txt", mod / "scripts" / "shaderlist.txt");
    fs::create_directories(map.parent_path());
    auto r = Export({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(mod / "scripts" / "shaderlist.txt"));
    // The new line takes the line ending already used in the list, here a lone LF. A list that the
    // export creates itself gets CR LF, as the end of this test shows. The entry is the script's
    // name without its extension.
    EXPECT_EQ(testutil::ReadFile(dir / "shared" / "list.txt"), "other\ncanyon\n");

    // Deleting the target leaves the link dangling. The old map goes as well, since otherwise its
    // presence after the next run would not prove that this run wrote it.
    fs::remove(dir / "shared" / "list.txt");
    fs::remove(map);
    r = Export({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("shaderlist.txt: it is a link to"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("which does not exist; the shader list was not updated"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(map));
    EXPECT_TRUE(fs::is_symlink(mod / "scripts" / "shaderlist.txt"));

    // The scripts folder kept elsewhere: the game reads it through the link, and so the export writes it.
    fs::remove_all(mod / "scripts");
    // Removing the scripts folder also removed the dangling link in it, so the next export starts
    // a new shader list, and it does so inside the linked folder.
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", mod / "scripts");
    r = Export({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(mod / "scripts"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "canyon.shader"));
    EXPECT_EQ(testutil::ReadFile(dir / "elsewhere" / "shaderlist.txt"), "canyon\r\n");
}

TEST_F(ExportMapCommand, AnOutputThatCannotBeWrittenLeavesEveryFileAsItWas) {
    // Each case spoils one target after a first export has written them all.
    struct Case {
        const char* name;
        // Called from the loop and not while the table is built, because the obstacle must appear
        // only after the first export has succeeded. The cases that need no preparation have an
        // empty function.
        std::function<void()> spoil;
        fs::path map;
        std::vector<std::string> args;
        std::string message;
    };
    const fs::path alphamap = mod / "canyon.pcx";
    const fs::path script = mod / "scripts" / "canyon.shader";
    // The first three cases spoil the map path and the last one the alphamap. The /proc folder
    // exists on Linux but does not let files be created in it, not even by root, so that case
    // fails on the system's own answer and works whatever account runs the tests.
    const Case cases[] = {
        {"a folder where the map goes",
         [&] { fs::create_directories(dir / "taken.map"); },
         dir / "taken.map",
         {},
         (dir / "taken.map").string() + ": it is a folder"},
        {"a missing map folder",
         [] {},
         dir / "gone" / "x.map",
         {},
         "the folder " + (dir / "gone").string() + " does not exist"},
        {"a folder the system will not write into",
         [] {},
         "/proc/canyon.map",
         {},
         "Cannot write /proc/canyon.map: "},
        {"a folder where the alphamap goes",
         [&] { fs::create_directories(dir / "baseq3" / "pic.pcx"); },
         map,
         {"--alphamap-file", "pic.pcx"},
         "pic.pcx: it is a folder"},
    };
    fs::create_directories(map.parent_path());
    ASSERT_EQ(Export({}).status, 0);
    const std::string oldMap = testutil::ReadFile(map), oldAlphamap = testutil::ReadFile(alphamap);
    // The script gets text that the export would never write, and the shader list loses its canyon
    // entry just below. An export that touched either one before it failed would therefore leave a
    // visible change.
    testutil::WriteFile(script, "// the user's own edit\n");
    const fs::path list = mod / "scripts" / "shaderlist.txt";
    testutil::WriteFile(list, "base\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // Tweaked so that an export that went through would change every file.
        std::vector<std::string> args = {
            "export-map",        project.string(),   "--mod", mod.string(), "--map",
            c.map.string(),      "--texture-folder", "other", "--name",     "n2",
            "--metashader-file", "canyon.shader"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
        EXPECT_EQ(testutil::ReadFile(map), oldMap);
        EXPECT_EQ(testutil::ReadFile(alphamap), oldAlphamap);
        EXPECT_EQ(testutil::ReadFile(script), "// the user's own edit\n");
        EXPECT_EQ(testutil::ReadFile(list), "base\r\n");
        // The two entries are canyon.shader and shaderlist.txt. A temporary file left behind by a
        // broken-off write would make it three.
        EXPECT_EQ(std::distance(fs::directory_iterator(mod / "scripts"), fs::directory_iterator()), 2);
    }
}

TEST_F(ExportMapCommand, InsertAppendsAndPatchesTheWorldspawn) {
    fs::create_directories(map.parent_path());
    // The user's map has LF line endings on purpose, while the export writes CR LF in text of its
    // own. The checks below use that difference to tell patched lines from appended ones.
    const std::string user = "{\n\"classname\" \"worldspawn\"\n\"message\" \"mine\"\n}\n";
    testutil::WriteFile(map, user);
    auto r = Export({"--insert", "--no-metashader", "--no-alphamap"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = testutil::ReadFile(map);
    // Nothing is put in front of the user's text. The keys added to the worldspawn take the LF
    // endings of the file, and the appended entities start right after its last line with CR LF
    // and the next free entity number, 1.
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_NE(
        text.find("\"vertexremapshader0\" \"textures/canyon/terrain_0;textures/canyon/terrain.vertex\"\n"),
        std::string::npos);
    EXPECT_NE(text.find("\"message\" \"mine\"\n}\n// entity 1\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Generated by Moraine"), std::string::npos);
    EXPECT_EQ(Count(text, "// brush "), 288);
    EXPECT_FALSE(fs::exists(mod / "scripts"));

    // Inserting again replaces the terrain and its model, marked with the project's name.
    EXPECT_NE(text.find("\"_moraine\" \"canyon\"\r\n\"classname\" \"misc_model\""), std::string::npos);
    // The map now holds the terrain and model of the first run. Both are found again and replaced,
    // so the second run must give exactly the same bytes. Appending without removing would double
    // the terrain and the model, which the two counts below would show.
    r = Export({"--insert", "--no-metashader", "--no-alphamap"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::ReadFile(map), text);
    EXPECT_EQ(Count(text, "\"terrain\" \"1\""), 1);
    EXPECT_EQ(Count(text, "misc_model"), 1);

    // A map whose world is not named "worldspawn" is refused and left as it was.
    for (const std::string& old : {std::string(), std::string("{\n\"classname\" \"WorldSpawn\"\n}\n")}) {
        // One of the two files is empty and the other spells the class name with capitals. The
        // second shows that the class name is compared with regard to case.
        testutil::WriteFile(map, old);
        r = Export({"--insert", "--no-metashader", "--no-alphamap"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("it has no worldspawn entity"), std::string::npos) << r.err;
        EXPECT_EQ(testutil::ReadFile(map), old);
    }
}

// The highest point of the sky box: the largest z of the planes drawn with the sky shader.
static int SkyTop(const std::string& text, const std::string& sky) {
    // This low start value is what the caller gets when no line uses the sky shader, so a missing
    // sky box fails the comparison of heights.
    int top = -1 << 30;
    // A plane line starts with three points of whole numbers in parentheses, and the third group
    // of each match is z. In "( 0 0 512 ) ( 64 0 512 ) ( 0 64 512 )" all three matches give 512.
    const std::regex plane("\\( (-?\\d+) (-?\\d+) (-?\\d+) \\)");
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        // The closing parenthesis and the spaces around the name pin it to the place of the shader
        // in a plane line. A key in an entity that mentions the sky, or a longer shader name that
        // begins the same way, does not count.
        if (line.find(") " + sky + " ") == std::string::npos) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), plane), none; it != none; ++it)
            top = std::max(top, std::stoi((*it)[3]));
    }
    return top;
}

TEST_F(ExportMapCommand, SkyHeightAndWorldLightReachTheMap) {
    fs::create_directories(dir / "baseq3" / "scripts");
    // The two skies differ in the q3map_sun directive alone, so the warning in the second run can
    // only come from its absence.
    testutil::WriteFile(dir / "baseq3" / "scripts" / "sky.shader",
                        "textures/skies/sunny { q3map_sun 1 1 1 100 45 60 skyparms - 512 - }\n"
                        "textures/skies/dull { skyparms - 512 - }\n");
    auto r = Export({"--skybox", "--sky", "skies/sunny", "--player-start", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    std::string text = testutil::ReadFile(map);
    const int low = SkyTop(text, "skies/sunny");
    // Without the options the light keys are left out entirely, not written with a default value.
    EXPECT_EQ(text.find("_minlight"), std::string::npos);

    r = Export({"--skybox", "--sky", "skies/dull", "--sky-height", "1024", "--minlight", "5", "--ambient",
                "2.5", "--player-start", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: The sky skies/dull has no q3map_sun: the map will be lit by the sky only"),
              std::string::npos)
        << r.err;
    text = testutil::ReadFile(map);
    // The second run asks for a sky height of 1024 and must end 512 above the first. A run without
    // --sky-height thus behaves as one that asks for 1024 - 512 = 512.
    EXPECT_EQ(SkyTop(text, "skies/dull"), low + 512);
    EXPECT_NE(text.find("\"_minlight\" \"5\"\r\n\"_ambient\" \"2.5\"\r\n"), std::string::npos);
}

// What the export writes, the import reads back: grid, heights (floored), diagonals, excluded triangles,
// origin, and the palette with its textures through the alphamap and the metashader.
TEST_F(ExportMapCommand, ImportGivesTheTerrainBack) {
    CTerrainGrid source;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(project, source, palette, models).ok);
    source.SetOrigin({5000, -7000, 320});
    // This is the one height with a fraction. The map keeps whole numbers, so 77.9 must come back
    // as 77: rounding to the nearest would give 78.
    source.HeightRef(20) = 77.9f;
    for (int cell : {3, 40, 77}) {
        // The diagonal is 0 or 1, so subtracting it from 1 flips it to the other value. With only
        // a few flipped cells, an import that assumes one direction throughout would fail.
        source.GetFace(cell).diagonal = 1 - source.GetFace(cell).diagonal;
    }
    // Two single triangles are left out and their neighbours stay, so every vertex still belongs
    // to a written brush. That is why all heights can be compared below, unlike in the test with a
    // whole excluded border.
    source.GetTriangle(9)->excluded = 1;
    source.GetTriangle(100)->excluded = 1;
    ASSERT_TRUE(moraine::SaveProject(project, source, palette, models).ok);
    fs::create_directories(map.parent_path());
    auto r = Export({"--no-models"});
    ASSERT_EQ(r.status, 0) << r.err;

    const fs::path back = dir / "back.mrn";
    r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string(), "--terrain", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid grid;
    std::vector<moraine::CPaletteRecord> backPalette;
    ASSERT_TRUE(moraine::LoadProject(back, grid, backPalette, models).ok);
    ASSERT_EQ(grid.cellsX(), 12);
    ASSERT_EQ(grid.cellsY(), 12);
    EXPECT_EQ(grid.widthX(), 3072);
    EXPECT_EQ(grid.widthY(), 3072);
    EXPECT_EQ(grid.GetOrigin().x, 5000);
    EXPECT_EQ(grid.GetOrigin().y, -7000);
    // The importer picks its own base height, so the absolute heights, origin plus vertex, are
    // what must agree. Comparing the stored heights alone would depend on how the two parts were
    // split.
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_EQ(grid.GetHeight(i) + grid.GetOrigin().z, std::floor(source.GetHeight(i)) + 320) << i;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        EXPECT_EQ(grid.GetFace(cell).diagonal, source.GetFace(cell).diagonal) << cell;
    for (int t = 0; t < grid.triangleCount(); ++t)
        EXPECT_EQ(grid.GetTriangle(t)->excluded, source.GetTriangle(t)->excluded) << t;
    EXPECT_EQ(backPalette, palette);
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_EQ(grid.GetAlphaIndex(i), source.GetAlphaIndex(i));
}

// A terrain whose west column and last row are excluded is written with its full bounds as "min" and
// "max" (q3map2 stretches the alphamap over them) and comes back whole: same cells, widths, origin,
// heights where a brush was, exclusions and blend.
TEST_F(ExportMapCommand, AnExcludedBorderKeepsItsBoundsAndComesBackWhole) {
    CTerrainGrid source;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(project, source, palette, models).ok);
    source.SetOrigin({5000, -7000, 320});
    ASSERT_TRUE(moraine::SaveProject(project, source, palette, models).ok);
    // The rectangle is given as first column, first row, last column and last row, all inclusive.
    // This one is column 0 over rows 0 to 11, which is 12 cells or 24 triangles.
    auto r = RunCli({"exclude", project.string(), "-o", project.string(), "--rect", "0", "0", "0", "11"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"exclude", project.string(), "-o", project.string(), "--rect", "0", "11", "11", "11"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The second rectangle, row 11, also covers 24 triangles, and the first number counts all of
    // them. Two were already excluded in the corner cell that both rectangles share, so the total
    // is 24 + 24 - 2 = 46.
    EXPECT_EQ(r.out, "excluded 24 triangles (46 excluded in all)\n");
    ASSERT_TRUE(moraine::LoadProject(project, source, palette, models).ok);
    fs::create_directories(map.parent_path());
    // The expected bounds are the origin plus or minus half the width of 3072: 5000 - 1536 = 3464
    // and -7000 - 1536 = -8536, then 6536 and -5464. The lower z is 320 - 64 = 256. The upper one
    // is 320 + 132 = 452, where 132 is the height of vertex (12, 12), although that corner lies
    // only in an excluded cell.
    r = Export({"--no-models"});
    ASSERT_EQ(r.status, 0) << r.err;
    // x and y: the grid's corners; z: the brushes' bottom (64 below the origin) to the highest top.
    EXPECT_NE(testutil::ReadFile(map).find("\"alphamap\" \"canyon.pcx\"\r\n\"min\" \"3464 -8536 256\"\r\n"
                                           "\"max\" \"6536 -5464 452\"\r\n"),
              std::string::npos);

    const fs::path back = dir / "back.mrn";
    r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    CTerrainGrid grid;
    std::vector<moraine::CPaletteRecord> backPalette;
    ASSERT_TRUE(moraine::LoadProject(back, grid, backPalette, models).ok);
    ASSERT_EQ(grid.cellsX(), 12);
    ASSERT_EQ(grid.cellsY(), 12);
    EXPECT_EQ(grid.widthX(), 3072);
    EXPECT_EQ(grid.widthY(), 3072);
    EXPECT_EQ(grid.GetOrigin().x, 5000);
    EXPECT_EQ(grid.GetOrigin().y, -7000);
    // The lowest vertex still written is column 1, row 0, with height 10, so its top is at 330.
    // Rounded down to a multiple of 64 that gives 320, which happens to be the original base, and
    // so the heights can be compared directly further down.
    EXPECT_EQ(grid.GetOrigin().z, 320);
    // Marks the vertices used by at least one triangle that was not excluded. Vertices are shared
    // between triangles, so a vertex on the edge of the excluded area still has its height in the
    // map.
    std::vector<bool> written(static_cast<size_t>(grid.vertexCount()));
    for (int t = 0; t < grid.triangleCount(); ++t) {
        ASSERT_EQ(grid.GetTriangle(t)->excluded, source.GetTriangle(t)->excluded) << t;
        if (!source.GetTriangle(t)->excluded)
            for (int k = 0; k < 3; ++k)
                written[static_cast<size_t>(source.TriangleVertex(t, k))] = true;
    }
    // The map holds no height for a vertex of excluded triangles only: it comes back at the base.
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_EQ(grid.GetHeight(i), written[size_t(i)] ? std::floor(source.GetHeight(i)) : 0) << i;
    EXPECT_EQ(backPalette, palette);
    for (int i = 0; i < grid.vertexCount(); ++i)
        ASSERT_EQ(grid.GetAlphaIndex(i), source.GetAlphaIndex(i)) << i;

    // Without an excluded border the keys are not written.
    r = RunCli(
        {"exclude", project.string(), "-o", project.string(), "--rect", "0", "0", "11", "11", "--clear"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The --clear run before this has taken back all exclusions. The grid's bounds then follow
    // from the brushes themselves, and the export must overwrite the old map without the two keys.
    ASSERT_EQ(Export({"--no-models"}).status, 0);
    EXPECT_EQ(testutil::ReadFile(map).find("\"min\""), std::string::npos);
}

TEST_F(ExportMapCommand, MetashaderWritesItsFile) {
    const fs::path out = dir / "m.shader";
    auto r = RunCli({"metashader", project.string(), "--template", "percell", "--texture-folder", "a",
                     "--name", "b", "--mod", mod.string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testutil::ReadFile(out);
    EXPECT_EQ(Count(text, "\r\n{\r\n"), 4); // _0, _1, _0to1 and .vertex
    // Leaving out required options is a command line error and ends with 2. The next run is
    // complete apart from the work folder, which is reported as a refusal with 1 and a message.
    EXPECT_EQ(RunCli({"metashader", project.string(), "--template", "percell"}).status, 2);
    r = RunCli(
        {"metashader", project.string(), "--template", "basic", "--texture-folder", "a", "--name", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("You haven't still located your Quake3 work mod folder."), std::string::npos);
}

TEST_F(ExportMapCommand, NoOutputReplacesAProject) {
    fs::create_directories(mod / "scripts");
    fs::create_directories(mod / "maps");
    // The script and alphamap options are resolved from different folders, so each needs a project
    // file within its reach: p.mrn in scripts for the first and maps/p.mrn for the second.
    for (const fs::path& copy : {mod / "scripts" / "p.mrn", mod / "maps" / "p.mrn"})
        fs::copy_file(project, copy);
    const auto before = testutil::ReadBytes(project);
    // Four ways to aim an output at a project: as the map, the metashader file, the alphamap and
    // the -o of the metashader command. The middle two have a valid map path, so a missing map
    // afterwards shows that all targets are checked before the first is written.
    const std::vector<std::vector<std::string>> cases = {
        {"export-map", project.string(), "--mod", mod.string(), "--map", project.string()},
        {"export-map", project.string(), "--mod", mod.string(), "--map", map.string(), "--metashader-file",
         "p.mrn"},
        {"export-map", project.string(), "--mod", mod.string(), "--map", map.string(), "--alphamap-file",
         "maps/p.mrn"},
        {"metashader", project.string(), "--template", "basic", "--texture-folder", "canyon", "--name",
         "terrain", "--mod", mod.string(), "-o", project.string()},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("it is a Moraine project"), std::string::npos) << r.err;
        // Refused before anything was written.
        EXPECT_FALSE(fs::exists(map));
        EXPECT_FALSE(fs::exists(mod / "scripts" / "canyon.shader"));
    }
    EXPECT_EQ(testutil::ReadBytes(project), before);
    EXPECT_EQ(testutil::ReadBytes(mod / "scripts" / "p.mrn"), before);
    EXPECT_EQ(testutil::ReadBytes(mod / "maps" / "p.mrn"), before);
}

TEST_F(ExportMapCommand, ShaderNamesAreShaderSafe) {
    // The default folder and files come from the project's name, made safe.
    const fs::path odd = dir / "My Proj \xc3\xa9.mrn";
    // Characters outside the allowed set turn into underscores, one per character and not per
    // byte. In this name the two spaces and the accented letter, which takes two bytes in UTF-8,
    // become three underscores, which gives My_Proj__.
    fs::copy_file(project, odd);
    fs::create_directories(map.parent_path());
    auto r = RunCli({"export-map", odd.string(), "--mod", mod.string(), "--map", map.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shader = testutil::ReadFile(mod / "scripts" / "My_Proj__.shader");
    EXPECT_NE(shader.find("textures/My_Proj__/terrain_0to1\r\n{"), std::string::npos);
    EXPECT_NE(
        testutil::ReadFile(map).find("\"shader\" \"My_Proj__/terrain\"\r\n\"alphamap\" \"My_Proj__.pcx\""),
        std::string::npos);
    EXPECT_TRUE(fs::exists(mod / "My_Proj__.pcx"));

    // A name given with other characters is refused, by both commands, before anything is written.
    fs::remove(map);
    // A name derived from the project is converted quietly, but one typed by the user is turned
    // down, so that it never changes unnoticed. The second entry writes no metashader and is still
    // refused, because the map refers to the same shader names. The last two show that a slash and
    // a dot are not allowed either.
    const std::vector<std::vector<std::string>> refused = {
        {"export-map", project.string(), "--mod", mod.string(), "--map", map.string(), "--name",
         "my terrain"},
        {"export-map", project.string(), "--mod", mod.string(), "--map", map.string(), "--no-metashader",
         "--texture-folder", "caf\xc3\xa9"},
        {"metashader", project.string(), "--template", "basic", "--texture-folder", "a/b", "--name", "t",
         "--mod", mod.string()},
        {"metashader", project.string(), "--template", "basic", "--texture-folder", "c", "--name", "t.x",
         "--mod", mod.string()},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args.back());
        r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot be used in shader names: use letters, digits, _ and - only"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(fs::exists(map));
    }
}

TEST_F(ExportMapCommand, PathsAreWrittenAsTheDiskSpellsThem) {
    // The project names them in lower case, as it always has; the files on disk are mixed case.
    WriteTexture(mod / "textures" / "MyTex" / "Grass.PNG", 64, 64);
    // The model's folder, file name and extension are all in mixed case, so an export that
    // restores the spelling of only one part would fail. This needs a file system that tells case
    // apart.
    const std::vector<uint8_t> box = md3test::BoxModel({-8, -8, 0}, {8, 8, 16});
    fs::create_directories(mod / "models" / "Trees");
    testutil::WriteFile(mod / "models" / "Trees" / "Oak.MD3", std::string(box.begin(), box.end()));
    moraine::CProjectData data;
    ASSERT_TRUE(data.Load(project));
    // Entry 1 covers columns 6 and up, so the shader has to use the new texture. The project
    // stores the name in lower case with a backslash, and the shader must have the disk's spelling
    // with forward slashes.
    data.palette[1].textureName = "mytex\\grass.png";
    data.models = {{"trees\\oak.md3", {0, 0, 0}}};
    ASSERT_TRUE(data.Save(project));

    fs::create_directories(map.parent_path());
    auto r = Export({});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shader = testutil::ReadFile(mod / "scripts" / "canyon.shader");
    EXPECT_NE(shader.find("map textures/MyTex/Grass.PNG"), std::string::npos) << shader;
    EXPECT_EQ(shader.find("mytex"), std::string::npos);
    EXPECT_NE(testutil::ReadFile(map).find("\"model\" \"models/Trees/Oak.MD3\""), std::string::npos);
}

TEST_F(ExportMapCommand, ATerrainBelowZeroComesBackWithItsRelief) {
    CTerrainGrid source;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(project, source, palette, models).ok);
    source.SetOrigin({0, 0, -300});
    ASSERT_TRUE(moraine::SaveProject(project, source, palette, models).ok);
    fs::create_directories(map.parent_path());
    ASSERT_EQ(Export({"--no-models"}).status, 0);
    const fs::path back = dir / "back.mrn";
    auto r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid grid;
    ASSERT_TRUE(moraine::LoadProject(back, grid, palette, models).ok);
    EXPECT_EQ(grid.GetOrigin().z, -320); // the lowest top (-300) rounded down to a multiple of 64
    for (int i = 0; i < grid.vertexCount(); ++i) {
        ASSERT_GE(grid.GetHeight(i), 0.0f) << i;
        // The absolute heights agree although the base moved from -300 to -320, so each stored
        // height grows by 20: vertex 0 goes from 0 to 20. A base rounded toward zero, -256, would
        // have left negative heights for the low vertices.
        ASSERT_EQ(grid.GetHeight(i) - 320, source.GetHeight(i) - 300) << i;
    }
}

TEST_F(ExportMapCommand, GeometryTheMapCannotHoldIsRefused) {
    CTerrainGrid source;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(project, source, palette, models).ok);
    // Each case changes a fresh copy of the grid and names the part of the message with the
    // offending coordinate. The first three pass the limit on one axis each, and the last has
    // cells that are too narrow.
    const struct {
        std::function<void(CTerrainGrid&)> change;
        std::string message;
    } cases[] = {
        {[](CTerrainGrid& g) {
             // The east edge is half the width from the origin: 64001 + 1536 = 65537, one unit
             // past the limit of 65536. Testing the origin alone would let this through.
             g.SetOrigin({64001, 0, 0});
         },
         "The terrain reaches X = 65537, beyond the 65536 units"},
        {[](CTerrainGrid& g) {
             // Here the south edge counts, -70000 - 1536 = -71536, so the limit holds on the
             // negative side as well.
             g.SetOrigin({0, -70000, 0});
         },
         "The terrain reaches Y = -71536, beyond"},
        {[](CTerrainGrid& g) {
             // The height of the terrain is part of the sum: 65500 is within the limit, but the
             // highest vertex brings it to 65500 + 132 = 65632.
             g.SetOrigin({0, 0, 65500});
         },
         "The terrain reaches Z = 65632, beyond"},
        {[](CTerrainGrid& g) { g.Create(12, 12, 4, 3072); },
         "Vertices 0 and 1 along X both fall on X = -2 in the map: cells must be at least one map unit wide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CTerrainGrid grid;
        // The source is copied again for every case, so an origin moved by one case does not carry
        // over into the next.
        grid.CopyFrom(source);
        c.change(grid);
        ASSERT_TRUE(moraine::SaveProject(project, grid, palette, models).ok);
        auto r = Export({});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Failed to export"), std::string::npos);
        EXPECT_FALSE(fs::exists(map));
    }
}

TEST_F(ExportMapCommand, PlacedModelsComeBackWithTheTerrain) {
    CTerrainGrid source;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(project, source, palette, models).ok);
    // With a base of 128 and an origin off the centre, a model position that is not converted
    // between map coordinates and terrain coordinates on either way would come back wrong.
    source.SetOrigin({1000, -2000, 128});
    ASSERT_TRUE(moraine::SaveProject(project, source, palette, models).ok);
    fs::create_directories(map.parent_path());
    ASSERT_EQ(Export({}).status, 0);

    const fs::path back = dir / "back.mrn";
    auto r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string(), "--models"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("models: 1 placed"), std::string::npos) << r.out;
    CTerrainGrid grid;
    ASSERT_TRUE(moraine::LoadProject(back, grid, palette, models).ok);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].name, "box.md3");
    // Relative to the rebuilt terrain, standing on it as exported: the ground under (0, 0) is 66.
    EXPECT_EQ(models[0].position.x, 0);
    EXPECT_EQ(models[0].position.y, 0);
    EXPECT_EQ(models[0].position.z + grid.GetOrigin().z, 66 + 128);

    // Without --models, or without the model file, nothing is placed; the missing file is named.
    r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // LoadProject replaces what the vector held, so the model loaded earlier cannot be mistaken
    // for one from this import.
    ASSERT_TRUE(moraine::LoadProject(back, grid, palette, models).ok);
    EXPECT_TRUE(models.empty());
    // Only the model file disappears, while the map still names it. The import reports the name
    // and still succeeds, because the terrain can be rebuilt without the model.
    fs::remove(mod / "models" / "box.md3");
    r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string(), "--models"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The model models/box.md3 is not in the model library"), std::string::npos) << r.err;
    ASSERT_TRUE(moraine::LoadProject(back, grid, palette, models).ok);
    EXPECT_TRUE(models.empty());
}

TEST_F(ExportMapCommand, ModelAngleScaleAndOwnHeightReachTheMapAndComeBack) {
    // The project is both input and output, so each call adds one model to those already there and
    // the order of the calls is the order of the records. The assertion inside leaves only the
    // lambda.
    auto place = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"place", project.string(), "--mod",   mod.string(),
                                         "-o",    project.string(), "--model", "box"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    // Position (512, 512) is two cells of 256 from the centre, so it falls on vertex (8, 8) with
    // height 88. The z of 0 given here is replaced by that ground height in the map.
    place({"--at", "512", "512", "0", "--angle", "90", "--scale", "1.5"});
    // The ground at (-512, -512) is vertex (4, 4) with height 44. With --keep-z the model stays at
    // 700 instead, which the map and the later import must both respect.
    place({"--at", "-512", "-512", "700", "--keep-z"});
    fs::create_directories(map.parent_path());
    ASSERT_EQ(Export({}).status, 0);

    // Keys only where a model has them; the kept height stays, the others stand on the ground.
    const std::string text = testutil::ReadFile(map);
    EXPECT_NE(text.find("\"origin\" \"0 0 66\"\r\n\"model\" \"models/box.md3\"\r\n\"_moraine\" "
                        "\"canyon\"\r\n\"classname\""),
              std::string::npos);
    EXPECT_NE(
        text.find("\"origin\" \"512 512 88\"\r\n\"model\" \"models/box.md3\"\r\n\"angle\" \"90\"\r\n"
                  "\"modelscale\" \"1.5\"\r\n\"_moraine\" \"canyon\"\r\n\"classname\" \"misc_model\"\r\n"),
        std::string::npos)
        << text.substr(text.find("misc_model") - 200);
    EXPECT_NE(text.find("\"origin\" \"-512 -512 700\"\r\n\"model\" \"models/box.md3\"\r\n\"_moraine\" "
                        "\"canyon\"\r\n\"classname\""),
              std::string::npos);
    EXPECT_EQ(Count(text, "\"angle\""), 1);
    EXPECT_EQ(Count(text, "\"modelscale\""), 1);

    const fs::path back = dir / "back.mrn";
    auto r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string(), "--models"});
    ASSERT_EQ(r.status, 0) << r.err;
    CTerrainGrid grid;
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(back, grid, palette, models).ok);
    // The records come back in the order of placement, with the model from SetUp first. The first
    // has default keys, the second its angle and scale, and the third the flag for its own height,
    // which the import recognises because 700 does not match the ground.
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].keys, CModelKeys());
    EXPECT_EQ(models[1].keys, (CModelKeys{90, 1.5f, false}));
    EXPECT_EQ(models[2].keys, (CModelKeys{0, 1, true}));
    EXPECT_EQ(models[2].position.z + grid.GetOrigin().z, 700);
}

TEST_F(ExportMapCommand, TwoTerrainsKeepTheirShaderFiles) {
    fs::create_directories(map.parent_path());
    ASSERT_EQ(Export({}).status, 0);
    // Another name gets a file of its own by default: the first terrain's shaders stay.
    auto r = Export({"--name", "cliffs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(testutil::ReadFile(mod / "scripts" / "canyon.shader").find("textures/canyon/terrain_0to1"),
              std::string::npos);
    EXPECT_NE(
        testutil::ReadFile(mod / "scripts" / "canyon_cliffs.shader").find("textures/canyon/cliffs_0to1"),
        std::string::npos);
    EXPECT_EQ(r.err.find("shader(s) of another terrain"), std::string::npos) << r.err;
    // Named on purpose, the shared file is replaced and the export says whose shaders went.
    r = Export({"--name", "cliffs", "--metashader-file", "canyon.shader"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("canyon.shader held "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" shader(s) of another terrain (textures/canyon/terrain"), std::string::npos)
        << r.err;
    // Exporting the same terrain again replaces only its own shaders: nothing to say.
    r = Export({"--name", "cliffs", "--metashader-file", "canyon.shader"});
    // The file now holds only shaders of cliffs. The warning thus depends on whose shaders are
    // replaced and not on the file being there already.
    EXPECT_EQ(r.err.find("another terrain"), std::string::npos) << r.err;
}

// A palette entry whose texture lives only in an archive of the base game resolves when the project
// opens, exports, and comes back from the exported map through the same lookup.
TEST(ExportMapArchives, PaletteTextureFromABaseGameArchive) {
    testutil::TempDir dir;
    // The work folder is a separate mod next to baseq3 here, while the fixture uses baseq3 itself.
    // Only this arrangement shows that the lookup goes on from the work folder to the base game.
    const fs::path mod = dir / "mymod";
    fs::create_directories(mod / "maps");
    moraine::Image image;
    ASSERT_TRUE(image.Create(32, 16, 24));
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(moraine::EncodeImage(image, moraine::ImageFormat::Png, png, error)) << error;
    testutil::WritePk3(dir / "baseq3" / "pak4-textures.pk3",
                       {{"textures/OQuartz/Grass.PNG", std::string(png.begin(), png.end())}});

    CTerrainGrid grid;
    grid.Reset();
    std::vector<moraine::CPaletteRecord> palette = {{0x00ff00, ""}};
    const fs::path project = dir / "field.mrn";
    ASSERT_TRUE(moraine::SaveProject(project, grid, palette, {}).ok);
    // The texture is only in the archive: palette --texture finds it there, named as projects store it.
    auto r = RunCli({"palette", project.string(), "-o", project.string(), "--texture", "0",
                     "oquartz\\grass.png", "--mod", mod.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Keeps the local copy in step with what the command has just stored in the project, because
    // the imported palette is compared with it at the end.
    palette[0].textureName = "oquartz\\grass.png";
    const fs::path map = mod / "maps" / "field.map";
    r = RunCli({"export-map", project.string(), "--mod", mod.string(), "--map", map.string(), "--no-models"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shader = testutil::ReadFile(mod / "scripts" / "field.shader");
    // Spelled as the archive spells it, as loose files are spelled as the disk does.
    EXPECT_NE(shader.find("map textures/OQuartz/Grass.PNG"), std::string::npos) << shader;

    const fs::path back = dir / "back.mrn";
    r = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string(), "--terrain", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<moraine::CPaletteRecord> backPalette;
    std::vector<moraine::CModelRecord> models;
    ASSERT_TRUE(moraine::LoadProject(back, grid, backPalette, models).ok);
    // The map's shader spells the texture as the archive does, so the import must turn it back
    // into the project's form, lower case with a backslash, for the two palettes to be equal.
    EXPECT_EQ(backPalette, palette);
}

} // namespace

// Without sky box or player start the CLI still exports but warns; with them the sky is the Quake III
// one when the base folder beside the work folder holds it.
TEST_F(ExportMapCommand, WarnsWhatKeepsTheMapFromPlayingAndFindsTheSky) {
    fs::create_directories(map.parent_path());
    auto bare = Export({});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.err.find("warning: No sky box"), std::string::npos) << bare.err;
    EXPECT_NE(bare.err.find("warning: No info_player_start"), std::string::npos) << bare.err;

    auto dark = Export({"--skybox", "--player-start", "0", "0"});
    ASSERT_EQ(dark.status, 0) << dark.err;
    EXPECT_NE(dark.err.find("the map will be dark"), std::string::npos) << dark.err;
    // The sky's shader is not in any script yet, so the box is closed with common/caulk and the
    // run warns that the map will be dark.
    EXPECT_NE(testutil::ReadFile(map).find(") common/caulk 0 0 0 0.500000"), std::string::npos);

    fs::create_directories(dir / "baseq3" / "scripts");
    // The name alone decides: the shader's block is empty, and the export still uses this sky and
    // gives no warning.
    testutil::WriteFile(dir / "baseq3" / "scripts" / "sky.shader", "textures/skies/q3dm0\n{\n}\n");
    auto lit = Export({"--skybox", "--player-start", "0", "0"});
    ASSERT_EQ(lit.status, 0) << lit.err;
    EXPECT_EQ(lit.err.find("warning"), std::string::npos) << lit.err;
    EXPECT_NE(testutil::ReadFile(map).find(") skies/q3dm0 0 0 0 0.500000"), std::string::npos);
}

// A grid 640 vertices wide: q3map2 refuses such a PCX, so the alphamap is a grey TGA named so in the map,
// with a note, and the import reads it back with q3map2's rule.
TEST_F(ExportMapCommand, WideTerrainsGetATgaAlphamapThatImportsBack) {
    CTerrainGrid grid;
    // 639 cells of 64 units give 640 vertices per row and a width of 40896. Half of that is 20448,
    // well inside the limit for map coordinates, so only the width of the alphamap is out of the
    // ordinary.
    grid.Create(639, 3, 639 * 64.0f, 3 * 64.0f);
    for (int row = 0; row < grid.vertsY(); ++row)
        for (int col = 0; col < grid.vertsX(); ++col)
            grid.SetAlphaIndex(col, row, col < 320 ? 0 : 1);
    std::vector<moraine::CPaletteRecord> palette = {{0x0000ff, "rock\\granite.png"},
                                                    {0x00ff00, "grass\\short.png"}};
    ASSERT_TRUE(moraine::SaveProject(project, grid, palette, {}).ok);
    fs::create_directories(map.parent_path());
    // The user asks for a PCX by name. The export keeps the base name, changes the extension,
    // writes that name into the map and leaves no file under the requested one.
    auto r = Export({"--alphamap-file", "wide.pcx", "--skybox", "--player-start", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("so the alphamap is written as a TGA (wide.tga)"), std::string::npos) << r.err;
    EXPECT_NE(testutil::ReadFile(map).find("\"alphamap\" \"wide.tga\""), std::string::npos);
    EXPECT_FALSE(fs::exists(mod / "wide.pcx"));

    const fs::path back = dir / "back.mrn";
    auto imported = RunCli({"import-map", map.string(), "--mod", mod.string(), "-o", back.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    moraine::CProjectData data;
    ASSERT_TRUE(data.Load(back));
    ASSERT_EQ(data.grid.vertsX(), 640);
    // Columns 319 and 320 are the two sides of the change from index 0 to 1, and 0 and 639 are the
    // ends of the row. An image read back shifted by a single pixel toward either side would give
    // a wrong index at the change.
    for (int col : {0, 319, 320, 639})
        EXPECT_EQ(data.grid.GetAlphaIndex(col, 2), col < 320 ? 0 : 1) << col;
}
