/*
 * Runs the work folder check and the game root test against scratch folders on the real disk. The
 * first test is a table: each row prepares a folder, answers the question through a callback that
 * also records it, and then compares the question, the disk and the notes with the row. The second
 * makes creation fail through a file in the way and through file modes. The third puts a file in a
 * fresh folder and asks whether that makes it a game root.
 */
#include "document/WorkFolders.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using moraine::CheckWorkFolders;

TEST(WorkFolders, OnlyMissingSubFoldersAreOfferedAndMade) {
    // The second row shows how the fields relate: maps and textures exist, so the question names
    // only scripts, and no texture note follows because textures was not made by this call.
    struct Case {
        std::vector<std::string> present;
        bool yes;
        std::vector<std::string> asked; // in the question, in order
        bool textureNote;
    };
    const Case cases[] = {
        {{}, true, {"maps", "scripts", "textures"}, true},
        {{"maps", "textures"}, true, {"scripts"}, false},
        {{"maps", "scripts", "textures"}, true, {}, false},
        {{"scripts"}, false, {"maps", "textures"}, false},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        for (const std::string& sub : c.present)
            fs::create_directories(dir / sub);
        std::string question;
        int asked = 0;
        moraine::Result r = CheckWorkFolders(dir.path(), [&](const std::string& q) {
            ++asked;
            question = q;
            return c.yes;
        });
        // Declining is not a failure: the fourth row answers no, gets no folders and still expects
        // success.
        EXPECT_TRUE(r);
        // All missing folders share a single question, and when none is missing the callback must
        // not run.
        EXPECT_EQ(asked, c.asked.empty() ? 0 : 1);
        if (!c.asked.empty()) {
            std::string expected = "The following folders don't exist and need to be created :\r\n\r\n";
            for (const std::string& sub : c.asked)
                expected += (dir / sub).string() + "\r\n";
            expected += "\r\nDo you let Moraine creating them for you now ?";
            EXPECT_EQ(question, expected);
        }
        for (const char* sub : {"maps", "scripts", "textures"}) {
            const bool wanted =
                std::find(c.present.begin(), c.present.end(), sub) != c.present.end() || c.yes;
            EXPECT_EQ(fs::is_directory(dir / sub), wanted) << sub;
        }
        EXPECT_EQ(r.notes.size(), c.textureNote ? 1u : 0u);
        if (c.textureNote) {
            // With start position 0, rfind can match only at the beginning, so this is a prefix
            // test.
            EXPECT_EQ(r.notes[0].rfind("The texture folder has been created", 0), 0u);
            // The base game's textures need no copying: the note says they are offered as they are.
            EXPECT_NE(r.notes[0].find("The textures of the base game are offered as they are"),
                      std::string::npos);
            EXPECT_EQ(r.notes[0].find("you must now"), std::string::npos);
        }
    }
    // An empty folder asks nothing.
    EXPECT_TRUE(CheckWorkFolders({}, [](const std::string&) {
        ADD_FAILURE();
        return true;
    }));
}

TEST(WorkFolders, FoldersThatCannotBeMadeAreReported) {
    testutil::TempDir dir;
    // A file where the maps folder should be, and a read-only work folder for the others.
    testutil::WriteFile(dir / "maps", "not a folder");
    const fs::path work = dir.path();
    ::chmod(work.c_str(), 0555);
    // Root bypasses mode bits, so access reports even the 0555 folder as writable. The checks on
    // scripts and on the notes hold only for users whom the mode stops.
    const bool rootIgnoresModes = ::access((work / ".").c_str(), W_OK) == 0;
    moraine::Result r = CheckWorkFolders(work, [](const std::string&) { return true; });
    ::chmod(work.c_str(), 0755);
    EXPECT_FALSE(r);
    // This holds for every user, since a regular file already occupies the name maps.
    EXPECT_NE(r.message.find((work / "maps").string()), std::string::npos) << r.message;
    if (!rootIgnoresModes) {
        EXPECT_NE(r.message.find((work / "scripts").string()), std::string::npos);
        EXPECT_TRUE(r.notes.empty());
    }
}

TEST(WorkFolders, GameRootIsKnownByItsEngine) {
    struct Case {
        const char* file;
        bool root;
    };
    for (const Case& c : {Case{"quake3.exe", true}, Case{"ioquake3.x86_64", true}, Case{"Quake3.EXE", true},
                          Case{"quake3", true}, Case{"pak0.pk3", false}, Case{"", false}}) {
        SCOPED_TRACE(c.file);
        testutil::TempDir dir;
        // The empty name stands for a folder with nothing in it, which must not count as a root.
        if (*c.file) testutil::WriteFile(dir / c.file, "engine");
        EXPECT_EQ(moraine::IsQuake3Root(dir.path()), c.root);
        EXPECT_EQ(moraine::IsQuake3Root(dir.path().string() + "/"), c.root);
    }
    // A folder named like an engine is not one.
    testutil::TempDir dir;
    fs::create_directories(dir / "quake3");
    EXPECT_FALSE(moraine::IsQuake3Root(dir.path()));
    EXPECT_FALSE(moraine::IsQuake3Root(dir / "missing"));
}

} // namespace
