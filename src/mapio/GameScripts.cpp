#include "mapio/GameScripts.h"

#include "mapio/GameShaders.h"

namespace moraine {

std::vector<const VfsFile*> ShaderScriptFiles(const Vfs& files) {
    std::vector<const VfsFile*> scripts;
    for (const VfsFile* file : files.List("scripts", false))
        if (VfsKey(file->path).ends_with(".shader")) scripts.push_back(file);
    return scripts;
}

bool ReadShaderScript(const Vfs& files, const VfsFile& script, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!files.Read(script, bytes, error, kMaxShaderScriptBytes)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

std::string FindShaderScript(const Vfs& files, std::string_view shaderName) {
    const std::string wanted = VfsKey(shaderName);
    for (const VfsFile* file : ShaderScriptFiles(files)) {
        std::string text, error;
        if (!ReadShaderScript(files, *file, text, error)) continue;
        for (const std::string& name : ShaderNamesInScript(text))
            if (VfsKey(name) == wanted) return file->path;
    }
    return {};
}

} // namespace moraine
