// The image layer: BMP, PNG and JPEG through Qt, by content; the first byte picks the extension given.
#include "common/Image.h"
#include "fuzz/FuzzUtil.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {".bmp", ".png", ".jpg", ".tga", ".pcx", ""};
    const std::string extension = kExtensions[data[0] % 6];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    moraine::Image image;
    std::string error;
    int width = 0, height = 0;
    moraine::ReadImageSize(bytes, extension, width, height);
    moraine::LoadImageFromMemory(bytes, extension, image, error);
    return 0;
}
