// Which shaders the game data defines, as far as the export needs to know (the sky box shader). The
// game reads the work folder and the base folder beside it; for now only their loose shader scripts
// are searched, pk3 archives not yet.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

// The work folder first, then the base folders beside it ("baseq3", "baseoa", ...).
std::vector<std::filesystem::path> GameDataFolders(const std::string& gameBasePath);

// Whether a shader script of the game data defines the shader (names compare without regard to case,
// as the engine compares them).
bool GameHasShader(const std::string& gameBasePath, const std::string& shaderName);

// The sky box shader an export starts with: "skies/q3dm0" with the IsQuake3 setting or when the game
// data holds it, otherwise "common/caulk" (which leaves the map without sky and light).
std::string DefaultSkyShader(const std::string& gameBasePath, bool isQuake3);

// Names of the shaders a script text defines: the words standing outside every brace block.
std::vector<std::string> ShaderNamesInScript(const std::string& text);

} // namespace moraine
