// The terrain entity export: the .map text with one func_group terrain entity of one five-sided brush per
// terrain triangle (optionally a worldspawn with a sealing sky box, a player start and misc_model
// entities), the metashader script and the alphamap image the map compiler needs to blend the terrain.
#pragma once

#include "common/TextBuffer.h"
#include "common/Vector.h"
#include "mapio/ExportOptions.h"
#include "mapio/MapText.h"
#include "mapio/Metashader.h"
#include "mapio/TerrainMerge.h"
#include "models/ModelKeys.h"
#include "models/PointEntities.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

class CAlphamapMan;
class CModelMan;
class CTerrainGrid;

// One palette index as the export sees it.
struct CExportPaletteEntry {
    uint32_t colour = 0;     // packed RGB; 0 (black) is refused
    bool hasTexture = false; // a texture is assigned
    CMetashaderTexture texture;
};

// One misc_model entity to write.
struct CMapModelEntity {
    CVector3 position{0, 0, 0}; // relative to the terrain origin, already stood on the terrain
    std::string path;           // the model file's full path
    std::string mapPath;        // used when path does not lie in the work mod folder
    CModelKeys keys;            // "angle" and "modelscale" are written when they differ from 0 and 1
    int surfaces = 0;           // the model's surfaces, each a draw surface of its own before -meta
};

// One point entity to write: its position relative to the terrain origin, already stood on the terrain
// (z = the ground under it + its height), and that ground.
struct CMapPointEntity {
    CPointEntity entity;
    float ground = 0;
};

// Everything the export reads besides its options.
struct CMapExportInput {
    const CTerrainGrid* grid = nullptr; // heights are taken from buffer 0, the committed terrain
    std::vector<CExportPaletteEntry> palette;
    std::string gameBasePath;
    bool isQuake3 = false;
    CVector3 playerPos{0, 0, 0};
    std::vector<CMapModelEntity> models;
    std::vector<CMapPointEntity> entities; // written after the terrain and the models
    std::filesystem::path templatesDir;
    // Points (terrain coordinates) where Optimise keeps the ground's own vertices, besides the placed
    // models it exports: the caller adds entities and whatever else stands on the terrain.
    std::vector<CVector3> keepGroundUnder;
    // With Optimise: the merged terrain when it was made already (MergedTerrain of this input and these
    // options), so that the notes' budget and the map share one merge; empty means merge where needed.
    std::shared_ptr<const std::vector<CMergedTriangle>> merged;
    // Asked between chunks of triangles and once more before anything is written: true abandons the
    // export with every file as it was.
    std::function<bool()> stop;
};

// Progress of the brush writing: (triangles done, triangle count), once per triangle.
using ExportProgress = std::function<void(int done, int total)>;

// The palette's indices 0..count-1 with their colours and textures.
std::vector<CExportPaletteEntry> ExportPaletteFrom(const CAlphamapMan& palette);

// The placed models of the library as misc_model entities, in placement order.
std::vector<CMapModelEntity> ModelEntitiesFrom(const CModelMan& models);

// The pre-check: empty when the terrain can be exported, otherwise the message to show (followed by
// "Failed to export").
std::string CheckExportable(const std::string& gameBasePath, const std::vector<CExportPaletteEntry>& palette,
                            const CTerrainGrid& grid);

// Every model and texture name the map will hold can be written into a quoted value as it is; empty
// when they can, otherwise the message refusing the first that cannot.
std::string CheckWrittenNames(const CMapExportInput& input);

// The sky box shader the export writes: the chosen one, else "skies/q3dm0" with IsQuake3, else
// "common/caulk".
std::string SkyShaderOf(const CExportOptions& options, bool isQuake3);

// The pre-check notes: what lets the export go on but keeps the map from compiling or playing as the
// mapper expects (no sky or light, no sky box, no player start, a TGA alphamap, q3map2 and engine limits).
std::vector<std::string> ExportNotes(const CExportOptions& options, const CMapExportInput& input);

// The notes compare the map's budget (EstimateMapBudget) with the limits in mapio/MapBudget.h.

// How far the terrain's brushes reach down: this many units below the origin, or for a thin mesh this
// many below each surface corner. The skybox's floor lies at the same depth below the origin.
constexpr int kBrushDepthBelowOrigin = 64;
constexpr int kThinMeshDepth = 16;

// The largest coordinate q3map2 accepts in a map, in either direction.
constexpr double kMapCoordinateLimit = 65536.0;

// The geometry part of the pre-check: every corner within the compiler's range, and neighbouring
// corners on distinct whole map units (they are written as whole numbers). Empty when fine.
std::string CheckExportGeometry(const CTerrainGrid& grid);

// True when every triangle of a whole border row or column of cells is excluded: the brushes written
// then fall a cell (or more) short of the terrain's bounds.
bool HasExcludedBorder(const CTerrainGrid& grid);

// The bounds of the brushes the whole terrain makes (every triangle, as the brush writer places them,
// before rounding to whole units): the grid's corners and, in z, the lowest bottom to the highest top.
// The export writes them as the terrain entity's "min" and "max" when a border is excluded.
void TerrainBrushBounds(const CTerrainGrid& grid, bool thinMesh, CVector3& mins, CVector3& maxs);

// One axis-aligned box brush, "{" to "}".
std::string WriteBoxBrush(int x1, int y1, int z1, int x2, int y2, int z2, const std::string& shader);

// "textures/<folder>/<name>_<i>" for every index, then "..._<i>to<j>" for every pair i < j.
void GetShaderNames(const std::string& folder, const std::string& base, int count, CTextBufferList& list);

// The remap shader named by the template's _vertexremap file, or the default
// "textures/<folder>/<name>.vertex".
std::string VertexRemapShader(const std::filesystem::path& templatesDir, const std::string& templateName,
                              const std::string& textureFolder, const std::string& metashaderName);

// "<terrain shader>;<remap shader>" for every terrain shader name, each once.
void BuildVertexRemapList(CTextBufferList& list, const std::filesystem::path& templatesDir,
                          const CExportOptions& options, int paletteCount);

// The triangles the export writes with Optimise on: the merged terrain, keeping the vertices under the
// exported models and input.keepGroundUnder.
std::vector<CMergedTriangle> MergedTerrain(const CMapExportInput& input, const CExportOptions& options);

// input.merged when it is there, otherwise MergedTerrain made now.
std::shared_ptr<const std::vector<CMergedTriangle>> MergedTerrainOf(const CMapExportInput& input,
                                                                    const CExportOptions& options);

// Appends the map text of the export (worldspawn, player start, terrain entity, models, point entities) to
// out and returns the number of brushes written.
int WriteMapText(MapTextWriter& out, const CMapExportInput& input, const CExportOptions& options,
                 const CTextBufferList& remapList, const ExportProgress& progress = {});

// The insert mode's copy of the old map: passes the map file to write in pieces of about pieceBytes,
// every byte as it is except that the first worldspawn gains the remap elements it does not hold yet,
// each under the smallest free "vertexremapshader<n>" key, on the line after its opening brace, and that
// the entities an earlier export marked with replaceMark (key "_moraine") are left out, with the lines
// between each and the entity before it. The file is read twice (what to add, then the copy), never held
// whole. Empty on success, otherwise the message (a map that cannot be read, holds a NUL byte, has an
// entity whose braces never close or no worldspawn; a worldspawn that cannot take the keys; write's own
// error).
constexpr size_t kMapCopyPieceBytes = size_t(1) << 20;
std::string CopyMapAddingRemapKeys(const std::filesystem::path& mapPath, const CTextBufferList& remapList,
                                   const std::function<std::string(std::string_view)>& write,
                                   size_t pieceBytes = kMapCopyPieceBytes,
                                   const std::string& replaceMark = {});

// What one export did.
struct CMapExportResult {
    bool ok = true;
    std::vector<std::string> errors; // one per failed output, in the order written
    std::vector<std::filesystem::path> written;
    int brushCount = 0;
    bool cancelled = false;         // stopped on request; nothing was written
    std::vector<std::string> notes; // worth telling on success (a replaced script held other shaders)
};

// Writes, as the options say, the metashader text into the work mod's scripts folder (and the folder's
// shaderlist.txt), the alphamap image (through writeAlphamap, given the path to write, which returns an
// error text or an empty one) and the map: all of them or none. Every target is checked first (a folder in
// its place, a missing map folder, a file where a folder should be) and every problem reported; then each
// output goes to a temporary file and the targets are replaced together, so a failure, or a stop requested
// through input.stop while the map is made, leaves every file as it was and is reported.
// An empty metashader text (no template could be read) is refused rather than written. In insert mode an
// old map that cannot be read or patched stops the export before anything is written.
CMapExportResult ExportTerrain(const CMapExportInput& input, const CExportOptions& options,
                               const std::string& metashaderText, const std::filesystem::path& mapPath,
                               const std::function<std::string(const std::filesystem::path&)>& writeAlphamap,
                               const ExportProgress& progress = {});

// A path inside the work mod folder from its text form ("maps\\my.pcx" or "maps/my.pcx").
std::filesystem::path WorkModPath(const std::string& gameBasePath, const std::string& relative);

} // namespace moraine
