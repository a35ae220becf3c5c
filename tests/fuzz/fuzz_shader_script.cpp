// Quake III shader scripts as the texture and sky look-ups walk them.
#include "fuzz/FuzzUtil.h"
#include "mapio/ShaderScriptReader.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CShaderScriptReader reader;
    if (!reader.Open(fuzz::WriteScratch("input.shader", data, size))) return 0;
    CTextBuffer name, value;
    while (reader.NextShader()) {
        reader.GetShaderName(name);
        while (reader.NextStage()) {
            reader.GetStageValue("map", value);
            reader.FindInStage("blendfunc");
        }
    }
    return 0;
}
