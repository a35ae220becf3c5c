// PCX images (alphamaps, textures).
#include "common/Image.h"
#include "common/Pcx.h"
#include "fuzz/FuzzUtil.h"

using namespace moraine;

// Decodes the input as PCX, first only if the signature check accepts it, then regardless, so
// rejected bytes reach the decoder too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    moraine::Image image;
    std::string error;
    if (moraine::LooksLikePcx(bytes)) moraine::DecodePcx(bytes, image, error);
    moraine::DecodePcx(bytes, image, error);
    return 0;
}
