// Grey images of 16 bits per pixel, for heightmaps and stamps: read from a 16-bit grey PNG, or from
// any image the image layer reads (8-bit greys become v x 257, colours their luminance), and written as
// 16-bit grey PNG with text chunks. Row 0 is the top row of the picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace moraine {

struct GreyImage16 {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels; // width x height, row 0 on top
    // The file's text chunks (key, value), in file order.
    std::vector<std::pair<std::string, std::string>> text;
    int sourceBits = 16; // 8 when the file held 8 bits per grey (or colour channel)

    bool IsNull() const { return width == 0; }
    uint16_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The value of a text chunk; empty when the file has none of that key.
    std::string Text(const std::string& key) const;
};

// Whether bytes start a PNG whose header states 16 bits per sample.
bool IsPng16(const std::vector<uint8_t>& bytes);

// Loads a grey image from memory (extension as LoadImageFromMemory takes it). False with a message for
// a damaged or oversized file; image is untouched then.
bool LoadGreyImageFromMemory(const std::vector<uint8_t>& bytes, const std::string& extension,
                             GreyImage16& image, std::string& error);
bool LoadGreyImage(const std::filesystem::path& path, GreyImage16& image, std::string& error);

// The PNG bytes of a 16-bit grey image with its text chunks; false with a message when encoding fails.
bool EncodeGrey16Png(const GreyImage16& image, std::vector<uint8_t>& bytes, std::string& error);

} // namespace moraine
