#include "alphamap/Texture.h"
#include "app/ThumbnailCache.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace moraine;

namespace {

std::vector<std::unique_ptr<CTexture>> Textures(int n) {
    std::vector<std::unique_ptr<CTexture>> all;
    for (int i = 0; i < n; ++i) {
        auto t = std::make_unique<CTexture>();
        EXPECT_TRUE(t->thumbnail.Create(8, 8, 24));
        t->width = t->height = 8;
        all.push_back(std::move(t));
    }
    return all;
}

} // namespace

// The budget holds after every trim; the least recently shown go first, newly listed ones before
// those on screen, and the palette's stay whatever their age.
TEST(ThumbnailCache, StaysWithinItsBudgetDroppingTheLeastRecentlyShown) {
    auto textures = Textures(20);
    const int64_t each = ThumbnailCache::BytesOf(textures[0]->thumbnail);
    ASSERT_GT(each, 0);
    ThumbnailCache cache(5 * each);
    for (auto& t : textures) {
        cache.insert(t.get(), false);
        cache.trim();
        EXPECT_LE(cache.bytes(), cache.budget());
    }
    // Listed cold, the first five stay; the rest lost their pixels but keep their size for the grid.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(cache.holds(textures[i].get()), i < 5) << i;
        EXPECT_EQ(textures[i]->thumbnail.IsNull(), i >= 5) << i;
        EXPECT_EQ(ThumbnailCache::SizeOf(*textures[i]), QSize(8, 8));
    }
    EXPECT_FALSE(cache.touch(textures[10].get()));

    // Shown again: 1 and 3 are touched, 10 is decoded again (hot); 0 is the palette's.
    EXPECT_TRUE(cache.touch(textures[1].get()));
    EXPECT_TRUE(cache.touch(textures[3].get()));
    ASSERT_TRUE(textures[10]->thumbnail.Create(8, 8, 24));
    cache.insert(textures[10].get(), true);
    const CTexture* pinned = textures[0].get();
    EXPECT_EQ(cache.trim([&](const CTexture* t) { return t == pinned; }), 1);
    EXPECT_LE(cache.bytes(), cache.budget());
    for (int i : {0, 1, 3, 10})
        EXPECT_TRUE(cache.holds(textures[i].get())) << i;
    // Of 2 and 4, untouched since they were listed, the later listed one went.
    EXPECT_TRUE(cache.holds(textures[2].get()));
    EXPECT_FALSE(cache.holds(textures[4].get()));

    // A smaller budget with the palette's texture pinned: everything else may go, the pinned one stays
    // and counts.
    cache.setBudget(0);
    cache.trim([&](const CTexture* t) { return t == pinned; });
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), each);

    // What the screen touched in its latest look stays past the budget until the next look.
    cache.setBudget(each);
    for (int i : {1, 2})
        ASSERT_TRUE(textures[i]->thumbnail.Create(8, 8, 24));
    cache.insert(textures[1].get(), false);
    cache.insert(textures[2].get(), false);
    cache.beginPass();
    cache.touch(textures[1].get());
    cache.touch(textures[2].get());
    cache.trim();
    EXPECT_TRUE(cache.holds(textures[1].get()));
    EXPECT_TRUE(cache.holds(textures[2].get()));
    cache.beginPass();
    cache.touch(textures[2].get());
    cache.trim();
    EXPECT_FALSE(cache.holds(textures[1].get()));
    EXPECT_FALSE(cache.holds(pinned));
    EXPECT_EQ(cache.bytes(), each);

    // Textures gone from the document are forgotten without being touched.
    cache.keepOnly({});
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0);
}

// Wide textures are scaled to the thumbnail width, narrow ones kept: the grid's size without pixels.
TEST(ThumbnailCache, SizeWithoutPixelsMatchesTheDecodedThumbnail) {
    struct Case {
        int w, h;
        QSize size;
    };
    for (const Case& c : {Case{512, 256, {128, 64}}, Case{64, 256, {64, 256}}, Case{1024, 4, {128, 1}},
                          Case{128, 128, {128, 128}}}) {
        CTexture t;
        t.width = c.w;
        t.height = c.h;
        EXPECT_EQ(ThumbnailCache::SizeOf(t), c.size) << c.w << "x" << c.h;
    }
}
