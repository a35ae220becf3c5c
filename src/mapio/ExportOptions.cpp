#include "mapio/ExportOptions.h"

#include "common/FileIO.h"
#include "common/TextBuffer.h"
#include "mapio/Metashader.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cctype>

namespace moraine {

namespace {

constexpr char kSeparator = std::filesystem::path::preferred_separator;

// The work mod folder as the location checks compare it: lower case, doubled separators collapsed.
std::string CheckFolder(const std::string& gameBasePath, const std::string& sub) {
    std::string folder = LowerAscii(gameBasePath);
    if (!sub.empty()) folder += kSeparator + sub;
    const std::string doubled(2, kSeparator);
    for (size_t at = folder.find(doubled); at != std::string::npos; at = folder.find(doubled))
        folder.erase(at, 1);
    // "/q3/baseq3/" and "/q3/baseq3" name the same folder.
    while (folder.size() > 1 && folder.back() == kSeparator)
        folder.pop_back();
    return folder;
}

CLocateResult Refuse(const std::string& message, const std::string& folder, const std::string& chosen,
                     const std::filesystem::path& note) {
    CLocateResult result;
    result.message = message + folder;
    std::string text = folder + "\r\nshould be contained in \r\n" + chosen;
    WriteError error = WriteFileAtomic(note, text);
    if (!error.empty()) result.noteError = error;
    return result;
}

} // namespace

const std::vector<std::string>& TopShaderChoices() {
    static const std::vector<std::string> choices = {"common/terrain", "common/terrain2"};
    return choices;
}

bool NeedsTgaAlphamap(const CTerrainGrid& grid) {
    return grid.vertsX() >= kMaxPcxAlphamapWidth || grid.vertsY() >= kMaxPcxAlphamapHeight;
}

std::string DefaultMetashaderFile(const std::string& documentTitle, const std::string& metashaderName) {
    const std::string title = ShaderSafeName(documentTitle);
    if (metashaderName == CExportOptions().metashaderName) return title + ".shader";
    return title + "_" + ShaderSafeName(metashaderName) + ".shader";
}

std::string AlphamapNameFor(const CTerrainGrid& grid, const std::string& alphamapFile) {
    if (!NeedsTgaAlphamap(grid) || alphamapFile.size() < 4 ||
        LowerAscii(alphamapFile.substr(alphamapFile.size() - 4)) != ".pcx")
        return alphamapFile;
    return alphamapFile.substr(0, alphamapFile.size() - 4) + ".tga";
}

CExportOptions DefaultExportOptions(const CTerrainGrid& grid, const std::string& documentTitle) {
    CExportOptions options;
    CTextBuffer gridSize;
    gridSize.Format("%d %d %d", static_cast<int>(grid.cellWidthX()), static_cast<int>(grid.cellWidthY()),
                    static_cast<int>(2 * grid.cellWidthX()));
    options.gridSize = gridSize.Str();
    options.topShader = TopShaderChoices().front();
    // Without a sky box q3map2 stops ("Backwards tree volume"); without a player start the map leaks and
    // its BSP holds no terrain.
    options.skybox = 1;
    options.playerStart = 1;
    // The title is a file name and may hold anything; what the compiler reads by name must be shader-safe.
    const std::string safeTitle = ShaderSafeName(documentTitle);
    options.textureFolder = safeTitle;
    options.projectName = documentTitle;
    if (!documentTitle.empty()) {
        options.metashaderFile = DefaultMetashaderFile(documentTitle, options.metashaderName);
        options.alphamapFile = AlphamapNameFor(grid, safeTitle + ".pcx");
    }
    return options;
}

std::vector<std::string> ParseTemplateList(const std::string& text) {
    CTextBuffer unix(std::string_view{text});
    unix.Replace("\r\n", "\n");
    CTextBufferList lines;
    lines.Split(unix.GetText(), '\n');
    std::vector<std::string> names;
    for (const CTextBuffer& line : lines) {
        const std::string& raw = line.Str();
        size_t first = raw.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        size_t last = raw.find_last_not_of(" \t\r");
        std::string name = raw.substr(first, last - first + 1);
        if (name.size() == 1 || (name[0] != '/' && name[1] != '/')) names.push_back(name);
    }
    return names;
}

std::vector<std::string> ReadTemplateList(const std::filesystem::path& templatesDir) {
    CTextBuffer text;
    text.LoadFromFile(templatesDir / "templatelist.txt");
    return ParseTemplateList(text.Str());
}

std::string ExportMark(const CExportOptions& options) {
    std::string mark = options.projectName.empty() ? "untitled" : options.projectName.substr(0, 200);
    if (options.metashaderName != CExportOptions().metashaderName)
        mark += "/" + options.metashaderName.substr(0, 200);
    // A quote or a line break would end the value; a brace would be read as an entity's.
    for (char& c : mark)
        if (c == '"' || c == '\\' || c == '{' || c == '}' || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7f)
            c = '_';
    return mark;
}

namespace {

// A light value for the worldspawn: a plain decimal number ("5", "0.5", "-2"); an "R G B" triple for
// _minlight is left to the map editor.
bool IsLightNumber(const std::string& text) {
    if (text.empty() || text.size() > 16) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            digit = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

} // namespace

std::string CheckExportOptions(const CExportOptions& o, bool templateSelected) {
    // The old map keeps its own world: a sky box laid around the terrain would overlap it, and without
    // one the map is closed in by what the old map holds.
    if (o.saveMap && o.insertIntoMap && o.skybox)
        return "\"Insert into a skybox\" cannot be used with \"Insert into an existing map\": the existing "
               "map's own world must close the terrain in. Turn one of them off.";
    if (!o.minlight.empty() && !IsLightNumber(o.minlight))
        return "_minlight must be a number (for example 5), not \"" + o.minlight + "\".";
    if (!o.ambient.empty() && !IsLightNumber(o.ambient))
        return "_ambient must be a number (for example 5), not \"" + o.ambient + "\".";
    if (o.skybox && (o.skyHeight < kMinSkyHeight || o.skyHeight > kMaxSkyHeight))
        return "The sky height must be from " + std::to_string(kMinSkyHeight) + " to " +
               std::to_string(kMaxSkyHeight) + " units above the terrain's top.";
    if (o.saveMap && !o.saveMetashader && !o.saveAlphamap &&
        (o.metashaderFile.empty() || o.metashaderName.empty() || o.textureFolder.empty() ||
         o.alphamapFile.empty()))
        return "You have decided to save only the map file.\n\nYou can do that but you must supply a "
               "metashader "
               "name\nand browse for an existing metashader script\nand alphamap image before continuing.";
    if ((o.saveMetashader &&
         (o.metashaderFile.empty() || o.metashaderName.empty() || o.textureFolder.empty())) ||
        (o.saveAlphamap && o.alphamapFile.empty()))
        return "Error: check Metahsader and Alphamap fields.";
    if (!templateSelected) return "Select a shader template.";
    if (o.optimise && !(o.optimiseTolerance >= 0 && o.optimiseTolerance <= kMaxOptimiseTolerance))
        return "The Optimise tolerance must be a number of map units from 0 to " +
               std::to_string(static_cast<int>(kMaxOptimiseTolerance)) + ".";
    // The map names its shader "<folder>/<name>" even when the script is not written this time.
    if (std::string refusal = CheckShaderName("texture folder", o.textureFolder); !refusal.empty())
        return refusal;
    if (std::string refusal = CheckShaderName("metashader name", o.metashaderName); !refusal.empty())
        return refusal;
    return {};
}

CLocateResult LocateMetashader(CExportOptions& options, const std::string& gameBasePath,
                               const std::string& chosenPath, const std::filesystem::path& noteFolder) {
    const std::string folder = CheckFolder(gameBasePath, "scripts");
    const std::string chosen = LowerAscii(chosenPath);
    if (chosen.find(folder) == std::string::npos)
        return Refuse("You must locate metashader under ", folder, chosen,
                      noteFolder / "Error_exp_shader.txt");
    size_t slash = chosen.find_last_of("/\\");
    options.metashaderFile = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    return {true, {}, {}};
}

CLocateResult LocateAlphamap(CExportOptions& options, const std::string& gameBasePath,
                             const std::string& chosenPath, const std::filesystem::path& noteFolder) {
    const std::string folder = CheckFolder(gameBasePath, "");
    const std::string chosen = LowerAscii(chosenPath);
    // Only a path that starts with the work folder lies under it; only that leading part is removed
    // (a folder of the same name further down the path stays).
    const std::string prefix = folder + kSeparator;
    if (chosen.compare(0, prefix.size(), prefix) != 0 || chosen.size() == prefix.size())
        return Refuse("You must locate alphamap somewhere under ", folder, chosen,
                      noteFolder / "Error_exp_alphamap.txt");
    options.alphamapFile = chosen.substr(prefix.size());
    return {true, {}, {}};
}

} // namespace moraine
