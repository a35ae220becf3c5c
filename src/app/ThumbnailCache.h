// The texture window's thumbnails kept within a byte budget: a game lists thousands of textures, but
// only those on screen and near it need their pixels. The least recently shown are dropped first
// (their CTexture::thumbnail emptied) and decoded again from the game files when they come back.
#pragma once

#include <QSize>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <unordered_map>

namespace moraine {

class CTexture;
class Image;

class ThumbnailCache {
public:
    // Enough for a tall column of thumbnails and a few screens around it.
    static constexpr int64_t kDefaultBudget = int64_t(32) << 20;

    explicit ThumbnailCache(int64_t budget = kDefaultBudget) : m_budget(budget) {}

    // The thumbnail of t is decoded: it counts from now on. hot puts it first in line to stay (it is
    // on screen); otherwise it is the first to go.
    void insert(CTexture* t, bool hot);
    // A new look at what the screen shows: what it touches (and what comes decoded for it) is not
    // dropped until the next look, even past the budget, so a screen larger than the budget does not
    // decode the same thumbnails over and over.
    void beginPass() { ++m_pass; }
    // t is on screen or near it: kept longest. False when its thumbnail is not held (decode it again).
    bool touch(CTexture* t);
    // Drops the least recently shown thumbnails until the budget holds; pinned ones (the palette's)
    // and those of the current look stay and still count. Returns how many were dropped.
    int trim(const std::function<bool(const CTexture*)>& pinned = {});
    // Forgets textures that are gone from the document.
    void keepOnly(const std::set<const CTexture*>& live);
    void clear();

    bool holds(const CTexture* t) const { return m_index.count(t) != 0; }
    int64_t bytes() const { return m_bytes; }
    int64_t budget() const { return m_budget; }
    void setBudget(int64_t budget) { m_budget = budget; }
    size_t count() const { return m_order.size(); }

    // The thumbnail's size whether it is held or not (from the texture's own size as the window
    // scales it), so the grid is laid out without the pixels.
    static QSize SizeOf(const CTexture& t);
    static int64_t BytesOf(const Image& image);

private:
    struct Entry {
        CTexture* texture;
        int64_t bytes;
        uint64_t pass; // the look that last touched it; 0 for none
    };
    int64_t m_budget;
    uint64_t m_pass = 0;
    int64_t m_bytes = 0;
    std::list<Entry> m_order; // most recently shown first
    std::unordered_map<const CTexture*, std::list<Entry>::iterator> m_index;
};

} // namespace moraine
