// The choices of one terrain export: what to save, where the metashader and the alphamap go, the
// worldspawn extras, the brush shaders and the shader template. The editor's options dialog and the
// command-line export both fill this record and run the same checks on it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;

struct CExportOptions {
    int saveMap = 1;
    int saveMetashader = 1;
    int saveAlphamap = 1;
    int skybox = 0;
    int playerStart = 0;
    int thinMesh = 0;
    int setEnableBreath = 0;
    int setEnableDust = 0;
    int includeModels = 1;
    int exportAllTriangles = 0;
    int insertIntoMap = 0;
    int clouds = 0; // offered with IsQuake3 only; no output depends on it
    // Name the metashader in scripts/shaderlist.txt: q3map2 reads only the scripts a list names.
    int updateShaderList = 1;
    // Optimise: flat ground is merged into larger triangles, each vertex dropped within this many map
    // units of the new surface (0: only exactly planar ground). Off, the brushes are one per triangle.
    int optimise = 0;
    float optimiseTolerance = 4.0f;
    std::string gridSize;
    std::string alphamapFile;   // relative to the work mod folder
    std::string metashaderFile; // file name inside the work mod's scripts folder
    std::string textureFolder;
    std::string metashaderName = "terrain";
    std::string topShader = "common/terrain";
    std::string sideShader = "common/caulk";
    // The sky box's shader ("Sky :"); empty: "skies/q3dm0" with IsQuake3, else "common/caulk".
    std::string skyShader;
    // How far the sky box's ceiling stands above the terrain's highest point, in units.
    int skyHeight = 512;
    // Worldspawn light keys, written when not empty: the least light of every lightmap and the light
    // added everywhere (numbers, checked before the export).
    std::string minlight;
    std::string ambient;
    std::string templateName;
    // The project's name: what the export writes is marked with it (key "_moraine"), so that inserting
    // the terrain into the same map again replaces it.
    std::string projectName;

    const std::string& GetTemplateName() const { return templateName; }
};

// The top shaders the options offer, the first being the default.
const std::vector<std::string>& TopShaderChoices();

// From this many vertices across (or up) q3map2 refuses a PCX alphamap: larger ones are written as TGA.
constexpr int kMaxPcxAlphamapWidth = 640;
constexpr int kMaxPcxAlphamapHeight = 480;
bool NeedsTgaAlphamap(const CTerrainGrid& grid);
// The alphamap name the export uses: a ".pcx" name becomes ".tga" when the grid needs a TGA.
std::string AlphamapNameFor(const CTerrainGrid& grid, const std::string& alphamapFile);

// The metashader file a terrain gets unless one is chosen: "<title>.shader", or "<title>_<name>.shader"
// for a metashader name other than the default, so that two terrains of one project keep their scripts.
std::string DefaultMetashaderFile(const std::string& documentTitle, const std::string& metashaderName);

// The defaults the export fills in before the options are shown. documentTitle is the project file's
// name without folders and extension, empty for an unsaved document.
CExportOptions DefaultExportOptions(const CTerrainGrid& grid, const std::string& documentTitle);

// Template names from the text of templatelist.txt: one per line, trimmed, "//" comment lines skipped.
std::vector<std::string> ParseTemplateList(const std::string& text);
// The same from the file; a missing file gives an empty list.
std::vector<std::string> ReadTemplateList(const std::filesystem::path& templatesDir);

// The key and the value marking the entities an export writes: the project's name (made safe for a map
// value), with the metashader name when it is not the default, so two terrains of a project stay apart.
constexpr const char* kExportMarkKey = "_moraine";
std::string ExportMark(const CExportOptions& options);

// Sky box heights offered: from a player's height above the terrain to the map's extent.
constexpr int kMinSkyHeight = 64;
constexpr int kMaxSkyHeight = 65536;
// The largest Optimise tolerance: beyond it whole hills would melt into single triangles.
constexpr float kMaxOptimiseTolerance = 1024.0f;

// The "Continue >>" checks: empty when the options may be used, otherwise the message to show.
std::string CheckExportOptions(const CExportOptions& options, bool templateSelected);

// Result of choosing where the metashader or the alphamap goes.
struct CLocateResult {
    bool ok = false;
    std::string message;   // the refusal shown to the user
    std::string noteError; // set when the error note could not be written
};

// The metashader must be chosen inside the work mod's scripts folder; on success metashaderFile becomes
// the chosen file's name. On refusal the error note "Error_exp_shader.txt" is written in noteFolder.
CLocateResult LocateMetashader(CExportOptions& options, const std::string& gameBasePath,
                               const std::string& chosenPath, const std::filesystem::path& noteFolder);
// The alphamap must be chosen somewhere under the work mod folder; on success alphamapFile becomes the
// chosen path relative to it. On refusal the note "Error_exp_alphamap.txt" is written in noteFolder.
CLocateResult LocateAlphamap(CExportOptions& options, const std::string& gameBasePath,
                             const std::string& chosenPath, const std::filesystem::path& noteFolder);

} // namespace moraine
