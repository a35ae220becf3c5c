#include "alphamap/Texture.h"

#include "common/FileIO.h"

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

} // namespace moraine

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool CTexture::Load(const std::string& filePath, std::string& error) {
    const std::string identity = moraine::TextureIdentity(filePath);
    std::filesystem::path onDisk = moraine::FindFileNoCase(filePath);
    if (onDisk.empty()) onDisk = moraine::FindFileNoCase(identity);
    if (onDisk.empty()) {
        error = "Cannot find " + filePath;
        return false;
    }
    moraine::Image image;
    if (!moraine::LoadImage(onDisk, image, error)) return false;

    width = image.Width();
    height = image.Height();
    bitsPerPixel = image.BitsPerPixel();
    path = identity;
    diskPath = onDisk.string();
    glPixels = image.ToRgbaBottomUp();

    thumbnail = std::move(image);
    if (thumbnail.Width() > kThumbnailWidth) {
        thumbnail.ConvertTo32BPP();
        const int thumbHeight =
            std::max(1, int(int64_t(thumbnail.Height()) * kThumbnailWidth / thumbnail.Width()));
        thumbnail.Resize(kThumbnailWidth, thumbHeight);
        thumbnail.ConvertTo24BPP();
    }
    const std::string ext = path.size() >= 3 ? path.substr(path.size() - 3) : path;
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
    if (p.parent_path().parent_path().filename() != "textures")
        return "The texture " + path + " cannot be used: a texture must lie directly in textures/<folder>/";
    const std::string name = GetProjectName();
    if (name.size() > kMaxProjectNameLength)
        return "The texture name " + name + " is too long: a project holds at most " +
               std::to_string(kMaxProjectNameLength) + " characters";
    return {};
}
