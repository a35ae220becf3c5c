// End to end through moraine-cli: a terrain exported into a work folder comes back with import-map.
#include "project/ProjectFile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

using testutil::RunCli;
using testutil::TempDir;

namespace {

// Each test starts from a demo mod whose terrain SetUp has already exported to mod/maps/demo.map,
// so a test body only has to import that map and compare.
class MapImportCli : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = RunCli({"demo-mod", P("mod")});
        ASSERT_EQ(r.status, 0) << r.err;
        // The origin leaves zero in x and y so that an import which dropped it would fail the
        // round trip. Its z stays 0, which lets the height check take the source heights as they
        // are.
        ASSERT_EQ(
            RunCli({"origin", P("mod/maps/demo.mrn"), "-o", P("mod/maps/demo.mrn"), "5000", "-3000", "0"})
                .status,
            0);
        ASSERT_EQ(RunCli({"clear-excluded", P("mod/maps/demo.mrn"), "-o", P("mod/maps/demo.mrn")}).status, 0);
        r = RunCli({"export-map", P("mod/maps/demo.mrn"), "--mod", P("mod"), "--map", P("mod/maps/demo.map"),
                    "--template", "basic"});
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a
        // half-built mod.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(MapImportCli, ExportedTerrainComesBackWithPaletteAndTextures) {
    auto info = RunCli({"map-info", P("mod/maps/demo.map")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("0\tlayers 5\tshader demo/terrain\talphamap demo.pcx"), std::string::npos)
        << info.out;

    auto r = RunCli({"import-map", P("mod/maps/demo.map"), "--mod", P("mod"), "-o", P("back.mrn")});
    ASSERT_EQ(r.status, 0) << r.err;
    moraine::CProjectData source, back;
    ASSERT_TRUE(source.Load(P("mod/maps/demo.mrn")));
    ASSERT_TRUE(back.Load(P("back.mrn")));
    EXPECT_EQ(back.grid.cellsX(), source.grid.cellsX());
    EXPECT_EQ(back.grid.cellsY(), source.grid.cellsY());
    EXPECT_EQ(back.grid.widthX(), source.grid.widthX());
    EXPECT_EQ(back.grid.GetOrigin().x, 5000);
    EXPECT_EQ(back.grid.GetOrigin().y, -3000);
    for (int i = 0; i < back.grid.vertexCount(); ++i) {
        // The import may split a height between vertex and origin z, so their sum is compared.
        // Fractions are lost downwards, not towards zero: 12.7 comes back as 12 and -3.2 as -4.
        ASSERT_EQ(back.grid.GetHeight(i) + back.grid.GetOrigin().z, std::floor(source.grid.GetHeight(i)));
        ASSERT_EQ(back.grid.GetAlphaIndex(i), source.grid.GetAlphaIndex(i));
    }
    for (int c = 0; c < back.grid.cellCount(); ++c)
        ASSERT_EQ(back.grid.GetFace(c).diagonal, source.grid.GetFace(c).diagonal);
    // Must stop the test on a mismatch, because the loop below indexes both palettes by the size
    // of one.
    ASSERT_EQ(back.palette.size(), source.palette.size());
    for (size_t i = 0; i < back.palette.size(); ++i)
        EXPECT_EQ(back.palette[i], source.palette[i]) << i;
}

TEST_F(MapImportCli, WorldBrushesAreReadWhenAsked) {
    auto r = RunCli({"export-map", P("mod/maps/demo.mrn"), "--mod", P("mod"), "--map", P("mod/maps/sky.map"),
                     "--template", "basic", "--skybox", "--no-metashader", "--no-alphamap"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"import-map", P("mod/maps/sky.map"), "--mod", P("mod"), "-o", P("sky.mrn"), "--world"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("world: 6 brushes"), std::string::npos) << r.out;
}

TEST_F(MapImportCli, RefusalsAndUsage) {
    // A strip of terrain with more columns than the editor can hold.
    std::string wide = "{\n\"classname\" \"func_group\"\n\"terrain\" \"1\"\n";
    // Each pass adds one 8-unit column, so 1100 of them pass the limit of 1024 while the strip
    // stays a single row deep.
    for (int i = 0; i < 1100; ++i) {
        int x = i * 8;
        char brush[600];
        // Five planes make a triangular prism from z -64 to 0, with shader a on top and b on the
        // other sides. For i = 1, x is 8 and the corners are (8, 0), (16, 0) and (16, 8).
        std::snprintf(
            brush, sizeof brush,
            "{\n( %d 0 0 ) ( %d 8 0 ) ( %d 0 0 ) a 0 0 0 0.5 0.5 0 0 0\n( %d 0 -64 ) ( %d 0 -64 ) ( %d 8 "
            "-64 ) b 0 0 0 0.5 0.5 0 0 0\n( %d 0 0 ) ( %d 0 -64 ) ( %d 8 -64 ) b 0 0 0 0.5 0.5 0 0 0\n( %d 0 "
            "-64 ) ( %d 0 0 ) ( %d 0 0 ) b 0 0 0 0.5 0.5 0 0 0\n( %d 0 0 ) ( %d 8 0 ) ( %d 8 -64 ) b 0 0 0 "
            "0.5 0.5 0 0 0\n}\n",
            x, x + 8, x + 8, x, x + 8, x + 8, x, x, x + 8, x, x, x + 8, x + 8, x + 8, x + 8);
        wide += brush;
    }
    // The func_group's brace is still open after the loop, and the added brace closes it.
    testutil::WriteFile(P("wide.map"), wide + "}\n");
    auto r = RunCli({"import-map", P("wide.map"), "--mod", P("mod"), "-o", P("wide.mrn")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1024 x 1024"), std::string::npos) << r.err;

    EXPECT_EQ(RunCli({"import-map", P("absent.map"), "--mod", P("mod"), "-o", P("x.mrn")}).status, 1);
    // The map's one terrain is listed as number 0, so asking for 1 is a refusal (status 1), not a
    // usage error (status 2).
    EXPECT_EQ(
        RunCli({"import-map", P("mod/maps/demo.map"), "--mod", P("mod"), "-o", P("x.mrn"), "--terrain", "1"})
            .status,
        1);
    EXPECT_FALSE(std::filesystem::exists(P("x.mrn")));
    EXPECT_EQ(RunCli({"import-map", P("mod/maps/demo.map"), "-o", P("x.mrn")}).status, 2);
    EXPECT_EQ(RunCli({"map-info"}).status, 2);

    // A map cut off inside an entity: both commands name the line where that entity opens.
    testutil::WriteFile(P("cut.map"),
                        "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_group\"\n{\n( 0 ");
    for (auto args :
         {std::vector<std::string>{"map-info", P("cut.map")},
          std::vector<std::string>{"import-map", P("cut.map"), "--mod", P("mod"), "-o", P("x.mrn")}}) {
        r = RunCli(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("an entity's braces never close at line 4"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(P("x.mrn")));
}

} // namespace
