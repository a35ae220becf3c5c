/*
 * Covers the export settings from their defaults to the check made before an export may continue.
 * Defaults come from the grid and the document title, and CheckExportOptions returns an empty
 * string when they can be used or the message to show when not. The two Locate functions turn a
 * chosen path into a stored relative name, or refuse it and write a note file. The template list
 * parser is tested on text and on a folder.
 */
#include "mapio/ExportOptions.h"

#include "terrain/TerrainGrid.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace {

TEST(ExportOptions, DefaultsFollowTheGridAndTheDocumentTitle) {
    CTerrainGrid grid;
    // The sizes are whole numbers rounded down: 1000 / 7 gives 142 and 900 / 3 gives 300. The
    // third, 285, equals 2000 / 7 rounded down, whereas doubling the rounded 142 would give 284.
    grid.Create(7, 3, 1000, 900);
    CExportOptions saved = DefaultExportOptions(grid, "canyon");
    EXPECT_EQ(saved.gridSize, "142 300 285");
    EXPECT_EQ(saved.textureFolder, "canyon");
    EXPECT_EQ(saved.metashaderFile, "canyon.shader");
    EXPECT_EQ(saved.alphamapFile, "canyon.pcx");
    EXPECT_EQ(saved.metashaderName, "terrain");
    EXPECT_EQ(saved.topShader, "common/terrain");
    EXPECT_EQ(saved.sideShader, "common/caulk");
    EXPECT_TRUE(saved.saveMap && saved.saveMetashader && saved.saveAlphamap && saved.includeModels);
    // Sky box and player start are on: without them the map neither compiles nor plays.
    EXPECT_TRUE(saved.skybox && saved.playerStart);
    EXPECT_FALSE(saved.thinMesh || saved.insertIntoMap || saved.exportAllTriangles || saved.setEnableBreath ||
                 saved.setEnableDust);

    // Without a title the file names stay empty instead of becoming a bare extension, so the check
    // below refuses them even though a template is selected.
    CExportOptions unsaved = DefaultExportOptions(grid, "");
    EXPECT_EQ(unsaved.metashaderFile, "");
    EXPECT_EQ(unsaved.alphamapFile, "");
    EXPECT_EQ(CheckExportOptions(unsaved, true), "Error: check Metahsader and Alphamap fields.");
    EXPECT_EQ(CheckExportOptions(saved, true), "");
}

TEST(ExportOptions, TemplateListSkipsCommentsAndBlankLines) {
    // Spaces around rock are trimmed and lines holding only white space vanish. The line a/b is
    // left out too, while the one-character lines x and / are kept.
    EXPECT_EQ(ParseTemplateList("// comment\r\n  rock  \r\na/b\r\nx\r\n\r\n\t\r\n/\r\ngrass\n"),
              (std::vector<std::string>{"rock", "x", "/", "grass"}));
    testutil::TempDir dir;
    // A folder without templatelist.txt gives an empty list, not an error.
    EXPECT_TRUE(ReadTemplateList(dir.path()).empty());
    testutil::WriteFile(dir / "templatelist.txt", "one\ntwo");
    EXPECT_EQ(ReadTemplateList(dir.path()), (std::vector<std::string>{"one", "two"}));
}

TEST(ExportOptions, ContinueChecksInOrder) {
    CExportOptions o;
    o.metashaderFile = "m.shader";
    o.textureFolder = "f";
    o.alphamapFile = "a.pcx";
    EXPECT_EQ(CheckExportOptions(o, false), "Select a shader template.");
    EXPECT_EQ(CheckExportOptions(o, true), "");

    CExportOptions mapOnly = o;
    // Saving neither file does not lift the need for names, since the map still refers to both.
    // Clearing the alphamap name is enough to bring up the long message.
    mapOnly.saveMetashader = mapOnly.saveAlphamap = 0;
    EXPECT_EQ(CheckExportOptions(mapOnly, true), "");
    mapOnly.alphamapFile.clear();
    EXPECT_EQ(
        CheckExportOptions(mapOnly, true),
        "You have decided to save only the map file.\n\nYou can do that but you must supply a metashader "
        "name\nand browse for an existing metashader script\nand alphamap image before continuing.");

    CExportOptions noAlphamap = o;
    noAlphamap.alphamapFile.clear();
    // No template is selected here either, yet the message is about the fields, so the names are
    // checked before the template.
    EXPECT_EQ(CheckExportOptions(noAlphamap, false), "Error: check Metahsader and Alphamap fields.");
    noAlphamap.saveAlphamap = 0;
    // While the metashader is still saved, an empty alphamap name is accepted once the alphamap
    // itself is not.
    EXPECT_EQ(CheckExportOptions(noAlphamap, true), "");
    CExportOptions noName = o;
    noName.metashaderName.clear();
    EXPECT_EQ(CheckExportOptions(noName, true), "Error: check Metahsader and Alphamap fields.");
}

TEST(ExportOptions, MetashaderMustLieInTheScriptsFolder) {
    testutil::TempDir notes;
    CExportOptions o;
    // The two paths differ in case, in a doubled slash and in a trailing one, and must still
    // match. What gets stored is lower case and relative to the scripts folder.
    CLocateResult ok =
        LocateMetashader(o, "/Games/Q3//baseq3/", "/games/q3/baseq3/scripts/My.shader", notes.path());
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(o.metashaderFile, "my.shader");

    CLocateResult refused = LocateMetashader(o, "/Games/Q3/baseq3", "/tmp/Other.shader", notes.path());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "You must locate metashader under /games/q3/baseq3/scripts");
    EXPECT_EQ(testutil::ReadFile(notes / "Error_exp_shader.txt"),
              "/games/q3/baseq3/scripts\r\nshould be contained in \r\n/tmp/other.shader");
    // A refusal leaves the name accepted earlier untouched.
    EXPECT_EQ(o.metashaderFile, "my.shader");
}

TEST(ExportOptions, AlphamapBecomesRelativeToTheWorkFolder) {
    testutil::TempDir notes;
    CExportOptions o;
    EXPECT_TRUE(LocateAlphamap(o, "/Games/Q3/baseq3", "/Games/Q3/baseq3/maps/My.pcx", notes.path()).ok);
    EXPECT_EQ(o.alphamapFile, "maps/my.pcx");
    // Only the leading work folder goes; the same names further down stay.
    EXPECT_TRUE(LocateAlphamap(o, "/q3/baseq3", "/q3/baseq3/maps/q3/baseq3/a.pcx", notes.path()).ok);
    EXPECT_EQ(o.alphamapFile, "maps/q3/baseq3/a.pcx");
    // A path that only holds the folder's name somewhere inside does not lie under it.
    EXPECT_FALSE(LocateAlphamap(o, "/q3/baseq3", "/backup/q3/baseq3/a.pcx", notes.path()).ok);
    EXPECT_EQ(o.alphamapFile, "maps/q3/baseq3/a.pcx");
    // Puts back a known name, so that the last check can show that neither refusal below changes
    // it.
    o.alphamapFile = "maps/my.pcx";

    CLocateResult refused = LocateAlphamap(o, "/Games/Q3/baseq3", "/elsewhere/a.pcx", notes.path());
    EXPECT_EQ(refused.message, "You must locate alphamap somewhere under /games/q3/baseq3");
    EXPECT_EQ(testutil::ReadFile(notes / "Error_exp_alphamap.txt"),
              "/games/q3/baseq3\r\nshould be contained in \r\n/elsewhere/a.pcx");
    // A note that cannot be written is reported, not passed over.
    refused = LocateAlphamap(o, "/Games/Q3/baseq3", "/elsewhere/a.pcx", notes / "missing" / "folder");
    // The note folder does not exist, so the file cannot be created, and the reason comes back in
    // noteError beside the refusal.
    EXPECT_FALSE(refused.noteError.empty());
    EXPECT_EQ(o.alphamapFile, "maps/my.pcx");
}

} // namespace
