// MD3 models.
#include "fuzz/FuzzUtil.h"
#include "models/Md3Model.h"

using namespace moraine;

// Feeds the raw input to a fresh MD3 model's loader, ignoring the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMd3Model model;
    model.LoadFromBytes(data, size);
    return 0;
}
