/*
 * Runs the models and place commands against a small mod folder that is rebuilt for each test. The
 * fixture writes two readable models and a broken one, and the tests compare the listing, as text
 * or JSON, with the bounds those models were built from. Placement is checked through the file: a
 * new project goes through place, and the model records are loaded back and compared in order.
 * Exit status 1 stands for a refusal and 2 for a usage error, and neither may leave an output
 * file.
 */
#include "../models/Md3TestWriter.h"
#include "models/Md3Model.h"
#include "project/ProjectFile.h"
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace fs = std::filesystem;
using testutil::RunCli;

namespace {

class ModelsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The capitals in the folder and file name are deliberate: the listing has to show this
        // model as sub\tree.
        Write(mod / "models" / "Sub" / "Tree.md3", md3test::BoxModel({-3, -3, 0}, {3, 3, 6}));
        Write(mod / "models" / "crate.md3", md3test::BoxModel({0, 0, 0}, {16, 16, 16}));
        // Only the four identifying bytes of an MD3 file, so reading fails on the length of the
        // header and not on a wrong signature.
        Write(mod / "models" / "broken.md3", {'I', 'D', 'P', '3'});
    }
    static void Write(const fs::path& file, const std::vector<uint8_t>& bytes) {
        // The parent folders have to exist before the file can be opened for writing.
        fs::create_directories(file.parent_path());
        testutil::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    }
    // A new default project to place models into.
    fs::path NewProject() {
        const fs::path file = dir / "p.mrn";
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(RunCli({"new", "-o", file.string()}).status, 0);
        return file;
    }
    // Loads the whole project but hands back just the model records, in the order the file keeps
    // them. A failed load is recorded as a test failure and the caller still gets a list.
    static std::vector<moraine::CModelRecord> Records(const fs::path& file) {
        CTerrainGrid grid;
        std::vector<moraine::CPaletteRecord> palette;
        std::vector<moraine::CModelRecord> models;
        EXPECT_TRUE(moraine::LoadProject(file, grid, palette, models).ok);
        return models;
    }

    testutil::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path mod = dir / "baseq3";
};

TEST_F(ModelsCommand, ListsTheLibraryInOrder) {
    auto r = RunCli({"models", "--mod", mod.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, which fixes the order as well: by lowercased name, with the
    // unreadable model in its place in the list and not dropped.
    EXPECT_EQ(r.out, "broken  unreadable: file is too short for an MD3 header (4 bytes)\n"
                     "crate  min 0 0 0  max 16 16 16\n"
                     "sub\\tree  min -3 -3 0  max 3 3 6\n");
    EXPECT_NE(r.err.find("broken.md3"), std::string::npos);

    r = RunCli({"models", "--mod", mod.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The listing lowercases the full path, temporary folder included, so the expected text has to
    // go through the same conversion.
    const std::string treePath = moraine::LowerAscii((mod / "models" / "Sub" / "Tree.md3").string());
    // Four backslashes in this literal are two in the output, which is JSON's escape for the
    // single one in sub\tree.
    EXPECT_NE(r.out.find("{\"name\": \"sub\\\\tree\", \"path\": \"" + treePath +
                         "\", \"boundsMin\": [-3, -3, 0], \"boundsMax\": [3, 3, 6]}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"boundsMin\": null, \"boundsMax\": null, \"error\": "), std::string::npos);
}

TEST_F(ModelsCommand, RefusesAMissingFolderAndMissingOptions) {
    EXPECT_EQ(RunCli({"models", "--mod", (dir / "nowhere").string()}).status, 1);
    EXPECT_EQ(RunCli({"models"}).status, 2);
    // Away from the fixture's baseq3, which would be its base game.
    fs::create_directories(dir / "elsewhere" / "bare");
    auto r = RunCli({"models", "--mod", (dir / "elsewhere" / "bare").string(), "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(ModelsCommand, PlaceAddsARecordWithEitherSeparator) {
    const fs::path file = NewProject();
    // Reads and writes the same file. The next call reads p.mrn but writes q.mrn, and the last one
    // updates q.mrn in place, so q.mrn ends up with all three records.
    auto r = RunCli({"place", file.string(), "--mod", mod.string(), "-o", file.string(), "--model",
                     "sub/tree", "--at", "100", "-200.5", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = dir / "q.mrn";
    r = RunCli({"place", file.string(), "--mod", mod.string(), "-o", out.string(), "--model", "CRATE", "--at",
                "0", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"place", out.string(), "--mod", mod.string(), "-o", out.string(), "--model", "sub\\tree.md3",
                "--at", "1", "2", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // However the name was typed, the record holds it in lower case, with a backslash and the .md3
    // ending. Placing the same model twice gives two records, not one moved.
    EXPECT_EQ(Records(out), (std::vector<moraine::CModelRecord>{{"sub\\tree.md3", {100, -200.5f, 3}},
                                                                {"crate.md3", {0, 0, 0}},
                                                                {"sub\\tree.md3", {1, 2, 3}}}));
}

// Models inside the mod's archives are listed with their bounds and can be placed like loose ones.
TEST_F(ModelsCommand, ModelsInArchivesAreListedAndPlaced) {
    const auto rock = md3test::BoxModel({-1, -2, 0}, {1, 2, 5});
    testutil::WritePk3(mod / "pak9.pk3",
                       {{"models/Archived/Rock.md3", std::string(rock.begin(), rock.end())}});
    auto r = RunCli({"models", "--mod", mod.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An archived model is reported under the path it would have as a loose file in the mod
    // folder, although no such file is on disk.
    const std::string rockPath = moraine::LowerAscii((mod / "models" / "Archived" / "Rock.md3").string());
    EXPECT_NE(r.out.find("{\"name\": \"archived\\\\rock\", \"path\": \"" + rockPath +
                         "\", \"boundsMin\": [-1, -2, 0], \"boundsMax\": [1, 2, 5]}"),
              std::string::npos)
        << r.out;
    const fs::path file = NewProject();
    r = RunCli({"place", file.string(), "--mod", mod.string(), "-o", file.string(), "--model",
                "Archived/Rock", "--at", "1", "2", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Records(file), (std::vector<moraine::CModelRecord>{{"archived\\rock.md3", {1, 2, 3}}}));
}

TEST_F(ModelsCommand, PlaceRefusesUnknownOrBrokenModelsAndWritesNothing) {
    const fs::path file = NewProject();
    const fs::path out = dir / "out.mrn";
    // Status 1 is for a model that is absent or unreadable, 2 for options that are wrong in
    // themselves, such as a coordinate of nan or a scale of 0.
    struct Case {
        std::vector<std::string> extra;
        int status;
    } cases[] = {
        {{"--model", "pine", "--at", "0", "0", "0"}, 1},
        {{"--model", "broken", "--at", "0", "0", "0"}, 1},
        {{"--model", "crate", "--at", "0", "nan", "0"}, 2},
        {{"--model", "crate"}, 2},
        {{"--model", "crate", "--at", "0", "0", "0", "--scale", "0"}, 2},
        {{"--model", "crate", "--at", "0", "0", "0", "--angle", "east"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"place", file.string(), "--mod", mod.string(), "-o", out.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << c.extra[1];
        EXPECT_FALSE(r.err.empty());
        // Checked after every run, so that a file left behind is blamed on the case that wrote it.
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
