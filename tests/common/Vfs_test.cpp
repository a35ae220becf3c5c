/*
 * Checks how game files are looked up across loose folders and pk3 archives: which copy wins, what
 * is listed and what is turned away. Each lookup test builds its folders in a TempDir, opens them
 * with OpenGame or AddGameFolder and then asks by game path. Where copies compete, the content
 * names its source, so a wrong winner shows in the text read. The later tests cover damaged,
 * misleading or very many archives, where one bad entry or archive must not cost the others.
 */
#include "common/Vfs.h"

#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>

using namespace moraine;

using moraine::Vfs;
using testutil::Pk3Entry;
using testutil::TempDir;
using testutil::WritePk3;
namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    testutil::WriteFile(path, content);
}

// A failed read comes back as its message in angle brackets, so a failed comparison shows the
// cause instead of an empty string.
std::string Text(const Vfs& vfs, const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!vfs.Read(path, bytes, error)) return "<" + error + ">";
    return std::string(bytes.begin(), bytes.end());
}

// A game layout: work mod "mymod" with loose files and two archives, the base game beside it.
struct Game {
    // Must stay the first member: work and base are built from it, and members are initialised in
    // the order of their declaration.
    TempDir dir;
    fs::path work = dir / "mymod";
    fs::path base = dir / "baseq3";
    // granite.tga lies in three places, slate.jpg and dune.jpg in two each, and some copies differ
    // in letter case. Each rule of precedence thus has a pair of copies to decide between.
    Game() {
        Put(work / "textures/rock/Granite.TGA", "work loose");
        WritePk3(work / "pak0.pk3", {{"textures/rock/granite.tga", "work pak0"},
                                     {"textures/rock/slate.jpg", "work pak0"},
                                     {"textures/rock/moss/deep.jpg", "nested"}});
        WritePk3(work / "pak1.pk3", {{"Textures/Rock/Slate.jpg", "work pak1"}});
        Put(base / "textures/rock/granite.tga", "base loose");
        Put(base / "textures/sand/dune.jpg", "base loose");
        WritePk3(base / "pak0.pk3", {{"textures/sand/dune.jpg", "base pak0"},
                                     {"textures/sand/ripple.jpg", "base pak0"},
                                     {"models/mapobjects/tree.md3", "md3"}});
    }
};

TEST(Vfs, SearchOrderIsTheEngines) {
    Game game;
    Vfs vfs;
    std::vector<std::string> warnings;
    // No path to baseq3 is passed; it is found beside the work folder.
    vfs.OpenGame(game.work, {}, warnings);
    EXPECT_TRUE(warnings.empty());
    struct Case {
        const char* path;
        const char* content;
        const char* origin;
    } cases[] = {
        {"textures/rock/granite.tga", "work loose", "work"},       // loose before archives
        {"textures/rock/slate.jpg", "work pak1", "work/pak1.pk3"}, // a later archive name wins
        {"textures/sand/dune.jpg", "base loose", "base"},          // work first, then the base game
        {"textures/sand/ripple.jpg", "base pak0", "base/pak0.pk3"},
        {"TEXTURES\\ROCK\\MOSS\\Deep.JPG", "nested", "work/pak0.pk3"}, // any case, either separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto* file = vfs.Find(c.path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Text(vfs, c.path), c.content);
        EXPECT_EQ(vfs.Origin(*file), c.origin);
    }
    EXPECT_EQ(vfs.Find("textures/rock/basalt.tga"), nullptr);
    // The results are used without a null check because the first case of the loop has already
    // asserted that this path is found.
    EXPECT_EQ(vfs.Find("textures/rock/granite.tga")->path, "textures/rock/Granite.TGA"); // spelling kept
    EXPECT_EQ(vfs.LoosePath(*vfs.Find("textures/rock/granite.tga")), game.work / "textures/rock/Granite.TGA");
}

TEST(Vfs, ListsFilesAndFoldersOfEverySource) {
    Game game;
    Vfs vfs;
    std::vector<std::string> warnings;
    vfs.OpenGame(game.work, {}, warnings);
    std::vector<std::string> names;
    for (const auto* f : vfs.List("textures/rock", false))
        names.push_back(f->path);
    // Each path appears once, in the spelling of the winning copy. The order ignores case: by
    // bytes, "Textures" would come before "textures".
    EXPECT_EQ(names, (std::vector<std::string>{"textures/rock/Granite.TGA", "Textures/Rock/Slate.jpg"}));
    // The third file is moss/deep.jpg, which only the recursive listing reaches.
    EXPECT_EQ(vfs.List("Textures/Rock/", true).size(), 3u);
    // Gives the names of direct subfolders only, merged over the sources: sand exists just in the
    // base game.
    EXPECT_EQ(vfs.Folders("textures"), (std::vector<std::string>{"rock", "sand"}));
    EXPECT_EQ(vfs.Folders("textures/rock"), (std::vector<std::string>{"moss"}));
    EXPECT_EQ(vfs.List("models", true).size(), 1u);
}

TEST(Vfs, BrokenArchiveIsLeftOutAndTheRestStays) {
    Game game;
    // By its name pak2 would come before pak1 in the search, so this also shows that a broken
    // archive does not hide the copies behind it.
    testutil::WriteFile(game.work / "pak2.pk3", "this is not a zip file at all");
    Vfs vfs;
    std::vector<std::string> warnings;
    vfs.OpenGame(game.work, {}, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("pak2.pk3"), std::string::npos);
    EXPECT_EQ(Text(vfs, "textures/rock/slate.jpg"), "work pak1");
}

// Writes a stored entry, then rewrites the sizes its headers state.
void PatchSizes(const fs::path& pk3, uint32_t compressed, uint32_t uncompressed, bool central, bool local) {
    std::string bytes = testutil::ReadFile(pk3);
    // Zip numbers are little-endian: 150 is written as 96 00 00 00 in hex.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    // Finds headers by their signature, which works because the test data does not contain one.
    // The fixed part of a central header is 46 bytes long, so this bound keeps the writes inside
    // the string.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        // Zip states the sizes twice, in the central directory and in the local header before the
        // data, at different offsets. Both are patched separately so that a caller can make them
        // agree or differ.
        if (central && std::memcmp(&bytes[at], "PK\x01\x02", 4) == 0) {
            put(at + 20, compressed);
            put(at + 24, uncompressed);
        }
        if (local && std::memcmp(&bytes[at], "PK\x03\x04", 4) == 0) {
            put(at + 18, compressed);
            put(at + 22, uncompressed);
        }
    }
    testutil::WriteFile(pk3, bytes);
}

TEST(Vfs, EntryLyingAboutItsSizeIsRefused) {
    struct Case {
        const char* name;
        uint32_t compressed, uncompressed;
    } cases[] = {
        {"huge", 100, 0x7FFFFFFF}, // claims 2 GB: refused before any allocation
        {"longer", 100, 150},      // stored, but the sizes disagree
        {"both longer", 150, 150}, // reads past the entry
        {"shorter", 10, 10},       // data left over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path pk3 = dir / "mod/pak0.pk3";
        // The entry really holds 100 stored bytes, the number that the sizes in the table
        // contradict.
        WritePk3(pk3, {{"data.bin", std::string(100, 'x'), true}, {"ok.txt", "fine", true}});
        PatchSizes(pk3, c.compressed, c.uncompressed, true, true);
        Vfs vfs;
        std::vector<std::string> warnings;
        vfs.AddGameFolder(dir / "mod", "work", warnings);
        EXPECT_TRUE(warnings.empty()); // the archive itself stays usable
        // Only looked up, not read: PatchSizes changes the headers of every entry, so the sizes of
        // ok.txt are wrong now as well.
        EXPECT_NE(vfs.Find("ok.txt"), nullptr);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(vfs.Read("data.bin", bytes, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Vfs, BaseFolderBesideTheWorkFolder) {
    TempDir dir;
    fs::create_directories(dir / "mymod");
    fs::create_directories(dir / "BaseOA");
    fs::create_directories(dir / "elsewhere");
    EXPECT_EQ(Vfs::FindBaseFolder(dir / "mymod", {}), dir / "BaseOA");
    // With a trailing slash, parent_path gives mymod itself rather than the folder around it, so
    // the search must allow for that.
    EXPECT_EQ(Vfs::FindBaseFolder(dir / "mymod/", {}), dir / "BaseOA");
    // A work folder that is itself the base game gets no second base, shown by the empty path.
    EXPECT_EQ(Vfs::FindBaseFolder(dir / "BaseOA", {}), fs::path());
    // A folder given explicitly wins over the one found beside the work folder.
    EXPECT_EQ(Vfs::FindBaseFolder(dir / "mymod", dir / "elsewhere"), dir / "elsewhere");
    fs::create_directories(dir / "baseq3");
    // With both present, baseq3 is preferred to BaseOA.
    EXPECT_EQ(Vfs::FindBaseFolder(dir / "mymod", {}), dir / "baseq3");
}

// A base folder of many downloaded maps: more archives than the process may hold open files. Every one
// is kept and every one reads.
TEST(Vfs, MoreArchivesThanOpenFilesAreAllKept) {
    TempDir dir;
    constexpr int kArchives = 200;
    for (int i = 0; i < kArchives; ++i)
        WritePk3(dir / "mod" / ("map" + std::to_string(1000 + i) + ".pk3"),
                 {{"maps/m" + std::to_string(i) + ".txt", "map " + std::to_string(i)}});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit lowered = old;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without special rights.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Vfs vfs;
    std::vector<std::string> warnings;
    vfs.AddGameFolder(dir / "mod", "work", warnings);
    std::vector<std::string> read;
    // 200 archives cannot all stay open under a limit of 64. The second round returns to archives
    // that must have been closed in between.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kArchives; ++i)
            read.push_back(Text(vfs, "maps/m" + std::to_string(i) + ".txt"));
    // Restored before the checks, which is why the texts are collected first and compared
    // afterwards.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The extra source is the folder itself, which counts beside its archives.
    EXPECT_EQ(vfs.sources().size(), size_t(kArchives + 1));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kArchives; ++i)
            EXPECT_EQ(read[size_t(round * kArchives + i)], "map " + std::to_string(i));
}

// Names that would end a map's quoted value or a shader's block never enter the game files; the total
// entry budget leaves out the archive that would pass it, with a message.
TEST(Vfs, UnwritableNamesAndEntriesBeyondTheBudgetAreLeftOut) {
    TempDir dir;
    WritePk3(dir / "mod/pak1.pk3", {{"models/ok.md3", "a"},
                                    {"models/x\"}\n{\"classname\" \"light.md3", "b"},
                                    {"textures/t/bad}.tga", "c"},
                                    {"textures/t/cr\r.tga", "d"}});
    WritePk3(dir / "mod/pak0.pk3", {{"one.txt", "1"}, {"two.txt", "2"}});
    Put(dir / "mod/textures/t/loose\".tga", "e");
    Vfs vfs;
    // pak1 is counted first, and its four entries all count although three are dropped for their
    // names. With the two of pak0 that makes at least 6, so pak0 is left out whole; counting only
    // kept names would have let it in.
    vfs.SetEntryBudget(5);
    std::vector<std::string> warnings;
    vfs.AddGameFolder(dir / "mod", "work", warnings);
    std::vector<std::string> listed;
    for (const VfsFile* file : vfs.List("", true))
        listed.push_back(file->path);
    EXPECT_EQ(listed, std::vector<std::string>{"models/ok.md3"});
    // One message covers the three names in pak1 and one covers pak0. The loose file with a quote
    // in its name is dropped without a message.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("3 entries left out, their names hold a quote"), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("pak0.pk3 left out: its 2 entries would pass the limit of 5"),
              std::string::npos)
        << warnings[1];
    EXPECT_FALSE(IsWritableGameName("a\nb"));
    EXPECT_TRUE(IsWritableGameName("textures/base_wall/metal(2)-x.jpg"));
}

} // namespace
