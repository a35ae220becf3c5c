// ZSoft PCX, the alphamap format of the map compiler.
//
// Layout (little-endian), 128-byte header:
//   0 manufacturer 0x0A   1 version (5 = with a 256-colour palette)   2 encoding (1 = RLE)
//   3 bits per pixel per plane   4 xmin, ymin, xmax, ymax (u16 each)   12 hdpi, vdpi (u16)
//   16 16-colour palette (48 bytes)   64 reserved   65 planes   66 bytes per line per plane (u16)
//   68 palette info (u16)   70 screen width, height (u16)   74 filler (54 bytes)
// Then the RLE pixel data, each scan line holding `planes` x `bytes per line` bytes: a byte with its top
// two bits set is a run count (low six bits) for the next byte, any other byte is one literal.
// 8-bit palette images end with 0x0C and 768 bytes of RGB palette.
//
// We read 8-bit single-plane (palette) and 8-bit three-plane (24-bit) images; we write 8-bit palette
// images the strict way the map compiler reads them: every scan line encoded on its own, no run going
// past a line's last pixel, and each padding byte a packet of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moraine {

class Image;

namespace pcx {
constexpr uint8_t kManufacturer = 0x0A;
constexpr uint8_t kVersion = 5;
constexpr uint8_t kEncodingRle = 1;
constexpr size_t kHeaderSize = 128;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr size_t kPaletteSize = 769; // marker + 256 RGB triples
constexpr int kMaxRun = 63;
} // namespace pcx

// True when the bytes start like a PCX file (manufacturer byte, a known version, RLE or raw encoding).
bool LooksLikePcx(const std::vector<uint8_t>& bytes);
bool DecodePcx(const std::vector<uint8_t>& bytes, Image& image, std::string& error);
// The image must be 8 bits per pixel.
bool EncodePcx(const Image& image, std::vector<uint8_t>& bytes, std::string& error);

} // namespace moraine
