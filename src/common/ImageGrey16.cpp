/*
 * Turns image files into one 16-bit grey value per pixel and writes such images back as PNG. The
 * bytes, not the extension, choose the load path: a PNG stating 16 bits per sample goes straight
 * through Qt, because Image holds 8 bits per channel and would lose the low byte, while everything
 * else is decoded by LoadImageFromMemory and widened. Both paths fill a local result and move it
 * to the caller as their last step, so a failed load leaves the caller's image as it was.
 */
#include "common/ImageGrey16.h"

#include "common/FileIO.h"
#include "common/Image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <new>

namespace moraine {

namespace {

constexpr uint64_t kMaxFileBytes = uint64_t(512) << 20;

// Needs at + 3 to be inside b. Each byte is widened before the shift, so a first byte of 0x80 or
// more cannot overflow a signed int. Bytes 00 00 02 01 give 513.
uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// Colours become their luminance; greys keep their value.
uint16_t GreyOf(uint32_t colour) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    // The weights add up to 1000 and the 500 rounds to nearest, so a grey of 200 gives 200500 /
    // 1000 = 200 again.
    const uint32_t y = (r * 299 + g * 587 + b * 114 + 500) / 1000;
    // Multiplying by 257 repeats the byte in both halves, which maps 0..255 onto the full range:
    // 128 becomes 32896 (0x8080) and 255 becomes 65535.
    return uint16_t(y * 257);
}

bool DecodePng16(const std::vector<uint8_t>& bytes, GreyImage16& image, std::string& error) {
    // The header's size is checked before anything is decoded (IsPng16 made sure it is there).
    const uint32_t w = BigEndian32(bytes, 16), h = BigEndian32(bytes, 20);
    // The sides are compared while still unsigned, so a value above the int range is refused here
    // instead of turning negative later.
    if (w == 0 || h == 0 || w > uint32_t(Image::kMaxSide) || h > uint32_t(Image::kMaxSide) ||
        int64_t(w) * int64_t(h) > Image::kMaxPixels) {
        error = "the image is too large or empty";
        return false;
    }
    // Wraps the caller's bytes without copying them, so they must stay alive and unchanged until
    // the reader is done.
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage q;
    if (!reader.read(&q) || q.isNull()) {
        error = "cannot decode the PNG: " + reader.errorString().toStdString();
        return false;
    }
    GreyImage16 out;
    for (const QString& key : q.textKeys())
        out.text.emplace_back(key.toStdString(), q.text(key).toStdString());
    q = q.convertToFormat(QImage::Format_Grayscale16);
    if (q.isNull()) {
        error = "cannot convert the PNG to grey";
        return false;
    }
    out.width = q.width();
    out.height = q.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    // Copied row by row because Qt pads scan lines to 4 bytes: at width 3 a line holds 6 bytes of
    // pixels but takes 8.
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(q.constScanLine(y));
        std::copy(row, row + out.width, out.pixels.begin() + std::ptrdiff_t(y) * out.width);
    }
    image = std::move(out);
    return true;
}

bool DecodeOther(const std::vector<uint8_t>& bytes, const std::string& extension, GreyImage16& image,
                 std::string& error) {
    Image decoded;
    if (!LoadImageFromMemory(bytes, extension, decoded, error)) return false;
    GreyImage16 out;
    out.width = decoded.Width();
    out.height = decoded.Height();
    out.sourceBits = 8;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = GreyOf(decoded.GetColorFromPixel(x, y));
    image = std::move(out);
    return true;
}

} // namespace

std::string GreyImage16::Text(const std::string& key) const {
    // The first match wins when a key occurs twice. A missing key and an empty value look the same
    // to the caller.
    for (const auto& [k, v] : text)
        if (k == key) return v;
    return {};
}

bool IsPng16(const std::vector<uint8_t>& bytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, checksum
    // 4. This also covers the size fields DecodePng16 reads at 16 and 20.
    if (bytes.size() < 33 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return false;
    // The first chunk is IHDR: width, height, then the bit depth at byte 24.
    return bytes[12] == 'I' && bytes[13] == 'H' && bytes[14] == 'D' && bytes[15] == 'R' && bytes[24] == 16;
}

bool LoadGreyImageFromMemory(const std::vector<uint8_t>& bytes, const std::string& extension,
                             GreyImage16& image, std::string& error) {
    try {
        return IsPng16(bytes) ? DecodePng16(bytes, image, error)
                              : DecodeOther(bytes, extension, image, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to decode the image";
        return false;
    }
}

bool LoadGreyImage(const std::filesystem::path& path, GreyImage16& image, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error, kMaxFileBytes)) return false;
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    if (!LoadGreyImageFromMemory(bytes, ext, image, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

bool EncodeGrey16Png(const GreyImage16& image, std::vector<uint8_t>& bytes, std::string& error) {
    // The row copies below rely on pixels holding exactly width x height values.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        error = "no image to write";
        return false;
    }
    try {
        QImage q(image.width, image.height, QImage::Format_Grayscale16);
        if (q.isNull()) {
            error = "not enough memory for the image";
            return false;
        }
        for (int y = 0; y < image.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(q.scanLine(y));
            std::copy(image.pixels.begin() + std::ptrdiff_t(y) * image.width,
                      image.pixels.begin() + std::ptrdiff_t(y + 1) * image.width, row);
        }
        for (const auto& [k, v] : image.text)
            q.setText(QString::fromStdString(k), QString::fromStdString(v));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(q)) {
            error = "cannot encode the PNG: " + writer.errorString().toStdString();
            return false;
        }
        bytes.assign(data.begin(), data.end());
        return true;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to encode the image";
        return false;
    }
}

} // namespace moraine
