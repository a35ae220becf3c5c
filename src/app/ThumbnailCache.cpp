/*
 * Keeps a recency list, a map from texture to list node and a running byte total, which change
 * together. touch and a hot insert bring an entry to the front and stamp it with the current pass;
 * trim walks from the back, emptying images until the total fits the budget. insert does not trim,
 * so the caller does that after adding.
 */
#include "app/ThumbnailCache.h"

#include "alphamap/Texture.h"

#include <algorithm>

namespace moraine {

int64_t ThumbnailCache::BytesOf(const Image& image) {
    if (image.IsNull()) return 0;
    const int64_t pixels = int64_t(image.Width()) * image.Height();
    // Palette images take one byte a pixel plus 1024 for the colours: 128 x 128 counts 17408
    // bytes, against 65536 otherwise.
    return image.IsPalette() ? pixels + 256 * 4 : pixels * 4;
}

QSize ThumbnailCache::SizeOf(const CTexture& t) {
    if (!t.thumbnail.IsNull()) return {t.thumbnail.Width(), t.thumbnail.Height()};
    // As CTexture scales it: wide images to the thumbnail width, keeping their proportions.
    if (t.width > CTexture::kThumbnailWidth)
        return {CTexture::kThumbnailWidth,
                std::max(1, int(int64_t(t.height) * CTexture::kThumbnailWidth / t.width))};
    return {t.width, t.height};
}

void ThumbnailCache::insert(CTexture* t, bool hot) {
    if (!t || t->thumbnail.IsNull()) return;
    if (auto it = m_index.find(t); it != m_index.end()) {
        m_bytes -= it->second->bytes;
        m_order.erase(it->second);
        m_index.erase(it);
    }
    const Entry entry{t, BytesOf(t->thumbnail), hot ? m_pass : 0};
    m_bytes += entry.bytes;
    m_index[t] = hot ? m_order.insert(m_order.begin(), entry) : m_order.insert(m_order.end(), entry);
}

bool ThumbnailCache::touch(CTexture* t) {
    auto it = m_index.find(t);
    if (it == m_index.end()) return !t->thumbnail.IsNull();
    // splice relinks the node in place, so the iterator kept in m_index stays valid.
    m_order.splice(m_order.begin(), m_order, it->second);
    it->second->pass = m_pass;
    return !t->thumbnail.IsNull();
}

int ThumbnailCache::trim(const std::function<bool(const CTexture*)>& pinned) {
    int dropped = 0;
    for (auto it = m_order.end(); m_bytes > m_budget && it != m_order.begin();) {
        --it;
        // Pass 0 protects nothing: before the first beginPass an entry stays only if pinned.
        if ((m_pass != 0 && it->pass == m_pass) || (pinned && pinned(it->texture))) continue;
        it->texture->thumbnail = Image();
        m_bytes -= it->bytes;
        m_index.erase(it->texture);
        // erase returns the node after the dropped one, already looked at, so the next --it
        // reaches an unseen one.
        it = m_order.erase(it);
        ++dropped;
    }
    return dropped;
}

void ThumbnailCache::keepOnly(const std::set<const CTexture*>& live) {
    for (auto it = m_order.begin(); it != m_order.end();) {
        if (live.count(it->texture)) {
            ++it;
            continue;
        }
        m_bytes -= it->bytes;
        m_index.erase(it->texture);
        it = m_order.erase(it);
    }
}

void ThumbnailCache::clear() {
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}

} // namespace moraine
