/*
 * Checks that model placements survive the way from a project's stored records into the model
 * library and back. Two box models are written to a temporary mod folder and loaded, because
 * placing and resolving records both look names up in the loaded library. The placed models are
 * then read back as records and compared with the names and positions that went in.
 */
#include "project/ProjectModels.h"

#include "../models/Md3TestWriter.h"
#include "models/ModelMan.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

TEST(ProjectModels, RecordsRoundTripThroughTheLibrary) {
    testutil::TempDir dir;
    const fs::path mod = dir / "mod";
    for (const char* name : {"Trees/Pine.MD3", "rock.md3"}) {
        const auto bytes = md3test::BoxModel({0, 0, 0}, {1, 1, 1});
        fs::create_directories((mod / "models" / name).parent_path());
        testutil::WriteFile(mod / "models" / name, std::string(bytes.begin(), bytes.end()));
    }
    CModelMan library;
    ASSERT_TRUE(library.LoadModels(mod));

    // Names as old projects and other systems wrote them: either separator, any case.
    const std::vector<moraine::CModelRecord> stored = {{"trees\\pine.md3", {1, 2, 3}},
                                                       {"Trees/Pine.md3", {4, 5, 6}},
                                                       {"gone.md3", {7, 8, 9}},
                                                       {"rock.md3", {0, 0, 0}}};
    // No file matches gone.md3, so three of the four records are placed. It leaves no gap behind:
    // rock, fourth in the list, lands at index 2.
    EXPECT_EQ(moraine::PlaceModelRecords(stored, library), 3u);
    ASSERT_EQ(library.placed.size(), 3u);
    EXPECT_EQ(library.placed[1]->position, CVector3(4, 5, 6));
    EXPECT_EQ(library.placed[2]->model, library.FindModelByName("rock"));

    const auto records = moraine::PlacedModelRecords(library);
    // Both spellings of the pine come back as one form, lower case with a backslash, though the
    // file is Trees/Pine.MD3. Two records of one model stay two placements.
    EXPECT_EQ(records,
              (std::vector<moraine::CModelRecord>{
                  {"trees\\pine.md3", {1, 2, 3}}, {"trees\\pine.md3", {4, 5, 6}}, {"rock.md3", {0, 0, 0}}}));
    // The stored name is what the file's path minus work folder and "/models/" gives.
    EXPECT_EQ(records[0].name, moraine::ModelNameFromPath(mod, library.placed[0]->model->path));

    moraine::ProjectLookups lookups;
    lookups.findModel = moraine::ModelLibraryLookup(library);
    EXPECT_EQ(moraine::ResolveModels(stored, lookups).size(), 3u);
}

} // namespace
