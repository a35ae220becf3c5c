/*
 * Checks how files are replaced on disk: as a group, one by one, through links, and beside
 * leftovers of earlier writes. A FileGroup hands out a temporary path for each target, the caller
 * writes there, and Commit puts all of them in place. Without a commit, or when one fails, the old
 * state has to come back, folders included. Errors are returned as text, with an empty string for
 * success. Most tests also count folder entries, which exposes temporary files left behind.
 */
#include "common/FileIO.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

// Counts what lies directly in the folder, hidden names included, so a leftover temporary file
// raises the number. Subfolders count as one and aren't entered.
size_t Entries(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileGroup, ReplacesEveryTargetOnlyOnCommit) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "a.txt", "old a");
    std::string error;
    moraine::FileGroup group;
    const fs::path a = group.Add(dir / "a.txt", error);
    // Add also makes the missing folders, since the caller writes to the returned path right away.
    // An empty path would mean failure, with the reason in error.
    const fs::path b = group.Add(dir / "new" / "deeper" / "b.pcx", error);
    ASSERT_FALSE(b.empty()) << error;
    EXPECT_EQ(b.extension(), ".pcx"); // writers choose the format by it
    testutil::WriteFile(a, "new a");
    testutil::WriteFile(b, "new b");
    // Between the writes and the commit, readers still see the old content, and the new target
    // doesn't exist yet.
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
        // The block is what ends the group's life: its destructor runs at the closing brace and,
        // with no commit made, has to remove the temporary files.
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
    // A file can't be renamed onto a folder, so the third target fails after the first two are in
    // place. Undoing then takes two forms: a.txt gets its old content back, while fresh.txt, which
    // didn't exist before, is deleted.
    const std::string failure = group.Commit();
    EXPECT_NE(failure.find("Cannot write " + (dir / "c.txt").string()), std::string::npos) << failure;
    EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(dir / "fresh.txt"));
    // The two entries are a.txt and the folder c.txt; the backup and the temporary files are gone.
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
    // The same path under a missing folder appears twice, because mayMakeFolder alone decides
    // whether it is writable. A plain file in the middle of a path is refused even when folders
    // may be made.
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
        // Add makes missing folders itself, so it would succeed for the case refused only because
        // mayMakeFolder is false. That case is left to CheckWriteTarget.
        if (c.mayMakeFolder) {
            EXPECT_TRUE(group.Add(c.target, error).empty());
        }
    }
    // A folder the system refuses to write into.
    std::string error;
    moraine::FileGroup group;
    // The kernel lets no one create files in /proc, so this fails for root too, where a folder
    // without write permission would not.
    EXPECT_TRUE(group.Add("/proc/moraine.map", error).empty());
    EXPECT_NE(error.find("Cannot write /proc/moraine.map: "), std::string::npos) << error;
}

// Saving through a link replaces the file it names and leaves the link; the file keeps its mode. Both
// writers do it, and a link to nothing is named as such.
TEST(FileIO, WritesGoThroughLinksAndKeepTheFileMode) {
    testutil::TempDir dir;
    fs::create_directories(dir / "real");
    const fs::path real = dir / "real" / "real.mrn", link = dir / "link.mrn";
    testutil::WriteFile(real, "old");
    // 0600 differs from the mode a new file gets, so a writer that replaced the file without
    // carrying its mode over would be noticed.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    // The target is relative and counts from the link's own folder, not from the current
    // directory.
    fs::create_symlink("real/real.mrn", link);
    const std::function<std::string(const fs::path&, const std::string&)> writers[] = {
        [](const fs::path& path, const std::string& text) { return WriteFileAtomic(path, text); },
        [](const fs::path& path, const std::string& text) {
            FileGroup group;
            std::string error;
            const fs::path temp = group.Add(path, error);
            if (temp.empty()) return error;
            if (WriteError w = WriteFileAtomic(temp, text); !w.empty()) return w;
            return group.Commit();
        },
    };
    for (const auto& write : writers) {
        // The position in the array goes into the text, "new 0" and then "new 1", so the second
        // writer can't pass on what the first one wrote.
        const std::string text = "new " + std::to_string(&write - writers);
        ASSERT_EQ(write(link, text), "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(testutil::ReadFile(real), text);
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // The temporary file belongs beside the real file and not beside the link; both folders
        // are counted to see that neither keeps one.
        EXPECT_EQ(Entries(dir / "real"), 1u);
        EXPECT_EQ(Entries(dir.path()), 2u);
    }
    // A new file gets the usual mode.
    ASSERT_EQ(WriteFileAtomic(dir / "fresh.txt", "x"), "");
    EXPECT_EQ(fs::status(dir / "fresh.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    fs::create_symlink("nowhere/gone.mrn", dir / "dangling.mrn");
    EXPECT_EQ(WriteFileAtomic(dir / "dangling.mrn", "x"),
              "Cannot write " + (dir / "dangling.mrn").string() + ": it is a link to " +
                  (dir / "nowhere/gone.mrn").string() + ", which does not exist");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.mrn"));
}

// What a killed save or export left behind is ours to remove once it is old; everything else stays.
TEST(FileIO, StaleTemporariesAreRemovedBeforeWritingBesideThem) {
    testutil::TempDir dir;
    // Names to be removed start with a dot and carry six random characters, either after .tmp at
    // the end or before a known extension. The others each miss a part: the dot, the random
    // characters or, with .doc, the extension.
    const struct {
        const char* name;
        bool ours;
    } files[] = {
        {".valley.mrn.tmp123456", true}, {".valley.Ab3xY9.map", true},  {".valley.q1W2e3.old", true},
        {".canyon.zzzzzz.shader", true}, {".valley.mrn", false},        {"valley.mrn.tmp123456", false},
        {".notes.txt", false},           {".valley.Ab3xY9.doc", false}, {".bashrc", false},
    };
    // The age keeps a save that is still running in another process from losing its file: two
    // hours count as stale, while the file made just below is left alone.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& f : files) {
        EXPECT_EQ(IsOwnTemporaryName(f.name), f.ours) << f.name;
        testutil::WriteFile(dir / f.name, "x");
        fs::last_write_time(dir / f.name, old);
    }
    testutil::WriteFile(dir / ".fresh.mrn.tmp654321", "a save in progress elsewhere");
    // Writing one project cleans the whole folder, so the leftovers of canyon go as well, not only
    // those of valley.
    ASSERT_EQ(WriteFileAtomic(dir / "valley.mrn", "project"), "");
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(dir / f.name), !f.ours) << f.name;
    EXPECT_TRUE(fs::exists(dir / ".fresh.mrn.tmp654321"));
    // With an age limit of zero the recent file counts as stale too. It is the only one of our
    // names still there, so the result is 1.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path(), std::chrono::seconds(0)), 1);
}

} // namespace
