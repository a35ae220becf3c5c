/*
 * Holds an image as packed colours, red in the lowest byte and alpha in the highest, and converts
 * it between palette and direct colour. An 8-bit image keeps a palette index per pixel in
 * m_indices; a 24- or 32-bit image keeps a 32-bit value per pixel in m_colours, so m_bits decides
 * which vector counts and must change together with them. Quantize turns the second form into the
 * first, exactly when 256 colours suffice and otherwise through MedianCut; ConvertTo32BPP goes the
 * other way. Palette entries are stored here without alpha.
 */
#include "common/Image.h"

#include "common/TextBuffer.h"

#include <algorithm>
#include <cctype>

namespace moraine {

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr uint32_t kOpaque = 0xFF000000u;

int Channel(uint32_t c, int shift) {
    return int((c >> shift) & 0xFF);
}

uint32_t Pack(int r, int g, int b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

// Median cut over a 15-bit colour histogram: enough for a palette of ground colours.
struct Box {
    // Bounds are inclusive bucket numbers, 0 to 31 on each axis, in the order red, green, blue.
    int lo[3], hi[3];
    uint64_t count = 0;
};

class MedianCut {
public:
    explicit MedianCut(const std::vector<uint32_t>& pixels) : m_hist(32768, 0) {
        for (uint32_t c : pixels)
            ++m_hist[Key(c)];
    }

    // Keeps the top five bits of each channel: red 255, green 128, blue 0 become 31, 16, 0 and the
    // key 31 + 16 * 32 = 543. Alpha plays no part.
    static int Key(uint32_t c) {
        return (Channel(c, 3) & 0x1F) | ((Channel(c, 11) & 0x1F) << 5) | ((Channel(c, 19) & 0x1F) << 10);
    }

    // Fills the palette (up to 256 entries) and the bucket -> palette index table.
    void Build(std::array<uint32_t, 256>& palette, std::vector<uint8_t>& lookup) {
        std::vector<Box> boxes;
        Box all{{0, 0, 0}, {31, 31, 31}, 0};
        Shrink(all);
        if (all.count) boxes.push_back(all);
        while (boxes.size() < 256) {
            int best = -1, bestSpan = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                for (int a = 0; a < 3; ++a) {
                    int span = boxes[i].hi[a] - boxes[i].lo[a];
                    if (span > bestSpan) best = int(i), bestSpan = span;
                }
            }
            if (best < 0) break;
            Box b = boxes[size_t(best)];
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (b.hi[a] - b.lo[a] > b.hi[axis] - b.lo[axis]) axis = a;
            // Adds up slices until half the pixels lie at or below cut. With counts 10, 0, 90 in
            // slices 0 to 2 the target is 50 and the loop runs on to 2; the clamp then brings cut
            // back to 1, so the 10 and the 90 are parted.
            uint64_t half = 0, target = b.count / 2;
            int cut = b.lo[axis];
            for (; cut < b.hi[axis]; ++cut) {
                half += Slice(b, axis, cut);
                if (half >= target) break;
            }
            cut =
                std::min(cut, b.hi[axis] - 1); // both halves keep colours: tight bounds hold one at each end
            Box low = b, high = b;
            low.hi[axis] = cut;
            high.lo[axis] = cut + 1;
            Shrink(low);
            Shrink(high);
            boxes[size_t(best)] = low;
            if (high.count) boxes.push_back(high);
        }
        palette.fill(0);
        lookup.assign(32768, 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            uint64_t sum[3] = {0, 0, 0}, n = 0;
            ForEach(boxes[i], [&](int r, int g, int b, uint32_t count) {
                sum[0] += uint64_t(r) * count, sum[1] += uint64_t(g) * count, sum[2] += uint64_t(b) * count;
                n += count;
                lookup[size_t(r | (g << 5) | (b << 10))] = uint8_t(i);
            });
            // The mean bucket is scaled from 0..31 to 0..255: a mean of 16 gives 16 * 255 / 31 =
            // 131, and 31 gives 255.
            if (n)
                palette[i] = Pack(int(sum[0] * 255 / (31 * n)), int(sum[1] * 255 / (31 * n)),
                                  int(sum[2] * 255 / (31 * n)));
        }
    }

private:
    template <class F> void ForEach(const Box& b, F f) const {
        for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int r = b.lo[0]; r <= b.hi[0]; ++r)
                    if (uint32_t n = m_hist[size_t(r | (g << 5) | (bl << 10))]) f(r, g, bl, n);
    }
    uint64_t Slice(const Box& b, int axis, int v) const {
        Box s = b;
        s.lo[axis] = s.hi[axis] = v;
        uint64_t n = 0;
        ForEach(s, [&](int, int, int, uint32_t c) { n += c; });
        return n;
    }
    // Tightens a box around the colours it holds and counts them.
    void Shrink(Box& b) const {
        // The bounds start reversed so that the first colour sets both ends. A box without colours
        // keeps its old bounds and gets a count of 0.
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        uint64_t n = 0;
        ForEach(b, [&](int r, int g, int bl, uint32_t c) {
            const int v[3] = {r, g, bl};
            for (int a = 0; a < 3; ++a)
                lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
            n += c;
        });
        b.count = n;
        if (n)
            for (int a = 0; a < 3; ++a)
                b.lo[a] = lo[a], b.hi[a] = hi[a];
    }

    std::vector<uint32_t> m_hist;
};

} // namespace

// Looks at the last three characters of the name, with or without a dot, and falls back to Bmp.
// ImageFormatFromExtension wants a whole known extension, and otherwise returns false and leaves
// format unchanged.
ImageFormat ImageFormatForPath(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    const std::string ext = LowerAscii(name.size() >= 3 ? name.substr(name.size() - 3) : name);
    if (ext == "pcx") return ImageFormat::Pcx;
    if (ext == "png") return ImageFormat::Png;
    return ImageFormat::Bmp;
}

bool ImageFormatFromExtension(const std::filesystem::path& path, ImageFormat& format) {
    const std::string ext = LowerAscii(path.extension().string());
    if (ext == ".pcx")
        format = ImageFormat::Pcx;
    else if (ext == ".png")
        format = ImageFormat::Png;
    else if (ext == ".bmp")
        format = ImageFormat::Bmp;
    else if (ext == ".jpg" || ext == ".jpeg")
        format = ImageFormat::Jpeg;
    else if (ext == ".tga")
        format = ImageFormat::Tga;
    else
        return false;
    return true;
}

bool Image::Create(int width, int height, int bitsPerPixel) {
    // These tests come before Clear, so a refused size leaves the image as it was. The product is
    // taken in 64 bits so that it cannot overflow.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        int64_t(width) * height > kMaxPixels)
        return false;
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
    Clear();
    m_width = width;
    m_height = height;
    m_bits = bitsPerPixel;
    const size_t n = size_t(width) * size_t(height);
    if (bitsPerPixel == 8)
        m_indices.assign(n, 0);
    else
        m_colours.assign(n, kOpaque);
    return true;
}

void Image::Clear() {
    m_width = m_height = m_bits = 0;
    m_palette.fill(0);
    m_indices = {};
    m_colours = {};
}

uint32_t Image::GetColorFromIndex(int index) const {
    return index >= 0 && index < 256 ? m_palette[size_t(index)] : 0;
}

void Image::SetColorForIndex(int index, uint32_t colour) {
    // Alpha is dropped because GetIndexFromColor compares with the alpha bits masked off.
    if (index >= 0 && index < 256) m_palette[size_t(index)] = colour & kRgbMask;
}

uint32_t Image::GetColorFromPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const size_t i = size_t(y) * size_t(m_width) + size_t(x);
    return m_bits == 8 ? m_palette[m_indices[i]] : m_colours[i] & kRgbMask;
}

void Image::SetColorForPixel(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    const size_t i = size_t(y) * size_t(m_width) + size_t(x);
    if (m_bits != 8) {
        m_colours[i] = (colour & kRgbMask) | kOpaque;
        return;
    }
    int index = GetIndexFromColor(colour);
    if (index < 0) {
        // No exact entry: the nearest palette colour.
        int64_t best = INT64_MAX;
        // The least squared distance over the three channels wins; on a tie the lowest index does.
        for (int k = 0; k < 256; ++k) {
            int64_t d = 0;
            for (int s = 0; s < 24; s += 8) {
                int64_t e = Channel(colour, s) - Channel(m_palette[size_t(k)], s);
                d += e * e;
            }
            if (d < best) best = d, index = k;
        }
    }
    m_indices[i] = uint8_t(index);
}

uint8_t Image::GetIndexFromPixel(int x, int y) const {
    if (m_bits != 8 || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_indices[size_t(y) * size_t(m_width) + size_t(x)];
}

void Image::SetIndexForPixel(int x, int y, uint8_t index) {
    if (m_bits != 8 || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_indices[size_t(y) * size_t(m_width) + size_t(x)] = index;
}

int Image::GetIndexFromColor(uint32_t colour) const {
    colour &= kRgbMask;
    for (int k = 0; k < 256; ++k)
        if (m_palette[size_t(k)] == colour) return k;
    return -1;
}

void Image::Flip() {
    for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
        if (m_bits == 8)
            std::swap_ranges(IndexRow(top), IndexRow(top) + m_width, IndexRow(bottom));
        else
            std::swap_ranges(ColourRow(top), ColourRow(top) + m_width, ColourRow(bottom));
    }
}

// A 24-bit image is already stored as 32-bit values and needs only the new m_bits. An 8-bit one is
// looked up pixel by pixel before its palette is wiped.
void Image::ConvertTo32BPP() {
    if (IsNull() || m_bits == 32) return;
    if (m_bits == 8) {
        m_colours.resize(m_indices.size());
        for (size_t i = 0; i < m_indices.size(); ++i)
            m_colours[i] = m_palette[m_indices[i]] | kOpaque;
        m_indices = {};
        m_palette.fill(0);
    }
    m_bits = 32;
}

void Image::ConvertTo24BPP() {
    if (IsNull()) return;
    ConvertTo32BPP();
    // Overwrites the alpha a 32-bit image may carry; the storage stays at 32 bits a pixel.
    for (uint32_t& c : m_colours)
        c |= kOpaque;
    m_bits = 24;
}

void Image::Quantize() {
    if (IsNull() || m_bits == 8) return;
    // Open addressing over 1024 slots: at most 256 colours are kept, so probes stay short.
    constexpr size_t kSlots = 1024;
    // Cannot clash with a real key, since the colours looked up are masked and have a zero top
    // byte.
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> keys(kSlots, kEmpty);
    std::vector<uint8_t> values(kSlots, 0);
    auto slotOf = [&](uint32_t c) {
        // The multiplication scatters the colours, and the top 10 of its 32 bits give a slot from
        // 0 to 1023. A slot taken by another colour leads to the next one, wrapping at the end;
        // the search ends because at least 768 slots stay empty.
        size_t i = (c * 2654435761u) >> 22;
        while (keys[i] != kEmpty && keys[i] != c)
            i = (i + 1) & (kSlots - 1);
        return i;
    };
    std::vector<uint32_t> distinct;
    uint32_t last = kEmpty;
    for (uint32_t c : m_colours) {
        c &= kRgbMask;
        if (c == last) continue;
        last = c;
        const size_t i = slotOf(c);
        if (keys[i] == kEmpty) {
            // The 257th colour settles the matter: it is added only to push the size past 256,
            // which selects the median cut below, and the remaining pixels need not be read.
            if (distinct.size() == 256) {
                distinct.push_back(c);
                break;
            }
            keys[i] = c;
            distinct.push_back(c);
        }
    }
    std::vector<uint8_t> indices(m_colours.size());
    if (distinct.size() <= 256) {
        // Sorting makes the palette depend on the colours alone, not on where they first appear.
        std::sort(distinct.begin(), distinct.end());
        m_palette.fill(0);
        for (size_t k = 0; k < distinct.size(); ++k) {
            m_palette[k] = distinct[k];
            values[slotOf(distinct[k])] = uint8_t(k);
        }
        last = kEmpty;
        uint8_t lastIndex = 0;
        for (size_t i = 0; i < m_colours.size(); ++i) {
            const uint32_t c = m_colours[i] & kRgbMask;
            if (c != last) last = c, lastIndex = values[slotOf(c)];
            indices[i] = lastIndex;
        }
    } else {
        MedianCut cut(m_colours);
        std::vector<uint8_t> lookup;
        cut.Build(m_palette, lookup);
        for (size_t i = 0; i < m_colours.size(); ++i)
            indices[i] = lookup[size_t(MedianCut::Key(m_colours[i]))];
    }
    m_indices = std::move(indices);
    m_colours = {};
    m_bits = 8;
}

bool Image::Posterize(int levels) {
    if (IsNull() || levels < 2 || levels > 256) return false;
    uint8_t table[256];
    // With 4 levels an input of 100 falls in step 100 * 4 / 256 = 1 and comes out as 255 / 3 = 85;
    // the possible outputs are 0, 85, 170 and 255. A single level would divide by zero, hence the
    // lower limit.
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t((v * levels / 256) * 255 / (levels - 1));
    auto map = [&](uint32_t c) {
        return (c & 0xFF000000u) | table[c & 0xFF] | (uint32_t(table[(c >> 8) & 0xFF]) << 8) |
               (uint32_t(table[(c >> 16) & 0xFF]) << 16);
    };
    // For 8 bits only the palette changes and the indices stay, though several entries may then
    // hold the same colour.
    if (m_bits == 8)
        for (uint32_t& c : m_palette)
            c = map(c);
    else
        for (uint32_t& c : m_colours)
            c = map(c);
    return true;
}

// The last row is written first, each pixel as red, green, blue, alpha whatever the machine's byte
// order. Zero width or height gives an empty vector.
std::vector<uint8_t> Image::ToRgbaBottomUp() const {
    std::vector<uint8_t> out(size_t(m_width) * size_t(m_height) * 4);
    uint8_t* p = out.data();
    for (int y = m_height - 1; y >= 0; --y) {
        for (int x = 0; x < m_width; ++x) {
            const size_t i = size_t(y) * size_t(m_width) + size_t(x);
            // Palette colours get full alpha added here, while direct colours keep the alpha they
            // have.
            const uint32_t c = m_bits == 8 ? m_palette[m_indices[i]] | kOpaque : m_colours[i];
            *p++ = uint8_t(c), *p++ = uint8_t(c >> 8), *p++ = uint8_t(c >> 16), *p++ = uint8_t(c >> 24);
        }
    }
    return out;
}

} // namespace moraine
