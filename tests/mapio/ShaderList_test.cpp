/*
 * Checks that UpdateShaderList adds a script to the shader list of a scripts folder, keeping the
 * lines and line ends already there. The cases run in temporary folders and compare the list byte
 * for byte; an empty return value means success, other text is the error.
 */
#include "mapio/ShaderList.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

struct ListCase {
    const char* name;
    const char* before; // nullptr: no list yet
    const char* after;
};

class ShaderListCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(ShaderListCases, NamesOurScriptAndKeepsTheOthers) {
    const ListCase& c = GetParam();
    testutil::TempDir dir;
    const fs::path scripts = dir / "scripts";
    fs::create_directories(scripts);
    testutil::WriteFile(scripts / "valley.shader", "x");
    testutil::WriteFile(scripts / "common.shader", "x");
    // Not a shader script, so it must not turn up when a new list is made from the folder.
    testutil::WriteFile(scripts / "notes.txt", "x");
    // An empty list differs from a missing one: "" creates a file, which gains our name alone,
    // while nullptr leaves the folder without a list.
    if (c.before) testutil::WriteFile(scripts / "shaderlist.txt", c.before);
    EXPECT_EQ(moraine::UpdateShaderList(scripts, "valley.shader"), "");
    EXPECT_EQ(testutil::ReadFile(scripts / "shaderlist.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    ShaderList, ShaderListCases,
    ::testing::Values(
        // A new list names every script of the folder, or ours would hide the others.
        ListCase{"Absent", nullptr, "common\r\nvalley\r\n"},
        ListCase{"PresentWithoutUs", "sky\nbase\n", "sky\nbase\nvalley\n"},
        ListCase{"PresentWithoutUsNoLastLineEnd", "sky\r\nbase", "sky\r\nbase\r\nvalley\r\n"},
        ListCase{"PresentWithUs", "sky\n  valley \nbase", "sky\n  valley \nbase"},
        ListCase{"PresentButEmpty", "", "valley\r\n"}),
    [](const ::testing::TestParamInfo<ListCase>& test) { return std::string(test.param.name); });

TEST(ShaderList, ExistingListFoundWithoutRegardToCase) {
    testutil::TempDir dir;
    const fs::path scripts = dir / "scripts";
    fs::create_directories(scripts);
    testutil::WriteFile(scripts / "SHADERLIST.TXT", "base\n");
    // The name may come without its extension, and the added line ends in a bare line feed like
    // the line before it.
    EXPECT_EQ(moraine::UpdateShaderList(scripts, "terrain"), "");
    EXPECT_EQ(testutil::ReadFile(scripts / "SHADERLIST.TXT"), "base\nterrain\n");
    EXPECT_FALSE(fs::exists(scripts / "shaderlist.txt"));
}

TEST(ShaderList, AFailedWriteIsReported) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "scripts", "a file where the folder should be");
    EXPECT_NE(moraine::UpdateShaderList(dir / "scripts", "valley"), "");
}

} // namespace
