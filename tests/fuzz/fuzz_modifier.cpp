// Modifier definitions (.mdf): sections, flags and the script compiler.
#include "fuzz/FuzzUtil.h"
#include "modifiers/ModifierMan.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CModifierMan library;
    std::vector<std::string> messages;
    library.LoadDefinitionText("fuzz", std::string(fuzz::Text(data, size)), "fuzz.mdf", &messages);
    return 0;
}
