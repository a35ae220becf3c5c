// Which shaders the game data defines, as far as the export needs to know (the sky box shader): the
// scripts of the game files, loose and in .pk3 archives, of the work folder and its base game.
#pragma once

#include "common/Vfs.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

// Whether a shader script of the game data defines the shader a brush face names ("skies/q3dm0" is
// the script's "textures/skies/q3dm0"; names compare without regard to case, as the engine compares them).
bool GameHasShader(const Vfs& files, const std::string& shaderName);

// The sky box shader an export starts with: "skies/q3dm0" with the IsQuake3 setting or when the game
// data holds it, otherwise "common/caulk" (which leaves the map without sky and light).
std::string DefaultSkyShader(const Vfs& files, bool isQuake3);

// Names of the shaders a script text defines: the words standing outside every brace block.
std::vector<std::string> ShaderNamesInScript(const std::string& text);
// The same names passed one by one, in order, until visit returns false; false when it did.
bool ForEachShaderName(const std::string& text, const std::function<bool(std::string_view name)>& visit);

// A sky shader of the game data: one with "skyparms", named as a brush face names it ("skies/blue" for
// the script's "textures/skies/blue"); sun when it casts sunlight (q3map_sun or q3map_sunExt).
struct GameSkyShader {
    std::string name;
    bool sun = false;
    bool operator==(const GameSkyShader&) const = default;
};
// The sky shaders of one script text, in their order; the first definition of a name counts.
std::vector<GameSkyShader> SkyShadersInScript(const std::string& text);
// Every sky shader of the game's scripts (loose and archived), sorted by name, at most limit of them;
// names a map value cannot hold are left out.
std::vector<GameSkyShader> GameSkyShaders(const Vfs& files, size_t limit = 4096);
// The sky shader of that name (as a face names it, any case) from the first script defining it; reads the
// scripts only up to that one. Empty when no script defines it as a sky.
std::optional<GameSkyShader> FindGameSkyShader(const Vfs& files, std::string_view name);

} // namespace moraine
