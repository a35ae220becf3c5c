// One loaded ground texture: its thumbnail for the texture window and palette cells, its pixel size
// (which scales the terrain's texture coordinates), its lower-cased path as identity, and the pixel copy
// the 3D view uploads to OpenGL once.
#pragma once

#include "common/Image.h"
#include "terrain/TerrainGrid.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

class Vfs;

class CTexture : public ITextureSize {
public:
    static constexpr int kThumbnailWidth = 128;
    // A project's name field holds 255 bytes with the closing NUL.
    static constexpr size_t kMaxProjectNameLength = 254;

    CTexture() = default;
    ~CTexture() override = default;
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Loads the file (found without regard to case). False with a message; the texture is then unusable.
    bool Load(const std::string& path, std::string& error);
    // The same through the game files: a path inside gameFolder is looked up there (loose files and
    // archives of the work mod and its base game); other paths are read from disk.
    bool Load(const std::string& path, const Vfs* files, const std::filesystem::path& gameFolder,
              std::string& error);
    // The same, keeping only what the texture window shows (size, caption, thumbnail): a game's whole
    // texture set stays small. LoadFullImage reads the rest once the texture is put to use.
    bool LoadThumbnail(const std::string& path, const Vfs* files, const std::filesystem::path& gameFolder,
                       std::string& error);
    bool HasFullImage() const { return !thumbnailOnly; }
    // Reads the full image of a texture loaded as a thumbnail again (true at once when it is there);
    // false with a message when the file can no longer be read, the texture then unchanged.
    bool LoadFullImage(const Vfs* files, const std::filesystem::path& gameFolder, std::string& error);
    // Decodes an image read elsewhere; identityPath becomes the texture's path (lower-cased) and, as
    // spelled, its diskPath.
    bool LoadFromMemory(const std::vector<uint8_t>& bytes, const std::string& identityPath,
                        std::string& error);

    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int GetBitsPerPixel() const { return bitsPerPixel; }
    const Image& GetThumbnail() const { return thumbnail; }
    const std::string& GetCaption() const { return caption; }
    const std::string& GetPath() const { return path; }
    // "folder/file" without extension.
    std::string GetShortName() const;
    // "folder\file.ext", the name project files store.
    std::string GetProjectName() const;
    // Empty when that name finds this texture again (the file lies directly in textures/<folder>/ and
    // the name fits the project's field), otherwise why it cannot be assigned to a palette entry.
    std::string ProjectNameError() const;

    // The full image for OpenGL, already in upload order: bottom row first, R, G, B, A bytes for every
    // pixel (palette and 24-bit images come with an opaque alpha), so it uploads as GL_RGBA with three
    // internal components. GlHasAlpha tells whether the file's alpha carried anything.
    const std::vector<uint8_t>& GetGlPixels() const { return glPixels; }
    bool GlHasAlpha() const { return bitsPerPixel == 32; }
    // Called once the upload is done: the copy is not kept.
    void ReleaseGlPixels() { glPixels = {}; }

    // Fields under their documented names.
    Image thumbnail;
    int rect[4] = {0, 0, 0, 0};
    int bitsPerPixel = 0;
    int width = 0, height = 0;
    uint32_t glTexture = 0;
    std::string caption;
    std::string path;     // the identity: lower case, forward slashes
    std::string diskPath; // the file as found on disk, spelled as the disk spells it
    bool inUse = false;
    std::vector<uint8_t> glPixels;
    bool thumbnailOnly = false; // glPixels were never filled

private:
    bool Adopt(Image image, const std::string& identity, const std::string& spelled);
};

// Lower-cased, with forward slashes: the identity of a texture file.
std::string TextureIdentity(const std::string& path);
// The game path of a file inside gameFolder ("textures/rock/a.jpg"), compared without regard to case;
// empty when the path lies elsewhere.
std::string GamePathWithin(const std::string& path, const std::filesystem::path& gameFolder);

} // namespace moraine
