#include "common/FileIO.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

size_t Entries(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileGroup, ReplacesEveryTargetOnlyOnCommit) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "a.txt", "old a");
    std::string error;
    moraine::FileGroup group;
    const fs::path a = group.Add(dir / "a.txt", error);
    const fs::path b = group.Add(dir / "new" / "deeper" / "b.pcx", error);
    ASSERT_FALSE(b.empty()) << error;
    EXPECT_EQ(b.extension(), ".pcx"); // writers choose the format by it
    testutil::WriteFile(a, "new a");
    testutil::WriteFile(b, "new b");
    EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(dir / "new" / "deeper" / "b.pcx"));
    ASSERT_EQ(group.Commit(), "");
    EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "new a");
    EXPECT_EQ(testutil::ReadFile(dir / "new" / "deeper" / "b.pcx"), "new b");
    EXPECT_EQ(fs::status(dir / "a.txt").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(Entries(dir.path()), 2u); // no temporary or backup file is left
}

TEST(FileGroup, WithoutCommitNothingChanges) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "a.txt", "old a");
    {
        std::string error;
        moraine::FileGroup group;
        testutil::WriteFile(group.Add(dir / "a.txt", error), "new a");
        testutil::WriteFile(group.Add(dir / "made" / "b.txt", error), "new b");
    }
    EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "old a");
    EXPECT_EQ(Entries(dir.path()), 1u); // the folder it made is gone too
}

TEST(FileGroup, AFailedRenamePutsBackWhatWasReplaced) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "a.txt", "old a");
    std::string error;
    moraine::FileGroup group;
    testutil::WriteFile(group.Add(dir / "a.txt", error), "new a");
    testutil::WriteFile(group.Add(dir / "fresh.txt", error), "new fresh");
    testutil::WriteFile(group.Add(dir / "c.txt", error), "new c");
    // Something takes the last target's place between the writes and the commit.
    fs::create_directories(dir / "c.txt" / "inside");
    const std::string failure = group.Commit();
    EXPECT_NE(failure.find("Cannot write " + (dir / "c.txt").string()), std::string::npos) << failure;
    EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(dir / "fresh.txt"));
    EXPECT_EQ(Entries(dir.path()), 2u);
}

TEST(FileGroup, TargetsThatCannotBeWrittenAreNamed) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "file", "x");
    fs::create_directories(dir / "folder");
    struct Case {
        fs::path target;
        bool mayMakeFolder;
        std::string message; // empty: writable
    };
    const Case cases[] = {
        {dir / "folder", true, "it is a folder"},
        {dir / "missing" / "x.map", false, "the folder " + (dir / "missing").string() + " does not exist"},
        {dir / "missing" / "x.map", true, ""},
        {dir / "file" / "sub" / "x.map", true, (dir / "file").string() + " is not a folder"},
        {dir / "folder" / "x.map", false, ""},
    };
    for (const Case& c : cases) {
        const std::string problem = moraine::CheckWriteTarget(c.target, c.mayMakeFolder);
        if (c.message.empty()) {
            EXPECT_EQ(problem, "") << c.target;
            continue;
        }
        EXPECT_NE(problem.find("Cannot write " + c.target.string() + ": " + c.message), std::string::npos)
            << problem;
        std::string error;
        moraine::FileGroup group;
        if (c.mayMakeFolder) {
            EXPECT_TRUE(group.Add(c.target, error).empty());
        }
    }
    // A folder the system refuses to write into.
    std::string error;
    moraine::FileGroup group;
    EXPECT_TRUE(group.Add("/proc/moraine.map", error).empty());
    EXPECT_NE(error.find("Cannot write /proc/moraine.map: "), std::string::npos) << error;
}

} // namespace
