/*
 * Lists the shader scripts among the game files, reads them as text and searches them for a
 * shader's definition. The listing's order decides which script wins when two define the same
 * name.
 */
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
        // An unreadable or oversized script is passed over and its message dropped, so it cannot
        // hide a definition in a later one.
        if (!ReadShaderScript(files, *file, text, error)) continue;
        // The first match ends the search; no list of a script's names is built.
        const bool found = !ForEachShaderName(text, [&wanted](std::string_view name) {
            // A key is built only for a name as long as the wanted one.
            return name.size() != wanted.size() || VfsKey(name) != wanted;
        });
        if (found) return file->path;
    }
    return {};
}

} // namespace moraine
