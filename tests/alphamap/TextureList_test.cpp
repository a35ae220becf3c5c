/*
 * Exercises a texture list against real picture files: filling it from a folder, finding or
 * loading one by path, placing thumbnails and dropping what is no longer used. Each test gets a
 * fresh temporary folder with four generated pictures and an empty list. The list puts new
 * textures at the front, so the tests take front() as the last one loaded. Removal works in two
 * steps, MarkUsed setting the flags and RemoveUnused acting on them later, and the last test
 * depends on that order.
 */
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "common/Image.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace moraine;

using testutil::TempDir;

namespace {

// The ASSERTs return from this helper only: the failure is recorded, but the calling SetUp goes
// on. Red holds x and the next byte y, so pixel (3, 2) is 0x0203.
void MakeImage(const std::filesystem::path& path, int w, int h) {
    moraine::Image image;
    ASSERT_TRUE(image.Create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetColorForPixel(x, y, uint32_t(x & 0xFF) | (uint32_t(y & 0xFF) << 8));
    moraine::ImageFormat format;
    ASSERT_TRUE(moraine::ImageFormatFromExtension(path, format));
    std::string error;
    ASSERT_TRUE(moraine::SaveImage(path, image, format, error)) << error;
}

class TextureFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The capital R shows that short names come out in lower case, as "rock/a".
        folder = dir.path() / "Rock";
        std::filesystem::create_directories(folder / "sub");
        MakeImage(folder / "a.jpg", 256, 512);
        MakeImage(folder / "b.TGA", 64, 1024);
        MakeImage(folder / "c.bmp", 8, 8);
        MakeImage(folder / "sub" / "d.jpg", 8, 8);
    }
    TempDir dir;
    std::filesystem::path folder;
    CTextureList list;
};

TEST_F(TextureFolder, AddFolderLoadsFilteredFilesNewestFirst) {
    // Two of the four files: c.bmp is not in the filter, sub/d.jpg is not reached because
    // subfolders are skipped, and b.TGA matches despite its capitals.
    EXPECT_EQ(list.AddFolder(folder, "jpg;tga"), 2);
    ASSERT_EQ(list.Count(), 2);
    const CTexture& first = *list.Textures().front();
    const CTexture& second = *list.Textures().back();
    EXPECT_EQ(first.GetShortName(), "rock/b"); // listed after a, so drawn above it
    EXPECT_EQ(second.GetShortName(), "rock/a");
    EXPECT_EQ(second.GetCaption(), "256x512 - JPG - rock/a");
    // 256 x 512 is halved to a width of 128, and the height follows.
    EXPECT_EQ(second.GetThumbnail().Width(), 128);
    EXPECT_EQ(second.GetThumbnail().Height(), 256);
    EXPECT_EQ(first.GetThumbnail().Width(), 64); // narrow textures keep their size, however tall
    EXPECT_EQ(first.GetThumbnail().Height(), 1024);
    EXPECT_EQ(first.GetCaption(), "64x1024 - TGA - rock/b");
    EXPECT_EQ(second.GetProjectName(), "rock\\a.jpg");
    EXPECT_EQ(second.GetWidth(), 256);
    // Four bytes a pixel, although the file was written with 24 bits.
    EXPECT_EQ(second.GetGlPixels().size(), size_t(256 * 512 * 4));

    // A margin of 20 above, between and below the two thumbnails, 1340 in all; the second starts
    // at 1064.
    EXPECT_EQ(list.LayOut(), 20 + 1024 + 20 + 256 + 20);
    EXPECT_EQ(list.TextureAt(8, 20), &first);
    EXPECT_EQ(list.TextureAt(8, 20 + 1024 + 20), &second);
    EXPECT_EQ(list.TextureAt(8, 20 + 1024 + 5), nullptr); // the gap between thumbnails
    EXPECT_EQ(list.AddFolder(folder, "jpg;tga"), 0);      // found by path
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(TextureFolder, FilterIsASubstringTest) {
    // The extension is looked up inside the filter text, and "pg" occurs in "jpg".
    std::filesystem::copy_file(folder / "a.jpg", folder / "e.pg");
    EXPECT_EQ(list.AddFolder(folder, "jpg"), 2); // a.jpg and e.pg
    EXPECT_EQ(list.AddFolder(dir.path() / "missing", "jpg"), 0);
}

TEST_F(TextureFolder, FindOrLoadIgnoresCaseAndSkipsBadFiles) {
    CTexture* t = list.FindOrLoad((dir.path() / "ROCK" / "A.JPG").string());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPath(), moraine::TextureIdentity((folder / "a.jpg").string()));
    EXPECT_EQ(list.FindOrLoad((folder / "a.jpg").string()), t);
    testutil::WriteFile(folder / "bad.jpg", "not a picture");
    EXPECT_EQ(list.FindOrLoad((folder / "bad.jpg").string()), nullptr);
    EXPECT_EQ(list.FindOrLoad((folder / "none.jpg").string()), nullptr);
    // The two failed loads left no entry behind.
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(TextureFolder, RemoveUnusedKeepsWhatIsMarkedOrReferenced) {
    list.AddFolder(folder, "jpg;tga;bmp");
    ASSERT_EQ(list.Count(), 3);
    // Loaded as a, b, c, so the list runs c, b, a.
    auto it = list.Textures().begin();
    CTexture* c = (it++)->get();
    CTexture* b = (it++)->get();
    CTexture* a = it->get();
    CAlphamapMan palette;
    palette.AddEntry(0x10);
    palette.SetTexture(0, b);
    list.SetSelection(c);
    // a is marked as the texture passed in and b through palette entry 0; being selected does not
    // mark c.
    list.MarkUsed(a, palette);
    EXPECT_TRUE(a->inUse);
    EXPECT_TRUE(b->inUse);
    EXPECT_FALSE(c->inUse);
    EXPECT_TRUE(list.RemoveUnused(a, palette)); // the selection went
    EXPECT_EQ(list.GetSelection(), nullptr);
    EXPECT_EQ(list.Count(), 2);

    // Deleting the palette index keeps its texture until the next MarkUsed.
    palette.RemoveEntry(0);
    EXPECT_FALSE(list.RemoveUnused(a, palette));
    EXPECT_EQ(list.Count(), 2);
    // Marks are made afresh: with no current texture and an empty palette, a and b lose theirs and
    // both go.
    list.MarkUsed(nullptr, palette);
    list.RemoveUnused(nullptr, palette);
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
