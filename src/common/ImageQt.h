// Our images as QImage: for the image layer's encoders and for widgets (palette cells, the texture
// window, the colour and texture boxes).
#pragma once

#include <QImage>

namespace moraine {

class Image;

// A QImage copy of the image (palette images through their colour table); null for an empty image.
QImage ToQImage(const Image& image);

} // namespace moraine
