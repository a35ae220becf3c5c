/*
 * Copies an Image into a QImage with its own pixels, keeping palette pictures indexed.
 */
#include "app/ImageQt.h"

#include "common/Image.h"

#include <algorithm>

namespace moraine {

QImage ToQImage(const Image& image) {
    if (image.IsNull()) return {};
    if (image.IsPalette()) {
        QImage q(image.Width(), image.Height(), QImage::Format_Indexed8);
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = image.GetColorFromIndex(i);
            // Red is in the lowest byte: 0x0000FF becomes qRgb(255, 0, 0).
            table[i] = qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        }
        q.setColorTable(table);
        // Copied row by row because QImage pads its rows to four bytes: a width of 5 takes 8.
        for (int y = 0; y < image.Height(); ++y)
            std::copy_n(image.IndexRow(y), image.Width(), q.scanLine(y));
        return q;
    }
    // Packed colours are R, G, B, A bytes in memory: the RGBA8888 layout.
    QImage q(image.Width(), image.Height(),
             image.BitsPerPixel() == 32 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    for (int y = 0; y < image.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(q.scanLine(y));
        std::copy_n(image.ColourRow(y), image.Width(), row);
        // RGBX8888 requires the fourth byte to be 255, whatever the source holds there.
        if (image.BitsPerPixel() != 32)
            for (int x = 0; x < image.Width(); ++x)
                row[x] |= 0xFF000000u;
    }
    return q;
}

} // namespace moraine
