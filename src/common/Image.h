// The editor's own image: plain pixel data with no toolkit types, so every layer can hold and edit
// images while only Image.cpp talks to the image codecs. Two storages: 8 bits per pixel with a
// 256-entry palette, and 32 bits per pixel (a file's 24-bit image is kept as 32 bits, opaque).
// Pixel row 0 is the top row of the picture. Colours are packed RGB: red bits 0-7, green 8-15,
// blue 16-23 (alpha, where an image has one, in 24-31).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

enum class ImageFormat { Pcx, Bmp, Png, Jpeg, Tga };

// The file format a name asks for: PCX, PNG or, for everything else, BMP (the default format).
ImageFormat ImageFormatForPath(const std::filesystem::path& path);
// Every format we write, by extension (".jpg", ".TGA", ...); false for one we cannot write.
bool ImageFormatFromExtension(const std::filesystem::path& path, ImageFormat& format);

class Image {
public:
    // Largest side and largest pixel count we ever create or decode.
    static constexpr int kMaxSide = 32768;
    static constexpr int64_t kMaxPixels = int64_t(64) << 20;

    Image() = default;

    // A black image of 8 (palette) or 24/32 bits per pixel; false for another depth or a size out of range.
    bool Create(int width, int height, int bitsPerPixel);
    void Clear();

    bool IsNull() const { return m_width == 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // 8, 24 or 32 (24: stored as 32 bits with an opaque alpha).
    int BitsPerPixel() const { return m_bits; }
    bool IsPalette() const { return m_bits == 8; }

    // Palette entries of an 8-bit image (256 of them); index outside 0..255 reads black, writes nothing.
    uint32_t GetColorFromIndex(int index) const;
    void SetColorForIndex(int index, uint32_t colour);
    const std::array<uint32_t, 256>& Palette() const { return m_palette; }

    // Pixel access; coordinates outside the image read 0 and write nothing.
    uint32_t GetColorFromPixel(int x, int y) const;       // packed colour (the palette colour for 8 bits)
    void SetColorForPixel(int x, int y, uint32_t colour); // 8 bits: the first palette entry holding it
    uint8_t GetIndexFromPixel(int x, int y) const;        // 8 bits only
    void SetIndexForPixel(int x, int y, uint8_t index);   // 8 bits only
    // The first palette entry holding the colour (top byte ignored), or -1.
    int GetIndexFromColor(uint32_t colour) const;

    // Raw rows: width bytes per row for 8 bits, width packed colours (with alpha) otherwise.
    const uint8_t* IndexRow(int y) const { return m_indices.data() + size_t(y) * size_t(m_width); }
    uint8_t* IndexRow(int y) { return m_indices.data() + size_t(y) * size_t(m_width); }
    const uint32_t* ColourRow(int y) const { return m_colours.data() + size_t(y) * size_t(m_width); }
    uint32_t* ColourRow(int y) { return m_colours.data() + size_t(y) * size_t(m_width); }

    void Flip(); // upside down
    void ConvertTo32BPP();
    void ConvertTo24BPP(); // 32-bit storage, alpha made opaque
    // Smooth resize of a true-colour copy (palette images become 32 bits); false for a bad size.
    bool Resize(int width, int height);
    // Reduces a true-colour image to 8 bits with a palette: the exact colours (in ascending packed
    // order) when there are at most 256 of them, otherwise a median-cut palette. No-op for 8 bits.
    void Quantize();
    // Reduces every channel of every colour (the palette for 8 bits) to `levels` evenly spaced values.
    bool Posterize(int levels);

    // Pixels for an OpenGL upload: bottom row first, RGBA bytes.
    std::vector<uint8_t> ToRgbaBottomUp() const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_bits = 0;
    std::array<uint32_t, 256> m_palette{};
    std::vector<uint8_t> m_indices;  // 8 bits
    std::vector<uint32_t> m_colours; // 24/32 bits, packed with alpha
};

// Loads BMP, PNG, JPEG, TGA and PCX (by content, and by extension for TGA and PCX). False with a
// message for a missing, truncated, corrupt or oversized file; the image is untouched then.
bool LoadImage(const std::filesystem::path& path, Image& image, std::string& error);
bool LoadImageFromMemory(const std::vector<uint8_t>& bytes, const std::string& extension, Image& image,
                         std::string& error);
// The pixel size an image file states, without decoding its pixels (for listings). False when the
// format is not recognised or the header is damaged.
bool ReadImageSize(const std::vector<uint8_t>& bytes, const std::string& extension, int& width, int& height);

// Encodes in memory (PCX needs an 8-bit image; BMP, PNG and TGA keep 8-bit palettes; JPEG is
// written true-colour) and writes the file
// atomically. False with a message when encoding or writing fails; an existing file is then untouched.
bool EncodeImage(const Image& image, ImageFormat format, std::vector<uint8_t>& bytes, std::string& error);
bool SaveImage(const std::filesystem::path& path, const Image& image, ImageFormat format, std::string& error);

} // namespace moraine
