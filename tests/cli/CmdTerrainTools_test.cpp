/*
 * Runs stamp, erode, the heightmap commands and scatter on a small hill, then reads the saved
 * projects back. The fixture makes that hill through the CLI as well, from a flat terrain and a
 * cone picture, so a failing new or stamp stops each test in its setup. Tests feed hill.mrn to
 * further commands in the same folder and compare whole files, height buffers or placed objects.
 * Status 2 stands for an unusable command line, status 1 for a request that was understood but
 * can't be carried out.
 */
#include "../models/Md3TestWriter.h"
#include "common/FileIO.h"
#include "common/ImageGrey16.h"
#include "project/ProjectFile.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace moraine;

namespace fs = std::filesystem;
using testutil::RunCli;

namespace {

class TerrainTools : public ::testing::Test {
protected:
    // A 32 x 32 cell terrain with a hill pressed in from a 16-bit cone picture.
    void SetUp() override {
        ASSERT_EQ(RunCli({"new", "-o", Path("flat.mrn"), "--cells", "32", "32"}).status, 0);
        GreyImage16 cone;
        // An odd size gives the cone a true middle pixel at (32, 32). Its full value lands on the
        // middle vertex (16, 16), which is why the stamp test can expect the full 1200 there.
        cone.width = cone.height = 65;
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x) {
                // The distance is measured in units of the half width: 0 at the middle gives
                // 65535, pixel (48, 32) at 0.5 gives 32768, and the middle of an edge gives 0.
                // Corners lie at about 1.41, where the value would be negative and wrap around as
                // an unsigned number, so it is held at 0.
                const double d = std::hypot(x - 32, y - 32) / 32;
                cone.pixels.push_back(uint16_t(std::lround(std::max(0.0, 1 - d) * 65535)));
            }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(EncodeGrey16Png(cone, bytes, error)) << error;
        // WriteFileAtomic returns the error text, and an empty one means success.
        ASSERT_EQ(WriteFileAtomic(dir / "cone.png", bytes), "");
        const auto r = RunCli({"stamp", Path("flat.mrn"), Path("cone.png"), "-o", Path("hill.mrn"), "--at",
                               "0", "0", "--radius", "1800", "--height", "1200"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Being static, it uses nothing of the fixture and takes the full path, so callers wrap names
    // in Path first. A failed load is recorded but doesn't end the test.
    static void Load(const std::string& file, CProjectData& p) { EXPECT_TRUE(p.Load(file).ok) << file; }
    // Copies buffer 0 out row by row, 33 x 33 = 1089 values for this terrain, so the result
    // outlives the project loaded here.
    static std::vector<float> Heights(const std::string& file) {
        CProjectData p;
        Load(file, p);
        return {p.grid.HeightBuffer(0), p.grid.HeightBuffer(0) + p.grid.vertexCount()};
    }

    testutil::TempDir dir;
};

TEST_F(TerrainTools, StampRaisesTheHillInItsBox) {
    CProjectData p;
    Load(Path("hill.mrn"), p);
    EXPECT_NEAR(p.grid.GetHeight(16, 16), 1200, 1);
    EXPECT_EQ(p.grid.GetHeight(0, 0), 0);
}

TEST_F(TerrainTools, ErodeIsTheSameForASeed) {
    for (const char* kind : {"hydraulic", "thermal"}) {
        SCOPED_TRACE(kind);
        for (const char* out : {"a.mrn", "b.mrn"}) {
            const auto r = RunCli({"erode", Path("hill.mrn"), "-o", Path(out), "--kind", kind, "--seed", "9",
                                   "--talus", "20", "--iterations", "3000"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // Comparing bytes covers all that is saved, not just heights. Equal files alone would also
        // come from a run that did nothing, which the comparison with the hill rules out.
        EXPECT_EQ(testutil::ReadBytes(dir / "a.mrn"), testutil::ReadBytes(dir / "b.mrn"));
        EXPECT_NE(Heights(Path("a.mrn")), Heights(Path("hill.mrn")));
    }
    // Within a disc far from the hill, nothing moves.
    auto r = RunCli({"erode", Path("hill.mrn"), "-o", Path("c.mrn"), "--kind", "hydraulic", "--at", "-1900",
                     "-1900", "--radius", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Exact equality is meant: vertices outside the disc may not change even by rounding.
    EXPECT_EQ(Heights(Path("c.mrn")), Heights(Path("hill.mrn")));
    // An unknown kind and a strength out of range are both caught as command line errors. The two
    // runs share one output name, so a single check at the end covers both.
    r = RunCli({"erode", Path("hill.mrn"), "-o", Path("d.mrn"), "--kind", "wind"});
    EXPECT_EQ(r.status, 2);
    r = RunCli({"erode", Path("hill.mrn"), "-o", Path("d.mrn"), "--kind", "thermal", "--strength", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(dir / "d.mrn"));
}

TEST_F(TerrainTools, Heightmap16RoundTrip) {
    for (const char* image : {"h.png", "h.r16"}) {
        SCOPED_TRACE(image);
        auto r = RunCli({"export-heightmap", Path("hill.mrn"), Path(image), "--bits", "16"});
        ASSERT_EQ(r.status, 0) << r.err;
        // This beginning is 15 characters long, and the --range argument below relies on that:
        // substr(15) is the highest height as printed, followed by the line break.
        EXPECT_EQ(r.out.rfind("height range 0 ", 0), 0u) << r.out;
        // PNG carries its range; RAW is given it back.
        std::vector<std::string> args = {"import-heightmap", Path("flat.mrn"), Path(image), "-o",
                                         Path("back.mrn")};
        if (std::string(image) == "h.r16") args.insert(args.end(), {"--range", "0", r.out.substr(15)});
        // Strips that line break so the number can be parsed. For the PNG the last argument is a
        // file path, and nothing is removed.
        if (!args.back().empty() && args.back().back() == '\n') args.back().pop_back();
        r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto a = Heights(Path("hill.mrn")), b = Heights(Path("back.mrn"));
        ASSERT_EQ(a.size(), b.size());
        const float most = *std::max_element(a.begin(), a.end());
        // The heights from 0 to the highest are spread over 65535 steps. Rounding costs at most
        // half a step, so one step, about 0.018 for a hill of 1200, leaves room for float error.
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], most / 65535) << i;
    }
    // A DEM: 2 x 2 samples 10, 20, 30, 40 at 3 units a step above the lowest.
    testutil::WriteFile(dir / "dem.raw", std::string("\x0a\x00\x14\x00\x1e\x00\x28\x00", 8));
    // The samples are 16-bit with the low byte first, so 0a 00 is 10. No size is given: the eight
    // bytes are four samples, taken as a 2 x 2 square.
    auto r = RunCli(
        {"import-heightmap", Path("flat.mrn"), Path("dem.raw"), "--dem-scale", "3", "-o", Path("dem.mrn")});
    ASSERT_EQ(r.status, 0) << r.err;
    CProjectData dem;
    Load(Path("dem.mrn"), dem);
    // Two samples in a direction are the two ends of a single cell. The height checked next is (40
    // - 10) x 3 = 90.
    EXPECT_EQ(dem.grid.cellsX(), 1);
    EXPECT_FLOAT_EQ(dem.grid.GetHeight(1, 0), 90); // last sample: bottom right, the south-east corner
    // 3 x 1 samples don't match the four in the file. The option itself parses, so this fails with
    // status 1.
    r = RunCli(
        {"import-heightmap", Path("flat.mrn"), Path("dem.raw"), "--size", "3", "1", "-o", Path("x.mrn")});
    EXPECT_EQ(r.status, 1);
}

TEST_F(TerrainTools, ScatterByRules) {
    // Models are found under the mod's models folder by a name without extension. The test writes
    // a small box there, as the run needs a real model to load.
    const fs::path mod = dir / "mod";
    fs::create_directories(mod / "models" / "trees");
    const auto md3 = md3test::BoxModel({-8, -8, 0}, {8, 8, 64});
    testutil::WriteFile(mod / "models" / "trees" / "pine.md3", std::string(md3.begin(), md3.end()));
    const std::vector<std::string> args = {"scatter",     Path("hill.mrn"),
                                           "--mod",       mod.string(),
                                           "--model",     "trees/pine",
                                           "--density",   "40",
                                           "--seed",      "5",
                                           "--max-slope", "40",
                                           "--height",    "100",
                                           "2000",        "--angle",
                                           "0",           "90",
                                           "--scale",     "0.5",
                                           "1.5",         "--spacing",
                                           "150"};
    for (const char* out : {"a.mrn", "b.mrn"}) {
        auto withOut = args;
        withOut.insert(withOut.end(), {"-o", Path(out)});
        const auto r = RunCli(withOut);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("models scattered"), std::string::npos) << r.out;
    }
    EXPECT_EQ(testutil::ReadBytes(dir / "a.mrn"), testutil::ReadBytes(dir / "b.mrn"));
    CProjectData p;
    Load(Path("a.mrn"), p);
    // The checks in the loop would pass unnoticed on an empty list, so a fair number of models is
    // required first.
    ASSERT_GT(p.models.size(), 5u);
    for (const auto& m : p.models) {
        // The project stores a backslash and the extension although the option was written as
        // trees/pine.
        EXPECT_EQ(m.name, "trees\\pine.md3");
        EXPECT_GE(m.position.z, 100);
        EXPECT_LE(m.keys.angle, 90);
        EXPECT_GE(m.keys.scale, 0.5f);
    }
    // The new options go in at the end first, which leaves positions 4 and 5 pointing at the
    // original --model and its value. Erasing that pair makes the missing model the only one asked
    // for.
    auto bad = args;
    bad.insert(bad.end(), {"-o", Path("c.mrn"), "--model", "nothing"});
    bad.erase(bad.begin() + 4, bad.begin() + 6); // the first --model
    EXPECT_EQ(RunCli(bad).status, 1);
}

// Point entities by the same rules: the class's height and keys, the rule's angle, one more run adding
// to those there; a class the table lacks and a scale for entities are refused.
TEST_F(TerrainTools, ScatterEntitiesByRules) {
    // Scattering entities needs no --mod here. The class name is at position 3, which the refusal
    // below overwrites.
    const std::vector<std::string> args = {"scatter",   Path("hill.mrn"),
                                           "--entity",  "weapon_shotgun",
                                           "--density", "10",
                                           "--seed",    "3",
                                           "--height",  "100",
                                           "2000",      "--angle",
                                           "0",         "45",
                                           "--spacing", "300",
                                           "-o",        Path("a.mrn")};
    auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("weapon_shotgun entities scattered"), std::string::npos) << r.out;
    CProjectData p;
    Load(Path("a.mrn"), p);
    const auto& entities = p.extras.entities;
    ASSERT_GT(entities.size(), 2u);
    for (const auto& e : entities) {
        EXPECT_EQ(e.classname, "weapon_shotgun");
        EXPECT_LE(e.angle, 45);
        EXPECT_GE(e.angle, 0);
    }
    // They keep their spacing from one another.
    for (size_t i = 0; i < entities.size(); ++i)
        for (size_t j = i + 1; j < entities.size(); ++j)
            EXPECT_GE(std::hypot(entities[i].position.x - entities[j].position.x,
                                 entities[i].position.y - entities[j].position.y),
                      300);
    // Each refusal starts from a new copy, so one change is tested at a time. A class that isn't
    // known is found out by lookup, status 1; a scale or a model together with --entity is a wrong
    // combination of options, status 2.
    auto bad = args;
    bad[3] = "no_such_class";
    EXPECT_EQ(RunCli(bad).status, 1);
    bad = args;
    bad.insert(bad.end(), {"--scale", "1", "2"});
    EXPECT_EQ(RunCli(bad).status, 2);
    bad = args;
    bad.insert(bad.end(), {"--model", "trees/pine"});
    EXPECT_EQ(RunCli(bad).status, 2);
}

// Erosion and stamps leave the placed models standing on the new ground.
TEST_F(TerrainTools, ModelsStandOnTheGroundAfterErosionAndStamps) {
    // Three placements tell the behaviours apart: one on the peak, one at height 0 where the hill
    // rises above it, and one far up in the air with keepHeight set. The first two must end on the
    // ground, the third must stay put.
    CProjectData p;
    Load(Path("hill.mrn"), p);
    p.models.push_back({"trees\\pine.md3", {0, 0, 1200}});
    p.models.push_back({"trees\\pine.md3", {-600, 300, 0}});
    CModelKeys keep;
    keep.keepHeight = true;
    p.models.push_back({"trees\\pine.md3", {600, 300, 5000}, keep});
    ASSERT_TRUE(p.Save(Path("trees.mrn")).ok);
    auto r =
        RunCli({"erode", Path("trees.mrn"), "-o", Path("eroded.mrn"), "--kind", "thermal", "--talus", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The stamp is centred on the second model and works on the eroded file, so that model has to
    // follow two changes of the ground in turn.
    r = RunCli({"stamp", Path("eroded.mrn"), Path("cone.png"), "-o", Path("stamped.mrn"), "--at", "-600",
                "300", "--radius", "400", "--height", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"eroded.mrn", "stamped.mrn"}) {
        SCOPED_TRACE(file);
        Load(Path(file), p);
        ASSERT_EQ(p.models.size(), 3u);
        for (int i = 0; i < 2; ++i) {
            CPickResult pick;
            // The order matters: the buffer is chosen, the heights of the triangle under the model
            // are refreshed, and only then is the point picked. The pick gives the height within
            // the triangle, which is needed because a model may stand between vertices.
            p.grid.SelectHeightBuffer(0);
            const CVector3& at = p.models[size_t(i)].position;
            p.grid.RefreshTriangleHeights(p.grid.FindTriangleAt(at.x, at.y));
            ASSERT_TRUE(p.grid.PickVertex(at.x, at.y, pick));
            EXPECT_FLOAT_EQ(at.z, pick.height) << i;
        }
        EXPECT_EQ(p.models[2].position.z, 5000.0f);
    }
    // Rows are 33 vertices long, so this index is row 16, column 16, the peak. Without this check
    // the test could pass on ground that erosion had left alone.
    EXPECT_LT(Heights(Path("eroded.mrn"))[33 * 16 + 16], 1199.0f); // the top wore down: the model followed
}

} // namespace
