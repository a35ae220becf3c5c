/*
 * Turns an image file or a block of bytes into a texture with a thumbnail, a caption and pixels
 * for OpenGL. Load chooses between the game files and the disk, and both routes end in Adopt,
 * which fills the fields. The path is kept twice: normalised in `path` for comparing and naming,
 * and as spelled in `diskPath` for reading the file again. The flag thumbnailOnly decides whether
 * Adopt keeps the full pixels, so it has to be set before loading.
 */
#include "alphamap/Texture.h"

#include "common/FileIO.h"
#include "common/Vfs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace moraine {

std::string TextureIdentity(const std::string& path) {
    std::string id = path;
    for (char& c : id)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

// Folder "C:\Game\base\" becomes "c:/game/base", so "C:\Game\base\textures\rock\a.jpg" yields
// "textures/rock/a.jpg".
std::string GamePathWithin(const std::string& path, const std::filesystem::path& gameFolder) {
    if (gameFolder.empty()) return {};
    std::string folder = TextureIdentity(gameFolder.string());
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::string id = TextureIdentity(path);
    // The length test comes first so that reading id[folder.size()] stays in range and the
    // remainder is not empty. The slash test keeps "c:/game/base2/a.jpg" from counting as inside
    // "c:/game/base".
    if (id.size() <= folder.size() + 1 || id.compare(0, folder.size(), folder) != 0 ||
        id[folder.size()] != '/')
        return {};
    std::string rest = id.substr(folder.size() + 1);
    // "a/../b" would step outside the game folder on disk: such paths are not game paths.
    const std::string padded = "/" + rest + "/";
    // The slashes added at both ends let one search also catch ".." as the first or last part.
    if (padded.find("/../") != std::string::npos) return {};
    return rest;
}

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool CTexture::Load(const std::string& filePath, std::string& error) {
    return Load(filePath, nullptr, {}, error);
}

bool CTexture::Load(const std::string& filePath, const Vfs* files, const std::filesystem::path& gameFolder,
                    std::string& error) {
    const std::string identity = TextureIdentity(filePath);
    const std::string gamePath = files ? GamePathWithin(filePath, gameFolder) : std::string();
    if (!gamePath.empty()) {
        // A path inside the game folder is settled here: when the game files lack it, there is no
        // second try on disk.
        const VfsFile* file = files->Find(gamePath);
        if (!file) {
            error = "Cannot find " + filePath;
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!files->Read(*file, bytes, error)) return false;
        if (!LoadFromMemory(bytes, identity, error)) return false;
        // Spelled as its archive or folder spells it, as for a file found on disk.
        diskPath = (gameFolder / file->path).string();
        return true;
    }
    std::filesystem::path onDisk = FindFileNoCase(filePath);
    // The second try uses the lower-cased spelling with forward slashes.
    if (onDisk.empty()) onDisk = FindFileNoCase(identity);
    if (onDisk.empty()) {
        error = "Cannot find " + filePath;
        return false;
    }
    Image image;
    if (!LoadImage(onDisk, image, error)) return false;
    return Adopt(std::move(image), identity, onDisk.string());
}

bool CTexture::LoadThumbnail(const std::string& filePath, const Vfs* files,
                             const std::filesystem::path& gameFolder, std::string& error) {
    // Set before Load because Adopt reads it to skip the full pixels, and taken back when loading
    // fails.
    thumbnailOnly = true;
    if (Load(filePath, files, gameFolder, error)) return true;
    thumbnailOnly = false;
    return false;
}

bool CTexture::LoadFullImage(const Vfs* files, const std::filesystem::path& gameFolder, std::string& error) {
    if (!thumbnailOnly) return true;
    // Loading into a separate object leaves this one untouched on failure. Only pixels, size and
    // depth are taken over; thumbnail, caption and paths stay.
    CTexture full;
    if (!full.Load(diskPath.empty() ? path : diskPath, files, gameFolder, error)) return false;
    glPixels = std::move(full.glPixels);
    width = full.width;
    height = full.height;
    bitsPerPixel = full.bitsPerPixel;
    thumbnailOnly = false;
    return true;
}

bool CTexture::LoadFromMemory(const std::vector<uint8_t>& bytes, const std::string& identityPath,
                              std::string& error) {
    const std::string identity = TextureIdentity(identityPath);
    const size_t dot = identity.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : identity.substr(dot + 1);
    Image image;
    if (!LoadImageFromMemory(bytes, ext, image, error)) {
        error = identityPath + ": " + error;
        return false;
    }
    return Adopt(std::move(image), identity, identityPath);
}

bool CTexture::Adopt(Image image, const std::string& identity, const std::string& spelled) {
    width = image.Width();
    height = image.Height();
    bitsPerPixel = image.BitsPerPixel();
    path = identity;
    diskPath = spelled;
    // Has to run before the image is moved into the thumbnail below.
    if (!thumbnailOnly) glPixels = image.ToRgbaBottomUp();

    thumbnail = std::move(image);
    if (thumbnail.Width() > kThumbnailWidth) {
        thumbnail.ConvertTo32BPP();
        // Keeps the proportions: 1024 x 512 becomes 128 x 64. A 2048 x 8 image would come to
        // height 0, so at least 1 is kept, and the 64-bit product cannot overflow.
        const int thumbHeight =
            std::max(1, int(int64_t(thumbnail.Height()) * kThumbnailWidth / thumbnail.Width()));
        thumbnail.Resize(kThumbnailWidth, thumbHeight);
        thumbnail.ConvertTo24BPP();
    }
    const std::string ext = path.size() >= 3 ? path.substr(path.size() - 3) : path;
    // For a 256 x 256 "textures/rock/a.jpg" this reads "256x256 - JPG - rock/a".
    caption =
        std::to_string(width) + "x" + std::to_string(height) + " - " + Upper(ext) + " - " + GetShortName();
    return true;
}

std::string CTexture::GetShortName() const {
    const std::filesystem::path p(path);
    return p.parent_path().filename().string() + "/" + p.stem().string();
}

std::string CTexture::GetProjectName() const {
    const std::filesystem::path p(path);
    return p.parent_path().filename().string() + "\\" + p.filename().string();
}

std::string CTexture::ProjectNameError() const {
    // The project stores "folder\file" and finds it again under textures/ of the work folder
    // (path is the lower-cased identity, so the comparison ignores case).
    const std::filesystem::path p(path);
    // For "textures/rock/a.jpg" two steps up is "textures"; for "textures/rock/wet/a.jpg" it is
    // "rock", which is refused.
    if (p.parent_path().parent_path().filename() != "textures")
        return "The texture " + path + " cannot be used: a texture must lie directly in textures/<folder>/";
    const std::string name = GetProjectName();
    if (name.size() > kMaxProjectNameLength)
        return "The texture name " + name + " is too long: a project holds at most " +
               std::to_string(kMaxProjectNameLength) + " characters";
    return {};
}

} // namespace moraine
