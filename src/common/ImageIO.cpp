// The codec side of the image layer: QImage for BMP, PNG, JPEG and TGA, our own code for PCX.
#include "common/BinaryReader.h"
#include "common/FileIO.h"
#include "common/Image.h"
#include "common/ImageQt.h"
#include "common/Pcx.h"
#include "common/TextBuffer.h"
#include "common/Tga.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <new>

namespace moraine {

namespace {

// Files larger than this are not images we want.
constexpr uint64_t kMaxFileBytes = uint64_t(512) << 20;
// The most pixels one byte of a compressed file can stand for (deflate and JPEG stay far below it):
// a header claiming more than that is lying, and we refuse it before anything is decoded.
constexpr int64_t kMaxPixelsPerByte = 4096;

// libjpeg reports damaged data as warnings and still hands back a picture; we refuse such files.
// Textures are decoded on several threads at once: one process-wide handler, installed at the first
// decode and kept, gives each decoding thread its own warnings and passes every other message on.
thread_local QStringList* t_decodeWarnings = nullptr;
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

// Qt may call this on any thread. While the calling thread has a WarningCollector, the message
// goes into its list and is not printed; otherwise it goes on to the handler that was there
// before.
void CollectWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (t_decodeWarnings) {
        t_decodeWarnings->append(text);
        return;
    }
    // The handler is already active for a moment before the previous one has been stored, so a
    // message from another thread can find null here and goes to stderr instead of being lost.
    if (QtMessageHandler previous = g_previousHandler.load())
        previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

// Gathers the Qt messages of the current thread for as long as it lives. Use one at a time per
// thread: the destructor sets the thread's pointer to null rather than back to an outer collector.
// It cannot be copied, because that pointer refers to this object's own list.
class WarningCollector {
public:
    WarningCollector() {
        static std::once_flag installed;
        // call_once keeps the handler from being installed twice. A second installation would
        // return CollectWarning itself as the previous handler, and passing a message on would
        // then recurse without end.
        std::call_once(installed, [] { g_previousHandler = qInstallMessageHandler(CollectWarning); });
        t_decodeWarnings = &m_list;
    }
    ~WarningCollector() { t_decodeWarnings = nullptr; }
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;
    // Matches on libjpeg's message texts, ignoring case, so other warnings collected during a
    // decode do not reject the file.
    bool SawCorruption() const {
        for (const QString& w : m_list)
            if (w.contains("Corrupt JPEG", Qt::CaseInsensitive) ||
                w.contains("Premature end", Qt::CaseInsensitive))
                return true;
        return false;
    }

private:
    QStringList m_list;
};

// Copies a decoded picture into our storage. Indexed and 8-bit grey pictures stay at 8 bits;
// everything else becomes true colour, with 32 bits if the format has an alpha channel and 24 if
// not. The result is built in a local image and moved out at the end, so a failure leaves the
// caller's image alone.
bool FromQImage(const QImage& source, Image& image, std::string& error) {
    QImage q = source;
    // One-bit formats pack eight pixels into a byte. Indexed8 gives each pixel its own byte, which
    // the row copy below needs.
    if (q.format() == QImage::Format_Mono || q.format() == QImage::Format_MonoLSB)
        q = q.convertToFormat(QImage::Format_Indexed8);
    Image out;
    if (!out.Create(q.width(), q.height(),
                    q.format() == QImage::Format_Indexed8 || q.format() == QImage::Format_Grayscale8
                        ? 8
                        : (q.hasAlphaChannel() ? 32 : 24))) {
        error = "image too large";
        return false;
    }
    if (out.IsPalette()) {
        const bool grey = q.format() == QImage::Format_Grayscale8;
        const QList<QRgb> table = q.colorTable();
        for (int i = 0; i < 256; ++i) {
            if (grey) {
                // Greyscale pictures carry no colour table, so each index gets the grey of its own
                // value: 128 becomes 0x808080.
                out.SetColorForIndex(i, uint32_t(i) * 0x010101u);
            } else if (i < table.size()) {
                // QRgb has blue in the low byte and our colours have red there, so the channels
                // are taken apart and repacked. Entries beyond a short table stay black.
                const QRgb c = table[i];
                out.SetColorForIndex(i, uint32_t(qRed(c)) | (uint32_t(qGreen(c)) << 8) |
                                            (uint32_t(qBlue(c)) << 16));
            }
        }
        // Qt pads its rows to 4 bytes and ours are packed: a row 5 pixels wide takes 8 bytes there
        // and 5 here. One copy of the whole block would skew the picture.
        for (int y = 0; y < q.height(); ++y)
            std::copy_n(q.constScanLine(y), q.width(), out.IndexRow(y));
    } else {
        // RGBA8888 keeps bytes in R, G, B, A order: as a little-endian word that is our packed colour.
        q = q.convertToFormat(out.BitsPerPixel() == 32 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        for (int y = 0; y < q.height(); ++y)
            std::copy_n(reinterpret_cast<const uint32_t*>(q.constScanLine(y)), q.width(), out.ColourRow(y));
    }
    image = std::move(out);
    return true;
}

// Uncompressed BMP rows must all be there: Qt would hand back a picture padded with black.
bool BmpIsTruncated(const std::vector<uint8_t>& bytes) {
    BinaryReader in(bytes);
    uint16_t magic = 0, bits = 0, planes = 0;
    uint32_t fileSize, reserved, offset = 0, headerSize = 0, compression = 0;
    int32_t width = 0, height = 0;
    // False here means "not for this check", not "complete": other formats, short headers and BMP
    // headers older than the 40-byte one are left to the decoder.
    if (!in.U16(magic) || magic != 0x4D42 || !in.U32(fileSize) || !in.U32(reserved) || !in.U32(offset) ||
        !in.U32(headerSize) || headerSize < 40 || !in.I32(width) || !in.I32(height) || !in.U16(planes) ||
        !in.U16(bits) || !in.U32(compression))
        return false;
    if (compression != 0 && compression != 3) return false; // RLE: Qt checks as it decodes
    // BMP rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
    // so 12 bytes. A negative height marks a top-down picture, so only its magnitude counts.
    // Widening before the negation keeps the smallest int32 from overflowing.
    const int64_t stride = (int64_t(width < 0 ? -int64_t(width) : width) * bits + 31) / 32 * 4;
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    // Header values reach 2^44 bytes a row and 2^31 rows: compare by division, never by the product.
    const int64_t available = int64_t(bytes.size()) - int64_t(offset);
    if (available < 0) return true;
    if (stride == 0 || rows == 0) return false;
    // Rounding down keeps the comparison exact for whole bytes. With 2 rows of 12 bytes, 24 bytes
    // available give 12 and pass, while 23 give 11 and count as truncated.
    return stride > available / rows;
}

} // namespace

// The counterpart of FromQImage, used when encoding. A null image gives a null QImage. The result
// owns its pixels, so the source may change afterwards.
QImage ToQImage(const Image& image) {
    if (image.IsNull()) return {};
    if (image.IsPalette()) {
        QImage q(image.Width(), image.Height(), QImage::Format_Indexed8);
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = image.GetColorFromIndex(i);
            // qRgb makes each entry opaque; a top byte in our palette is dropped.
            table[i] = qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        }
        q.setColorTable(table);
        for (int y = 0; y < image.Height(); ++y)
            std::copy_n(image.IndexRow(y), image.Width(), q.scanLine(y));
        return q;
    }
    // Packed colours are R, G, B, A bytes in memory: the RGBA8888 layout; RGBX wants its fourth byte 255.
    QImage q(image.Width(), image.Height(),
             image.BitsPerPixel() == 32 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    for (int y = 0; y < image.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(q.scanLine(y));
        std::copy_n(image.ColourRow(y), image.Width(), row);
        if (image.BitsPerPixel() != 32)
            for (int x = 0; x < image.Width(); ++x)
                row[x] |= 0xFF000000u;
    }
    return q;
}

bool Image::Resize(int width, int height) {
    if (IsNull() || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        int64_t(width) * height > kMaxPixels)
        return false;
    // Remembered now because the conversion on the next line makes every image 32-bit. An image
    // that had no alpha channel is marked as 24 bits again at the end.
    const bool alpha = m_bits == 32;
    ConvertTo32BPP();
    // This QImage only points at m_colours, so the vector must keep its buffer until the scaled
    // rows have been copied into the new one below.
    QImage source(reinterpret_cast<const uchar*>(m_colours.data()), m_width, m_height, m_width * 4,
                  QImage::Format_RGBA8888);
    QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGBA8888);
    if (scaled.isNull()) return false;
    std::vector<uint32_t> colours(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(scaled.constScanLine(y)), width,
                    colours.data() + size_t(y) * size_t(width));
    // The members change together, after everything that can fail, so the size always matches the
    // pixel vector.
    m_colours = std::move(colours);
    m_width = width;
    m_height = height;
    m_bits = alpha ? 32 : 24;
    return true;
}

namespace {

// Picks the decoder. PCX is taken by extension or content and TGA by extension, both before Qt
// sees the bytes; the rest is recognised by Qt from the content. Throws bad_alloc when memory runs
// out, which LoadImageFromMemory catches.
bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& extension, Image& image,
                 std::string& error) {
    const std::string ext = LowerAscii(extension);
    if (ext == "pcx" || LooksLikePcx(bytes)) return DecodePcx(bytes, image, error);
    if (ext == "tga") return DecodeTga(bytes, image, error);
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    if (BmpIsTruncated(bytes)) {
        error = "truncated BMP file";
        return false;
    }
    // QImageReader's own limit backs up our size check for formats that cannot tell their size first.
    QImageReader::setAllocationLimit(int(Image::kMaxPixels * 4 >> 20));
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        // TGA has no signature: the last guess for a file whose name did not say.
        if (LooksLikeTga(bytes)) return DecodeTga(bytes, image, error);
        error = "unknown or damaged image format";
        return false;
    }
    const QSize size = reader.size();
    // Some formats give no size before decoding; for those, the allocation limit above and the
    // range check in Image::Create apply.
    if (size.isValid()) {
        // Widened before multiplying so that large sides cannot overflow. The ratio test scales
        // with the file: 8192 x 8192 pixels divided by 4096 asks for at least 16384 bytes.
        const int64_t pixels = int64_t(size.width()) * size.height();
        if (size.width() <= 0 || size.height() <= 0 || size.width() > Image::kMaxSide ||
            size.height() > Image::kMaxSide || pixels > Image::kMaxPixels ||
            pixels / kMaxPixelsPerByte > int64_t(bytes.size())) {
            error = "image size " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                    " is out of range for a file of " + std::to_string(bytes.size()) + " bytes";
            return false;
        }
    }
    QImage decoded;
    {
        // The inner block limits the collector to the read itself, so messages this thread logs
        // afterwards reach the normal handler again.
        WarningCollector warnings;
        if (!reader.read(&decoded) || decoded.isNull()) {
            error = "cannot decode the image: " + reader.errorString().toStdString();
            return false;
        }
        if (warnings.SawCorruption()) {
            error = "the image data is damaged";
            return false;
        }
    }
    return FromQImage(decoded, image, error);
}

} // namespace

// Turns running out of memory into an ordinary failure with a message, so callers need no handler
// of their own for it.
bool LoadImageFromMemory(const std::vector<uint8_t>& bytes, const std::string& extension, Image& image,
                         std::string& error) {
    try {
        return DecodeImage(bytes, extension, image, error);
    } catch (const std::bad_alloc&) {
        image = Image();
        error = "not enough memory to decode the image";
        return false;
    }
}

bool LoadImage(const std::filesystem::path& path, Image& image, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string readError;
    if (!ReadFileBytes(path, bytes, readError, kMaxFileBytes)) {
        error = readError;
        return false;
    }
    // The decoders expect the extension without its dot, so ".TGA" is passed on as "TGA". A name
    // without an extension gives an empty string, and the content has to decide.
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    if (!LoadImageFromMemory(bytes, ext, image, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

// Follows the order of DecodeImage for PCX and TGA but reads only header fields. It does not apply
// the size limits, so a size reported here may still be refused on loading. On failure, width and
// height may already have been overwritten.
bool ReadImageSize(const std::vector<uint8_t>& bytes, const std::string& extension, int& width, int& height) {
    const std::string ext = LowerAscii(extension);
    // Little-endian 16-bit read without a bounds check; each branch that uses it tests the header
    // length first.
    auto u16 = [&](size_t at) { return int(bytes[at]) | int(bytes[at + 1]) << 8; };
    if (ext == "pcx" || LooksLikePcx(bytes)) {
        if (bytes.size() < 128) return false;
        // PCX stores the first and last column and row, both inclusive, hence the + 1: columns 0
        // to 319 give a width of 320. A last value below the first gives zero or less, which the
        // final test rejects.
        width = u16(8) - u16(4) + 1;
        height = u16(10) - u16(6) + 1;
    } else if (ext == "tga") {
        if (bytes.size() < 18) return false;
        width = u16(12);
        height = u16(14);
    } else {
        QByteArray data =
            QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        // A default QSize is -1 x -1, so an unreadable file ends as false through the same final
        // test.
        const QSize size = reader.canRead() ? reader.size() : QSize();
        width = size.width();
        height = size.height();
    }
    return width > 0 && height > 0;
}

bool EncodeImage(const Image& image, ImageFormat format, std::vector<uint8_t>& bytes, std::string& error) {
    if (image.IsNull()) {
        error = "no image to write";
        return false;
    }
    if (format == ImageFormat::Pcx) return EncodePcx(image, bytes, error);
    if (format == ImageFormat::Tga) {
        // The TGA header stores each side in 16 bits.
        if (image.Width() > 65535 || image.Height() > 65535) {
            error = "image too large for TGA";
            return false;
        }
        bytes = EncodeTga(image);
        return true;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == ImageFormat::Png    ? "png"
                                 : format == ImageFormat::Jpeg ? "jpg"
                                                               : "bmp");
    if (format == ImageFormat::Jpeg) writer.setQuality(90);
    if (!writer.write(ToQImage(image))) {
        error = "cannot encode the image: " + writer.errorString().toStdString();
        return false;
    }
    // The caller's bytes are replaced only after Qt has encoded the whole picture.
    bytes.assign(data.begin(), data.end());
    return true;
}

// The order matters: the target is checked first, then the image is encoded completely in memory,
// and only then is the disk touched. An encoding failure therefore cannot damage an existing file.
bool SaveImage(const std::filesystem::path& path, const Image& image, ImageFormat format,
               std::string& error) {
    // Images are exports (heightmaps, alphamaps): a project named by mistake stays as it is.
    error = RefuseProjectOverwrite(path);
    if (!error.empty()) return false;
    std::vector<uint8_t> bytes;
    if (!EncodeImage(image, format, bytes, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    WriteError written = WriteFileAtomic(path, bytes);
    if (!written.empty()) {
        error = written;
        return false;
    }
    return true;
}

} // namespace moraine
