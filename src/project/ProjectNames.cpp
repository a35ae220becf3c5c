// The names a project stores for textures and models, the side ".models" file of old projects, and
// turning stored names back into textures and library models through the lookups the caller supplies.
#include "common/TextBuffer.h"
#include "common/TextScanner.h"
#include "project/ProjectFile.h"

#include <algorithm>
#include <cctype>

namespace moraine {

namespace {

std::string Replace(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

} // namespace

// The last dot and at most three characters after it are replaced, so "town.abc" gives
// "town.models" in the same folder. A name without a dot just gains the suffix.
std::filesystem::path SideModelsPath(const std::filesystem::path& projectPath) {
    std::string name = projectPath.filename().string();
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot, 4);
    return projectPath.parent_path() / (name + ".models");
}

// Reads one model per line: a quoted name, then x, y and z. The keys of each record keep their
// defaults. A malformed line ends the list, and the models read before it are still returned.
std::vector<CModelRecord> ParseSideModels(const std::string& text) {
    std::vector<CModelRecord> models;
    CTextScanner scanner;
    scanner.SetText(std::string_view(text));
    // A line without quotes ends the list: the cursor could not move on from it.
    while (!scanner.IsAtEnd() && scanner.SkipPast('"')) {
        std::optional<std::string> name = scanner.ReadUntil('"');
        if (!name) break;
        scanner.SkipPast('"');
        CModelRecord model;
        model.name = *name;
        model.position.x = static_cast<float>(scanner.ReadFloat(true));
        model.position.y = static_cast<float>(scanner.ReadFloat(true));
        model.position.z = static_cast<float>(scanner.ReadFloat(true));
        models.push_back(std::move(model));
        // The record is stored before this test, so a last line without a line break still counts.
        if (!scanner.SkipPast('\n')) break;
    }
    return models;
}

// Shortens a full path to folder and file name with backslashes:
// "C:/work/textures/grass/green.tga" gives "grass\green.tga". A path with fewer than two
// separators keeps all its components.
std::string TextureNameFromPath(const std::string& fullPath) {
    std::string path = Replace(fullPath, '\\', '/');
    std::string extension;
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name and does not start an extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = path.substr(dot);
        path.erase(dot);
    }
    // Keep the last two components: the texture's folder and its file name.
    size_t last = path.rfind('/');
    // With the slash at index 0, last - 1 would wrap round and the search would cover the whole
    // string.
    if (last != std::string::npos && last > 0) {
        size_t before = path.rfind('/', last - 1);
        if (before != std::string::npos) path.erase(0, before + 1);
    }
    return Replace(path + extension, '/', '\\');
}

// Builds the path component by component, so stored backslashes become the platform's own
// separators. Only the stored name is lower-cased, never the work folder, and an empty name gives
// the textures folder itself.
std::filesystem::path TexturePathFromName(const std::filesystem::path& workFolder, const std::string& name,
                                          bool lowerCase) {
    std::string text = Replace(name, '/', '\\');
    if (lowerCase) text = LowerAscii(text);
    std::filesystem::path path = workFolder / "textures";
    size_t start = 0;
    // After the last component start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) path /= text.substr(start, end - start); // doubled separators count once
        start = end + 1;
    }
    return path;
}

// Cuts the prefix by length without comparing it, so the caller must pass a path below the work
// folder's models folder. With "C:\work" 7 + 8 = 15 characters go, and
// "C:\work\models\mapobjects\tree.md3" gives "mapobjects\tree.md3".
std::string ModelNameFromPath(const std::filesystem::path& workFolder, const std::string& fullPath) {
    std::string folder = workFolder.string();
    // The separator is already counted in "\models\", so a trailing one here would cut a character
    // too many.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const size_t skip = folder.size() + std::string("\\models\\").size();
    if (fullPath.size() <= skip) return {};
    return Replace(fullPath.substr(skip), '/', '\\');
}

std::vector<CResolvedPaletteEntry> ResolvePalette(const std::vector<CPaletteRecord>& palette,
                                                  const std::filesystem::path& workFolder, float version,
                                                  const ProjectLookups& lookups) {
    // Versions from 1.3 on lower-case the stored names; the older ones take them as they are.
    const bool lowerCase = version > 1.2f;
    std::vector<CResolvedPaletteEntry> entries;
    entries.reserve(palette.size());
    for (const auto& record : palette) {
        CResolvedPaletteEntry entry;
        entry.colour = record.colour;
        if (!record.textureName.empty() && lookups.findTexture)
            entry.texture =
                lookups.findTexture(TexturePathFromName(workFolder, record.textureName, lowerCase));
        // An entry is added even when no texture was looked up, so entry i always belongs to
        // palette record i.
        entries.push_back(entry);
    }
    return entries;
}

// Unlike the palette, records whose model is not found are left out, so indexes may shift. Without
// a findModel lookup the result is empty.
std::vector<CResolvedModel> ResolveModels(const std::vector<CModelRecord>& models,
                                          const ProjectLookups& lookups) {
    std::vector<CResolvedModel> resolved;
    if (!lookups.findModel) return resolved;
    for (const auto& record : models) {
        if (const CMd3Model* model = lookups.findModel(record.name))
            resolved.push_back({model, record.position, record.keys});
    }
    return resolved;
}

} // namespace moraine
