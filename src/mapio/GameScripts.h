// The game's shader scripts and other small text files as the engine reads them: through the game
// files (loose and in .pk3 archives, work mod before base game), case-insensitive.
#pragma once

#include "common/Vfs.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

// Shader scripts are text; a bigger one is a mistake or an attack, not a script.
constexpr uint64_t kMaxShaderScriptBytes = uint64_t(16) << 20;

// scripts/*.shader of every source (not below scripts/), ordered by identity.
std::vector<const VfsFile*> ShaderScriptFiles(const Vfs& files);

// One script's text; false with a message when it cannot be read or exceeds the cap.
bool ReadShaderScript(const Vfs& files, const VfsFile& script, std::string& text, std::string& error);

// The game path of the first script (in ShaderScriptFiles order) that defines the shader named
// shaderName ("textures/skies/blue", any case, '/' or '\\'); empty when none does.
std::string FindShaderScript(const Vfs& files, std::string_view shaderName);

} // namespace moraine
