/*
 * Builds small model folders and archives in temporary directories, loads them with LoadModels,
 * and checks how the library lists, reads, finds, places, picks and grounds models. The
 * ModelLibrary fixture loads one such folder before its tests, which then address models by their
 * place in the sorted list. Loading lists names, and Require reads a model's geometry later, so
 * bounds and validity mean something after Require has been called. The picking fixture parses its
 * models from memory, and the ray and snapping tests need no model files at all.
 */
#include "models/ModelMan.h"

#include "common/RayTests.h"

#include "common/Vfs.h"
#include "models/Md3TestWriter.h"
#include "terrain/TerrainGrid.h"
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

// Parent folders are created first, so a test can name a nested path at once. The bytes pass
// through a string built from a range, which keeps zero bytes instead of stopping at the first
// one.
void WriteModel(const fs::path& file, const std::vector<uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    testutil::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

// The box stands on z = 0 and is as tall as it is wide: Box(3) reaches from (-3, -3, 0) to (3, 3,
// 6). Each file in a folder gets its own size, so the bounds tell which file was read.
std::vector<uint8_t> Box(float size) {
    return md3test::BoxModel({-size, -size, 0}, {size, size, 2 * size});
}

// A work mod whose models folder mixes cases, sub-folders, other files and one broken model.
class ModelLibrary : public ::testing::Test {
protected:
    // Seven files are written and five should be listed: the text file and the one without an
    // extension are left out, the broken model is not. A failed load here ends the test before its
    // body indexes into the list.
    void SetUp() override {
        const fs::path models = mod / "models";
        WriteModel(models / "b.md3", Box(1));
        WriteModel(models / "A.MD3", Box(2));
        WriteModel(models / "Sub" / "Tree.Md3", Box(3));
        WriteModel(models / "Sub" / "deeper" / "x.md3", Box(4));
        // The text has a plausible start but is 20 bytes long, so reading fails on the length of
        // the header.
        testutil::WriteFile(models / "broken.md3", "IDP3 is all there is");
        testutil::WriteFile(models / "readme.txt", "not a model");
        testutil::WriteFile(models / "notmd3", "no extension");
        fs::create_directories(models / "empty");
        ASSERT_TRUE(man.LoadModels(mod));
    }

    testutil::TempDir dir;
    // Built from dir, so it must be declared after it: members are initialised in the order of
    // their declaration.
    fs::path mod = dir / "Baseq3";
    CModelMan man;
};

// Names are compared in lower case with backslashes, whatever the spelling on disk. Sub-folders
// sort as part of the name, so "sub\deeper\x.md3" comes before "sub\tree.md3" because d precedes
// t.
TEST_F(ModelLibrary, ScansRecursivelyInNameOrder) {
    std::vector<std::string> names;
    for (const auto& m : man.models)
        names.push_back(m->relativeName);
    EXPECT_EQ(names, (std::vector<std::string>{"a.md3", "b.md3", "broken.md3", "sub\\deeper\\x.md3",
                                               "sub\\tree.md3"}));
    EXPECT_EQ(man.modelPaths.size(), 5u);
    // The path list runs parallel to the model list but keeps the spelling on disk, which a
    // case-sensitive file system needs to open the file.
    EXPECT_EQ(man.modelPaths[4].filename(), "Tree.Md3");

    const CMd3Model& tree = man.Require(*man.models[4]);
    // Require fills in the listed object itself and returns it, so pointers into the library stay
    // good after the read.
    EXPECT_EQ(&tree, man.models[4].get());
    EXPECT_EQ(tree.DisplayName(), "sub\\tree");
    EXPECT_EQ(tree.MapPath(), "models/sub/tree.md3");
    EXPECT_EQ(tree.path, moraine::LowerAscii((mod / "models" / "Sub" / "Tree.Md3").string()));
    EXPECT_EQ(tree.boundsMax, CVector3(3, 3, 6));

    // The broken file stays listed, without geometry, and says why.
    const CMd3Model& broken = man.Require(*man.models[2]);
    EXPECT_FALSE(broken.IsValid());
    EXPECT_NE(broken.LoadError().find("too short"), std::string::npos);
}

// Listing reads no file; each model is read when first required, once: its outcome, good or bad, stays
// until the library is loaded again.
TEST_F(ModelLibrary, ModelsAreReadOnFirstUseAndOnce) {
    for (const auto& m : man.models)
        EXPECT_FALSE(m->IsRead() || m->IsValid()) << m->relativeName;

    const CMd3Model& broken = *man.models[2];
    EXPECT_FALSE(man.Require(broken).IsValid());
    const std::string message = broken.LoadError();
    EXPECT_EQ(message, "file is too short for an MD3 header (20 bytes)");
    // Requiring the broken model must not read its neighbours. It also counts as read although it
    // failed, which is what stops a second attempt.
    for (const auto& m : man.models)
        EXPECT_EQ(m->IsRead(), m.get() == &broken) << m->relativeName;

    // Mended or removed on disk after their first read: the library keeps what it read.
    const CMd3Model& a = man.Require(*man.models[0]);
    ASSERT_TRUE(a.IsValid());
    // The file now holds a valid box, yet the next Require must still report the old failure and
    // the same message.
    WriteModel(mod / "models" / "broken.md3", Box(5));
    fs::remove(mod / "models" / "A.MD3");
    EXPECT_FALSE(man.Require(broken).IsValid());
    EXPECT_EQ(broken.LoadError(), message);
    EXPECT_TRUE(man.Require(a).IsValid());
    // A.MD3 was written as Box(2), so its bounds survive the removal of the file.
    EXPECT_EQ(a.boundsMax, CVector3(2, 2, 4));

    // A model that vanished before its first read fails alone, with the reader's message.
    fs::remove(mod / "models" / "b.md3");
    // b.md3 was listed but not read before it was removed, so this is its first read.
    const CMd3Model& b = man.Require(*man.models[1]);
    EXPECT_FALSE(b.IsValid());
    EXPECT_FALSE(b.LoadError().empty());
    EXPECT_TRUE(man.Require(*man.models[4]).IsValid());

    // A model the library does not hold is given back as it is.
    CMd3Model own;
    EXPECT_EQ(&man.Require(own), &own);
    EXPECT_FALSE(own.IsRead());

    // Loading again lists the folder as it is now and reads afresh.
    ASSERT_TRUE(man.LoadModels(mod));
    // With a.md3 and b.md3 gone, the mended file moves up to the first place. The references taken
    // before the reload are not used from here on, because the list has been rebuilt.
    ASSERT_EQ(man.models[0]->relativeName, "broken.md3");
    EXPECT_TRUE(man.Require(*man.models[0]).IsValid());
}

// Three lookups lead to the same object: the full path, the name below the models folder, and the
// path as a map stores it. Results are compared by pointer, so an equal copy would not pass.
TEST_F(ModelLibrary, FindsModelsByPathNameAndMapPath) {
    const CMd3Model* tree = man.models[4].get();
    // Full paths as the project reader builds them: work folder + "\models\" + stored name.
    EXPECT_EQ(man.FindModel(mod.string() + "\\models\\sub\\tree.md3"), tree);
    // Doubled and mixed separators and different letter case must still give the same model.
    EXPECT_EQ(man.FindModel(mod.string() + "/\\MODELS\\Sub\\TREE.md3"), tree);
    EXPECT_EQ(man.FindModel(mod.string() + "/models/sub/pine.md3"), nullptr);

    EXPECT_EQ(man.FindModelByName("sub\\tree.md3"), tree);
    // The extension may be left out and either slash will do, but the sub-folder belongs to the
    // name: "tree" alone finds nothing.
    EXPECT_EQ(man.FindModelByName("sub/tree"), tree);
    EXPECT_EQ(man.FindModelByName("SUB/Tree.MD3"), tree);
    EXPECT_EQ(man.FindModelByName("tree"), nullptr);
    EXPECT_EQ(man.FindModelByName(""), nullptr);

    EXPECT_EQ(man.FindModelByMapPath("models/sub/tree.md3"), tree);
    // A map path has to start with "models/", which keeps it distinct from a library name.
    EXPECT_EQ(man.FindModelByMapPath("sub/tree.md3"), nullptr);
}

// The placed model uses a.md3, which is still on disk after the removal, so the placed list is
// emptied by the reload itself and not because its model vanished. Five models less the two under
// Sub leave three.
TEST_F(ModelLibrary, LoadingAgainReplacesTheLibraryAndDropsPlacedModels) {
    man.AddPlaced(*man.models[0], {1, 2, 3});
    fs::remove_all(mod / "models" / "Sub");
    ASSERT_TRUE(man.LoadModels(mod));
    EXPECT_EQ(man.models.size(), 3u);
    EXPECT_TRUE(man.placed.empty());
}

// A missing folder and a folder without models give the same answer, false, and the second also
// leaves both lists empty.
TEST(ModelMan, EmptyOrMissingFolderGivesEmptyLibrary) {
    testutil::TempDir dir;
    CModelMan man;
    EXPECT_FALSE(man.LoadModels(dir / "nowhere"));
    fs::create_directories(dir / "mod" / "models" / "sub");
    testutil::WriteFile(dir / "mod" / "models" / "sub" / "a.txt", "x");
    EXPECT_FALSE(man.LoadModels(dir / "mod"));
    EXPECT_TRUE(man.models.empty());
    EXPECT_TRUE(man.modelPaths.empty());
}

TEST(ModelMan, FolderLinkedIntoItselfIsScannedOnce) {
    testutil::TempDir dir;
    WriteModel(dir / "mod" / "models" / "a" / "m.md3", Box(1));
    // The link leads from models/a back to models, so a scan that followed it blindly would meet
    // m.md3 again under a/loop/a, and so on without end.
    fs::create_directory_symlink(dir / "mod" / "models", dir / "mod" / "models" / "a" / "loop");
    CModelMan man;
    ASSERT_TRUE(man.LoadModels(dir / "mod"));
    EXPECT_EQ(man.models.size(), 1u);
}

// The pointers from AddPlaced are kept while more models are added, and removing the middle one
// must close the gap without swapping the others.
TEST(ModelMan, PlacedModelsKeepTheirOrder) {
    CModelMan man;
    CPlacedModel* a = man.AddPlaced();
    EXPECT_EQ(a->model, nullptr);
    EXPECT_EQ(a->position, CVector3(0, 0, 0));
    CPlacedModel* b = man.AddPlaced();
    CPlacedModel* c = man.AddPlaced();
    man.RemovePlaced(b);
    ASSERT_EQ(man.placed.size(), 2u);
    EXPECT_EQ(man.placed[0].get(), a);
    EXPECT_EQ(man.placed[1].get(), c);
    man.RemovePlaced(b); // no longer there: nothing happens
    EXPECT_EQ(man.placed.size(), 2u);
    man.ClearPlaced();
    EXPECT_TRUE(man.placed.empty());
}

// The reported point is where the ray leaves the box, not where it enters. From (-50, 5, 5) going
// east it enters at x = 0 and leaves at x = 10, so x = 10 is expected; starting inside gives the
// same face.
TEST(RayHitsBox, HitsTheFaceTheRayLeavesThrough) {
    const CVector3 lo(0, 0, 0), hi(10, 10, 10);
    struct Case {
        CVector3 origin, direction, exit;
    } cases[] = {
        {{-50, 5, 5}, {1, 0, 0}, {10, 5, 5}}, {{60, 5, 5}, {-1, 0, 0}, {0, 5, 5}},
        {{5, -50, 5}, {0, 1, 0}, {5, 10, 5}}, {{5, 60, 5}, {0, -1, 0}, {5, 0, 5}},
        {{5, 5, 100}, {0, 0, -1}, {5, 5, 0}}, {{5, 5, -100}, {0, 0, 1}, {5, 5, 10}},
        {{5, 5, 5}, {1, 0, 0}, {10, 5, 5}}, // from inside
    };
    for (const Case& c : cases) {
        CVector3 point;
        float t;
        ASSERT_TRUE(RayHitsBox(lo, hi, c.origin, c.direction, point, t));
        EXPECT_NEAR(point.x, c.exit.x, 1e-4f);
        EXPECT_NEAR(point.y, c.exit.y, 1e-4f);
        EXPECT_NEAR(point.z, c.exit.z, 1e-4f);
    }
    CVector3 point;
    float t;
    EXPECT_FALSE(RayHitsBox(lo, hi, {-50, 15, 5}, {1, 0, 0}, point, t)); // passes beside
    // With y = 10 the ray runs exactly in the plane of a face, and touching the limit counts as a
    // miss.
    EXPECT_FALSE(RayHitsBox(lo, hi, {-50, 10, 5}, {1, 0, 0}, point, t)); // grazes an edge
}

// The eye is 5 units up, inside the height of both boxes (0 to 16 and 0 to 64), so a ray going
// east hits those standing on its line. The broken model is never loaded and so has no geometry.
class Picking : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(small.LoadFromBytes(smallBytes.data(), smallBytes.size()));
        ASSERT_TRUE(big.LoadFromBytes(bigBytes.data(), bigBytes.size()));
    }
    std::vector<uint8_t> smallBytes = Box(8), bigBytes = Box(32);
    CMd3Model small, big, broken;
    CModelMan man;
    const CVector3 eye{0, 0, 5};
    const CVector3 east{1, 0, 0};
};

TEST_F(Picking, NearestBoxCentreWins) {
    man.AddPlaced(big, {400, 0, 0});
    CPlacedModel* near = man.AddPlaced(small, {200, 0, 0});
    man.AddPlaced(small, {-100, 0, 0});  // behind the eye
    man.AddPlaced(small, {300, 100, 0}); // beside the ray
    CPlacedModel* picked = nullptr;
    float distance = 0;
    ASSERT_TRUE(man.PickPlaced(eye, east, picked, distance));
    EXPECT_EQ(picked, near);
    // Distance is measured to the centre of the box: (200, 0, 8) is 200 ahead of the eye and 3
    // above it, about 200.02.
    EXPECT_NEAR(distance, std::sqrt(200.0f * 200.0f + 3.0f * 3.0f), 1e-3f);
}

TEST_F(Picking, TieGoesToTheEarlierPlacedModel) {
    CPlacedModel* first = man.AddPlaced(small, {200, 0, 0});
    man.AddPlaced(small, {200, 0, 0});
    CPlacedModel* picked = nullptr;
    float distance = 0;
    ASSERT_TRUE(man.PickPlaced(eye, east, picked, distance));
    // Both boxes are equally far, so a later model must be strictly nearer to replace the one
    // already found.
    EXPECT_EQ(picked, first);
}

TEST_F(Picking, MissAndModelsWithoutGeometry) {
    man.AddPlaced(broken, {200, 0, 0});
    man.AddPlaced(); // no model yet
    man.AddPlaced(small, {200, 0, 0});
    CPlacedModel* picked = nullptr;
    float distance = 0;
    EXPECT_FALSE(man.PickPlaced(eye, {0, 1, 0}, picked, distance));
    EXPECT_EQ(picked, nullptr);
    // A miss is reported in the outputs too: no model and a distance of -1, overwriting the 0 set
    // before the call.
    EXPECT_EQ(distance, -1.0f);
    ASSERT_TRUE(man.PickPlaced(eye, east, picked, distance));
    // The broken model stands at the same spot and was placed earlier, so it would win the tie if
    // models without geometry were not skipped.
    EXPECT_EQ(picked, man.placed[2].get());
}

TEST(SnapToTerrain, StandsModelsOnTheSurfaceOrAtZeroOutside) {
    CTerrainGrid grid;
    // Four cells across make five columns of vertices, so column 2 lies at x = 0 with height 20.
    grid.Create(4, 4, 400, 400); // columns at -200, -100, ..., 200
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            grid.SetHeight(col, row, 10.0f * float(col)); // a ramp up to the east
    CMd3Model m;
    CModelMan man;
    // The starting heights are arbitrary and must not affect the result. At x = 50, halfway
    // between columns of height 20 and 30, the surface is at 25; x = 250 is past the edge at 200
    // and gives 0.
    CPlacedModel* onVertex = man.AddPlaced(m, {0, 0, 999});
    CPlacedModel* between = man.AddPlaced(m, {50, 30, -5});
    CPlacedModel* outside = man.AddPlaced(m, {250, 0, 77});
    man.SnapToTerrain(grid);
    EXPECT_NEAR(onVertex->position.z, 20.0f, 1e-3f);
    EXPECT_NEAR(between->position.z, 25.0f, 1e-3f);
    EXPECT_EQ(outside->position.z, 0.0f);
    EXPECT_EQ(between->position.x, 50.0f);
}

// The library of the game files: loose models and those in archives of the work mod and of its base game,
// one broken model left without geometry; paths are the game paths, as the archive spells them.
TEST(ModelLibraryGameFiles, ListsEverySourceAndKeepsGamePaths) {
    testutil::TempDir dir;
    const fs::path mod = dir / "mymod";
    WriteModel(mod / "models" / "loose.md3", Box(1));
    const auto bytes = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    testutil::WritePk3(mod / "pak0.pk3", {{"models/MapObjects/Tree.md3", bytes(Box(2))},
                                          {"models/mapobjects/broken.md3", "IDP3 and no more"},
                                          {"models/readme.txt", "not a model"}});
    // The base game's archive lies in a folder beside the mod, and its upper case names must come
    // out in lower case in the list.
    testutil::WritePk3(dir / "baseoa" / "pak0.pk3", {{"Models/Base/Rock.MD3", bytes(Box(3))}});
    auto files = std::make_shared<moraine::Vfs>();
    std::vector<std::string> warnings;
    files->OpenGame(mod, {}, warnings);
    CModelMan man;
    ASSERT_TRUE(man.LoadModels(files, mod));
    files.reset(); // the library keeps the files it reads its models from
    std::vector<std::string> names;
    // Requiring each model here also reads it, and the bounds checked further down depend on that.
    for (const auto& m : man.models)
        names.push_back(m->relativeName + (man.Require(*m).IsValid() ? "" : " (broken)"));
    EXPECT_EQ(names, (std::vector<std::string>{"base\\rock.md3", "loose.md3",
                                               "mapobjects\\broken.md3 (broken)", "mapobjects\\tree.md3"}));
    const CMd3Model* tree = man.FindModelByName("MapObjects/Tree");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->boundsMax.z, 4.0f);
    EXPECT_EQ(tree->MapPath(), "models/mapobjects/tree.md3");
    // The disk path joins the mod folder and the archive's own spelling, while the map path is in
    // lower case.
    EXPECT_EQ(tree->diskPath, mod / "models/MapObjects/Tree.md3");
    EXPECT_EQ(man.FindModelByMapPath("models/base/rock.md3"), man.models[0].get());
    EXPECT_EQ(man.models[0]->boundsMax.z, 6.0f);
}

} // namespace
