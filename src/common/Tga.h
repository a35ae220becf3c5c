// Truevision TGA, the usual format of ground textures with an alpha channel.
//
// Layout (little-endian), 18-byte header:
//   0 id length   1 colour map type (0/1)   2 image type (1/9 colour-mapped, 2/10 true colour,
//   3/11 grey; 9..11 run-length encoded)   3 map first entry (u16)   5 map length (u16)
//   7 map entry bits   8 x, y origin (u16 each)   12 width, height (u16 each)   16 bits per pixel
//   17 descriptor (bits 0-3 alpha bits, bit 4 right-to-left, bit 5 top-to-bottom)
// Then the id, the colour map and the pixels (BGR(A) order). A packet of RLE data is a byte whose top
// bit says "repeat the next pixel" or "copy the next pixels", the low 7 bits giving count - 1.
// Qt's reader only takes TGA 2.0 files with a footer, which most game textures lack: we read every
// version ourselves and write uncompressed files with the 2.0 footer: true colour, or for an 8-bit image
// its pixel values unchanged (grey when its palette is the grey ramp, colour-mapped otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moraine {

class Image;

namespace tga {
constexpr size_t kHeaderSize = 18;
constexpr int kMaxPacket = 128;
} // namespace tga

bool LooksLikeTga(const std::vector<uint8_t>& bytes);
bool DecodeTga(const std::vector<uint8_t>& bytes, Image& image, std::string& error);
std::vector<uint8_t> EncodeTga(const Image& image);

} // namespace moraine
