/*
 * Turns TGA bytes into an Image and back. DecodeTga takes header, id, colour map and pixels from
 * one reader in file order, so each part must be consumed before the next, needed or not. It
 * builds a local Image and hands it over only when every pixel has arrived. EncodeTga sends
 * palette images to Encode8Bit and others to EncodeTrueColour, and both begin with PutHeader.
 * Packed colours hold red in the low byte and alpha in the top one, while the file stores blue
 * first, so both directions swap the order.
 */
#include "common/Tga.h"

#include "common/BinaryReader.h"
#include "common/Image.h"

#include <algorithm>

namespace moraine {

namespace {

struct TgaHeader {
    uint8_t idLength = 0, mapType = 0, imageType = 0;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 0, height = 0;
    uint8_t bits = 0, descriptor = 0;
};

bool ReadHeader(BinaryReader& in, TgaHeader& h) {
    // Both origin words land in the same variable, only to move the reader past them. The chain
    // must keep the order of the file layout.
    uint16_t origin;
    return in.U8(h.idLength) && in.U8(h.mapType) && in.U8(h.imageType) && in.U16(h.mapFirst) &&
           in.U16(h.mapLength) && in.U8(h.mapBits) && in.U16(origin) && in.U16(origin) && in.U16(h.width) &&
           in.U16(h.height) && in.U8(h.bits) && in.U8(h.descriptor);
}

// One stored pixel (of 1..4 bytes) as a packed colour with alpha.
uint32_t ToColour(const uint8_t* p, int bytes, bool alpha) {
    switch (bytes) {
    case 1:
        // The grey byte is copied into red, green and blue: 0x80 becomes 0xFF808080.
        return uint32_t(p[0]) * 0x010101u | 0xFF000000u;
    case 2: {
        const unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8);
        // Five bits widen to eight by repeating their top three below: 31 becomes 248 | 7 = 255
        // and 16 becomes 128 | 4 = 132. The top bit of v is ignored.
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return ((r << 3) | (r >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((b << 3) | (b >> 2)) << 16) |
               0xFF000000u;
    }
    case 3:
        return uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16) | 0xFF000000u;
    default:
        return uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16) |
               (alpha ? uint32_t(p[3]) << 24 : 0xFF000000u);
    }
}

} // namespace

bool LooksLikeTga(const std::vector<uint8_t>& bytes) {
    // The size test comes first, as the fields below are read straight from the header bytes.
    if (bytes.size() < tga::kHeaderSize) return false;
    const uint8_t type = bytes[2];
    const uint8_t bits = bytes[16];
    const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool bitsOk = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    // Only single fields are tested, not how they fit together: type 1 with 24 bits passes here
    // and is refused by DecodeTga.
    return typeOk && bitsOk && bytes[1] <= 1;
}

bool DecodeTga(const std::vector<uint8_t>& bytes, Image& image, std::string& error) {
    BinaryReader in(bytes);
    TgaHeader h;
    if (!ReadHeader(in, h)) {
        error = "truncated TGA header";
        return false;
    }
    // Bit 3 marks run-length encoding, so type 10 splits into base type 2 plus RLE.
    const int baseType = h.imageType & 7;
    const bool rle = (h.imageType & 8) != 0;
    const bool mapped = baseType == 1, grey = baseType == 3;
    // The limit of 11 stops types such as 18, whose low bits alone would pass for type 2.
    if ((baseType < 1 || baseType > 3) || h.imageType > 11 || h.mapType > 1) {
        error = "unsupported TGA image type " + std::to_string(h.imageType);
        return false;
    }
    if ((mapped || grey) ? h.bits != 8 : (h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32)) {
        error = "unsupported TGA depth of " + std::to_string(h.bits) + " bits";
        return false;
    }
    if (h.width == 0 || h.height == 0) {
        error = "bad TGA image size";
        return false;
    }
    const int width = h.width, height = h.height;
    // Rounds up to whole bytes, so 15 bits take 2.
    const int pixelBytes = (h.bits + 7) / 8;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (!in.Skip(h.idLength)) {
        error = "truncated TGA file";
        return false;
    }

    // The colour map (kept for colour-mapped images, skipped otherwise).
    std::vector<uint32_t> map;
    if (h.mapType == 1) {
        if (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32) {
            error = "unsupported TGA colour map";
            return false;
        }
        const int entryBytes = (h.mapBits + 7) / 8;
        // Checked once for the whole map, because the loop reads entries directly through Data().
        if (!in.CanHold(h.mapLength, uint64_t(entryBytes))) {
            error = "truncated TGA colour map";
            return false;
        }
        for (int i = 0; i < h.mapLength; ++i) {
            map.push_back(ToColour(in.Data() + in.Position(), entryBytes, h.mapBits == 32));
            in.Skip(size_t(entryBytes));
        }
    }
    // Pixel indices are single bytes, so first entry plus count may reach 256 but not pass it: 16
    // + 240 fits, 16 + 241 does not.
    if (mapped && (h.mapType != 1 || h.mapFirst + map.size() > 256)) {
        error = "bad TGA colour map";
        return false;
    }

    // What the data can stand for, checked before anything is allocated on the header's size.
    const uint64_t maxPixels = rle ? uint64_t(in.Remaining()) / uint64_t(1 + pixelBytes) * tga::kMaxPacket
                                   : uint64_t(in.Remaining()) / uint64_t(pixelBytes);
    // A packet needs at least 1 + pixelBytes bytes and yields at most 128 pixels, so 40 bytes of
    // 24-bit RLE data can stand for up to 40 / 4 * 128 = 1280 pixels. This is only an upper bound;
    // the loop below still has to notice data that runs out.
    if (pixels > maxPixels) {
        error = "truncated TGA file";
        return false;
    }
    // A 32-bit file that declares no alpha bits is loaded as opaque 24-bit colour, and its fourth
    // byte is ignored.
    const bool alpha = h.bits == 32 && (h.descriptor & 0x0F) != 0;
    Image decoded;
    if (!decoded.Create(width, height, (mapped || grey) ? 8 : (alpha ? 32 : 24))) {
        error = "TGA image too large";
        return false;
    }
    if (grey)
        for (int i = 0; i < 256; ++i)
            decoded.SetColorForIndex(i, uint32_t(i) * 0x010101u);
    if (mapped)
        for (size_t i = 0; i < map.size(); ++i)
            decoded.SetColorForIndex(int(h.mapFirst + i), map[i]);

    // Pixels in file order; rows bottom-up unless the descriptor says top-down.
    const bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
    // Places the n-th pixel of the file. In a 4 x 4 bottom-up image, n = 5 is x 1, y 1 and goes to
    // row 2, column 1.
    auto put = [&](uint64_t n, const uint8_t* p) {
        const int y = int(n / uint64_t(width)), x = int(n % uint64_t(width));
        const int row = topDown ? y : height - 1 - y, col = rightToLeft ? width - 1 - x : x;
        if (decoded.IsPalette())
            decoded.IndexRow(row)[col] = p[0];
        else
            decoded.ColourRow(row)[col] = ToColour(p, pixelBytes, alpha);
    };
    uint64_t n = 0;
    while (n < pixels) {
        uint8_t packet = 0x00;
        if (rle && !in.U8(packet)) break;
        // Uncompressed data is handled as one packet holding all pixels. For RLE, 0x83 means a
        // repeat of 4 pixels; a count that passes the end of the image is cut. Packets may cross
        // rows, since put works out the row from n.
        const uint64_t count = rle ? std::min<uint64_t>((packet & 0x7F) + 1u, pixels - n) : pixels;
        if (rle && (packet & 0x80)) {
            if (in.Remaining() < size_t(pixelBytes)) break;
            const uint8_t* p = in.Data() + in.Position();
            for (uint64_t k = 0; k < count; ++k)
                put(n++, p);
            in.Skip(size_t(pixelBytes));
        } else {
            if (!in.CanHold(count, uint64_t(pixelBytes))) break;
            for (uint64_t k = 0; k < count; ++k) {
                put(n++, in.Data() + in.Position());
                in.Skip(size_t(pixelBytes));
            }
        }
    }
    // The breaks above all lead here, with n short of the total.
    if (n < pixels) {
        error = "truncated TGA pixel data";
        return false;
    }
    image = std::move(decoded);
    return true;
}

namespace {

bool HasGreyPalette(const Image& image) {
    // The mask leaves alpha out of the comparison.
    for (int i = 0; i < 256; ++i)
        if ((image.GetColorFromIndex(i) & 0xFFFFFFu) != uint32_t(i) * 0x010101u) return false;
    return true;
}

// The header announces no id, and a colour map is 256 entries of 24 bits. Callers leave descriptor
// bit 5 clear, so they must write the bottom row first.
void PutHeader(BinaryWriter& out, uint8_t type, bool colourMap, const Image& image, uint8_t bits,
               uint8_t descriptor) {
    out.U8(0);
    out.U8(colourMap ? 1 : 0);
    out.U8(type);
    out.U16(0);
    out.U16(colourMap ? 256 : 0);
    out.U8(colourMap ? 24 : 0);
    out.U16(0);
    out.U16(0);
    out.U16(uint16_t(image.Width()));
    out.U16(uint16_t(image.Height()));
    out.U8(bits);
    out.U8(descriptor);
}

// An 8-bit image keeps its pixel values: grey (type 3) when its palette is the grey ramp, as heightmaps
// are, otherwise colour-mapped (type 1) with its 256 palette colours.
void Encode8Bit(BinaryWriter& out, const Image& image) {
    const bool grey = HasGreyPalette(image);
    PutHeader(out, grey ? 3 : 1, !grey, image, 8, 0);
    if (!grey) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = image.GetColorFromIndex(i);
            // Bits 16 to 23 hold blue, which the file wants first.
            out.U8(uint8_t(c >> 16));
            out.U8(uint8_t(c >> 8));
            out.U8(uint8_t(c));
        }
    }
    for (int y = image.Height() - 1; y >= 0; --y)
        out.Append(image.IndexRow(y), size_t(image.Width()));
}

void EncodeTrueColour(BinaryWriter& out, const Image& image) {
    const bool alpha = image.BitsPerPixel() == 32;
    // The descriptor value 8 declares eight alpha bits; without it DecodeTga would drop the alpha
    // channel on reading the file back.
    PutHeader(out, 2, false, image, alpha ? 32 : 24, alpha ? 8 : 0);
    for (int y = image.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.Width(); ++x) {
            const uint32_t c = image.ColourRow(y)[x];
            out.U8(uint8_t(c >> 16));
            out.U8(uint8_t(c >> 8));
            out.U8(uint8_t(c));
            if (alpha) out.U8(uint8_t(c >> 24));
        }
    }
}

} // namespace

std::vector<uint8_t> EncodeTga(const Image& image) {
    BinaryWriter out;
    if (image.IsPalette())
        Encode8Bit(out, image);
    else
        EncodeTrueColour(out, image);
    // TGA 2.0 footer: no extension or developer area.
    for (int i = 0; i < 8; ++i)
        out.U8(0);
    const char signature[] = "TRUEVISION-XFILE.";
    // sizeof counts the closing NUL, which belongs to the 18-byte signature.
    out.Append(signature, sizeof(signature));
    return std::move(out.Bytes());
}

} // namespace moraine
