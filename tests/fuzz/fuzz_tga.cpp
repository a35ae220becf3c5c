// TGA images (textures, wide alphamaps).
#include "common/Image.h"
#include "common/Tga.h"
#include "fuzz/FuzzUtil.h"

using namespace moraine;

// Runs the TGA check and then the decoder on the same bytes, whatever the check answers about
// them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    moraine::Image image;
    std::string error;
    moraine::LooksLikeTga(bytes);
    moraine::DecodeTga(bytes, image, error);
    return 0;
}
