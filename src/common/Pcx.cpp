/*
 * Converts between PCX bytes and an Image. Decoding checks the header, finds where the pixel data
 * ends, bounds the size against that data, and only then allocates and unpacks line by line
 * through RleDecoder. Encoding writes header, runs and palette into one growing buffer. Both hand
 * their result to the caller as the last step, so a failure leaves the caller's output as it was.
 */
#include "common/Pcx.h"

#include "common/BinaryReader.h"
#include "common/Image.h"

#include <algorithm>

namespace moraine {

namespace {

struct PcxHeader {
    uint8_t manufacturer = 0, version = 0, encoding = 0, bitsPerPixel = 0;
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    uint8_t egaPalette[48] = {};
    uint8_t planes = 0;
    uint16_t bytesPerLine = 0;
};

// The reads follow the file layout, so their order matters. Both resolutions and the reserved byte
// are read only to move on, and the seek passes the rest of the header.
bool ReadHeader(BinaryReader& in, PcxHeader& h) {
    uint16_t dpi;
    uint8_t reserved;
    return in.U8(h.manufacturer) && in.U8(h.version) && in.U8(h.encoding) && in.U8(h.bitsPerPixel) &&
           in.U16(h.xmin) && in.U16(h.ymin) && in.U16(h.xmax) && in.U16(h.ymax) && in.U16(dpi) &&
           in.U16(dpi) && in.Bytes(h.egaPalette, 48) && in.U8(reserved) && in.U8(h.planes) &&
           in.U16(h.bytesPerLine) && in.Seek(pcx::kHeaderSize);
}

// Red goes in the low byte: the bytes 10 20 30 (hex) become 0x302010.
uint32_t Rgb(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

// Decodes the pixel stream one scan line at a time. Runs may cross line ends (some writers do that);
// a stream that ends before the last line is refused.
class RleDecoder {
public:
    // The data is borrowed and must outlive the decoder.
    RleDecoder(const uint8_t* data, size_t size, bool rle) : m_data(data), m_size(size), m_rle(rle) {}

    // Fills exactly n bytes, or returns false with out partly written. What is left of a run waits
    // in m_runLeft for the next call: with n = 4, a run of 6 gives 4 bytes now and 2 to the next
    // line. A run count of 0 uses up its value byte and writes nothing.
    bool Line(uint8_t* out, size_t n) {
        size_t filled = 0;
        while (filled < n) {
            if (m_runLeft > 0) {
                size_t take = std::min(n - filled, m_runLeft);
                std::fill_n(out + filled, take, m_runValue);
                filled += take;
                m_runLeft -= take;
                continue;
            }
            if (m_pos >= m_size) return false;
            uint8_t b = m_data[m_pos++];
            if (m_rle && (b & 0xC0) == 0xC0) {
                if (m_pos >= m_size) return false;
                m_runLeft = b & 0x3F;
                m_runValue = m_data[m_pos++];
            } else {
                out[filled++] = b;
            }
        }
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_rle;
    size_t m_runLeft = 0;
    uint8_t m_runValue = 0;
};

// The count must be 1 to 63 to fit the low six bits. A single value with both top bits set still
// needs a packet, or it would read back as a count: one 0xC5 becomes C1 C5, while one 0x07 stays
// 07.
void PutRun(std::vector<uint8_t>& out, uint8_t value, int count) {
    if (count == 1 && (value & 0xC0) != 0xC0) {
        out.push_back(value);
        return;
    }
    out.push_back(static_cast<uint8_t>(0xC0 | count));
    out.push_back(value);
}

} // namespace

bool LooksLikePcx(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < pcx::kHeaderSize || bytes[0] != pcx::kManufacturer) return false;
    const uint8_t version = bytes[1];
    return (version == 0 || version == 2 || version == 3 || version == 4 || version == 5) && bytes[2] <= 1;
}

bool DecodePcx(const std::vector<uint8_t>& bytes, Image& image, std::string& error) {
    BinaryReader in(bytes);
    PcxHeader h;
    if (!ReadHeader(in, h)) {
        error = "truncated PCX header";
        return false;
    }
    if (h.manufacturer != pcx::kManufacturer || h.encoding > 1) {
        error = "not a PCX image";
        return false;
    }
    if (h.bitsPerPixel != 8 || (h.planes != 1 && h.planes != 3)) {
        error = "unsupported PCX image (" + std::to_string(h.bitsPerPixel) + " bits, " +
                std::to_string(h.planes) + " planes): only 8-bit palette and 24-bit images are read";
        return false;
    }
    if (h.xmax < h.xmin || h.ymax < h.ymin) {
        error = "bad PCX image size";
        return false;
    }
    // Both bounds are inclusive: 0 to 639 is 640 pixels. The sum is done in int, so a full 0 to
    // 65535 gives 65536 without wrapping.
    const int width = h.xmax - h.xmin + 1;
    const int height = h.ymax - h.ymin + 1;
    // Each plane must hold a full row, or the copies below would read past it.
    if (h.bytesPerLine < width) {
        error = "bad PCX bytes per line";
        return false;
    }
    // Widened first because 65536 x 65536 does not fit an int.
    if (int64_t(width) * height > Image::kMaxPixels) {
        error = "PCX image too large";
        return false;
    }

    size_t dataEnd = bytes.size();
    const bool hasPalette = h.planes == 1;
    bool paletteAtEnd = false;
    // The size test comes first so that the subtraction cannot wrap and the marker cannot be
    // looked for inside the header.
    if (hasPalette && bytes.size() >= pcx::kHeaderSize + pcx::kPaletteSize &&
        bytes[bytes.size() - pcx::kPaletteSize] == pcx::kPaletteMarker) {
        paletteAtEnd = true;
        dataEnd = bytes.size() - pcx::kPaletteSize;
    } else if (hasPalette && h.version == pcx::kVersion) {
        error = "truncated PCX file: the palette is missing";
        return false;
    }

    // Each data byte expands to at most one run: refuse sizes the data cannot hold before allocating.
    const size_t lineBytes = size_t(h.planes) * h.bytesPerLine;
    const size_t dataSize = dataEnd - pcx::kHeaderSize;
    // A loose upper limit: 100 bytes of RLE data pass for up to 6300 bytes of lines. Data that
    // passes but still runs short is caught by RleDecoder::Line.
    const uint64_t maxExpansion = h.encoding == pcx::kEncodingRle ? uint64_t(pcx::kMaxRun) : 1;
    if (uint64_t(lineBytes) * uint64_t(height) > uint64_t(dataSize) * maxExpansion) {
        error = "truncated PCX file";
        return false;
    }

    Image decoded;
    if (!decoded.Create(width, height, hasPalette ? 8 : 24)) {
        error = "PCX image too large";
        return false;
    }
    // One decoder serves the whole image, since a run may carry over from one line to the next.
    RleDecoder rle(bytes.data() + pcx::kHeaderSize, dataSize, h.encoding == pcx::kEncodingRle);
    std::vector<uint8_t> line(lineBytes);
    for (int y = 0; y < height; ++y) {
        if (!rle.Line(line.data(), line.size())) {
            error = "truncated PCX pixel data";
            return false;
        }
        if (hasPalette) {
            // Copies width bytes only, leaving out the padding.
            std::copy_n(line.data(), width, decoded.IndexRow(y));
        } else {
            // The planes lie bytesPerLine apart, not width: with width 3 and 4 bytes per line, red
            // starts at 0, green at 4 and blue at 8.
            uint32_t* row = decoded.ColourRow(y);
            const uint8_t* r = line.data();
            const uint8_t* g = r + h.bytesPerLine;
            const uint8_t* b = g + h.bytesPerLine;
            for (int x = 0; x < width; ++x)
                row[x] = uint32_t(r[x]) | (uint32_t(g[x]) << 8) | (uint32_t(b[x]) << 16) | 0xFF000000u;
        }
    }
    if (hasPalette) {
        if (paletteAtEnd) {
            // The 1 steps over the marker byte.
            const uint8_t* p = bytes.data() + bytes.size() - pcx::kPaletteSize + 1;
            for (int i = 0; i < 256; ++i)
                decoded.SetColorForIndex(i, Rgb(p + 3 * i));
        } else {
            // Only entries 0 to 15 are set here; the others stay as Create left them.
            for (int i = 0; i < 16; ++i)
                decoded.SetColorForIndex(i, Rgb(h.egaPalette + 3 * i));
        }
    }
    image = std::move(decoded);
    return true;
}

bool EncodePcx(const Image& image, std::vector<uint8_t>& bytes, std::string& error) {
    if (!image.IsPalette()) {
        error = "PCX images are written with 8 bits per pixel and a palette";
        return false;
    }
    // The width stops one lower because the padded line length must fit 16 bits too: 65535 would
    // round up to 65536 and be stored as 0.
    if (image.Width() > 65534 || image.Height() > 65535) {
        error = "image too large for PCX";
        return false;
    }
    const int width = image.Width();
    const int height = image.Height();
    const int bytesPerLine = width + (width & 1); // even, as the format asks

    BinaryWriter out;
    out.U8(pcx::kManufacturer);
    out.U8(pcx::kVersion);
    out.U8(pcx::kEncodingRle);
    out.U8(8);
    out.U16(0);
    out.U16(0);
    out.U16(static_cast<uint16_t>(width - 1));
    out.U16(static_cast<uint16_t>(height - 1));
    out.U16(72);
    out.U16(72);
    for (int i = 0; i < 48; ++i)
        out.U8(0);
    out.U8(0);
    out.U8(1); // planes
    out.U16(static_cast<uint16_t>(bytesPerLine));
    out.U16(1); // colour palette
    out.U16(0);
    out.U16(0);
    for (int i = 0; i < 54; ++i)
        out.U8(0);

    // This is the writer's own buffer, so the runs pushed here follow the header and the palette
    // written through out follows them.
    std::vector<uint8_t>& data = out.Bytes();
    data.reserve(data.size() + size_t(height) * size_t(bytesPerLine) + pcx::kPaletteSize);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.IndexRow(y);
        // Runs end at the row's end or at 63 pixels: 100 equal pixels become a run of 63 (FF v)
        // and one of 37 (E5 v).
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < pcx::kMaxRun && row[x + run] == row[x])
                ++run;
            PutRun(data, row[x], run);
            x += run;
        }
        if (bytesPerLine > width) data.push_back(0);
    }
    out.U8(pcx::kPaletteMarker);
    for (int i = 0; i < 256; ++i) {
        // Red is in the low byte, the same order Rgb gives when decoding.
        const uint32_t c = image.GetColorFromIndex(i);
        out.U8(static_cast<uint8_t>(c));
        out.U8(static_cast<uint8_t>(c >> 8));
        out.U8(static_cast<uint8_t>(c >> 16));
    }
    bytes = std::move(data);
    return true;
}

} // namespace moraine
