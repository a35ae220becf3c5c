// A small work mod folder made entirely by the program: procedural ground textures (our own art), a
// scripts and a maps folder, and a demo project whose palette uses the textures by height band. It lets
// a new user see textured terrain without owning the game.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

// Name of the texture set below textures/.
inline constexpr const char* kDemoTextureSet = "moraine_demo";

struct DemoTexture {
    const char* name; // file name with extension; .jpg and .tga
    int kind;         // which generator
};

// The textures of the set, in palette order (lowest ground first).
const std::vector<DemoTexture>& DemoTextures();

// Builds one texture of size x size pixels (size a power of two; tiles seamlessly).
class Image;
bool MakeDemoTexture(int kind, int size, Image& image);

// Writes folder/maps, folder/scripts, folder/textures/moraine_demo/* and folder/maps/demo.mrn, all of
// them or none. A folder already holding any of those files is refused with a message naming them.
// False with a message on the first failure.
bool WriteDemoMod(const std::filesystem::path& folder, int textureSize, std::string& error);

} // namespace moraine
