// Reading a Radiant map back: the list of its terrain entities, the rebuild of the grid from the
// five-sided brushes of one terrain (heights, diagonals, excluded triangles, origin), the alphamap and
// palette with their textures from the work folder's shader scripts, and the map's other brushes as a
// coloured "world" for display. The world is a CBrushList owned by the caller.
#pragma once

#include "common/Result.h"
#include "mapio/Brush.h"
#include "models/ModelKeys.h"
#include "models/PointEntities.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

class Image;
class Vfs;

class CAlphamapMan;
class CTerrainGrid;
class CTextureList;
class CUndoStack;
class CTexture;

// The largest grid a map may rebuild, per direction; a terrain needing more is refused before anything
// is allocated.
inline constexpr int kMaxImportCells = 1024;

inline constexpr const char* kDefaultWorldShadersIgnore =
    "common/clip;common/hint;common/areaportal;common/clusterportal";

// One terrain entity of a map: a "func_group" whose "terrain" is "1".
struct CMapTerrainInfo {
    int number = 0; // 0, 1, 2 ... in file order
    std::string layers, shader, alphamap;
};

struct CMapInfo {
    std::filesystem::path path;
    std::string message; // the worldspawn's "message", empty when none
    std::vector<CMapTerrainInfo> terrains;
    // "Filename : %s\r\nmessage : %s\r\n"
    std::string InformationText() const;
};

// Told the bytes read so far and the bytes to read in all (an estimate while reading); false cancels.
using MapReadProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Lists the terrain entities and the worldspawn message. A failure (with the line, when the text is at
// fault) when the map cannot be read, a cancel when the progress asked for one.
ResultOf<CMapInfo> ReadMapInfo(const std::filesystem::path& path, const MapReadProgress& progress = {});

// Rebuilds the grid from the five-faced brushes of a terrain entity. False with the grid unchanged when
// there is no such brush (error names it) or when the brushes imply a grid the editor cannot hold (more
// than kMaxImportCells per direction, or coordinates that are not finite). beforeChange, when given,
// runs just before the grid is changed (the undo snapshot).
bool BuildFromBrushes(CTerrainGrid& grid, const CBrushList& brushes, std::string& error,
                      const std::function<void()>& beforeChange = {});

// What the grid rebuild needs of a terrain's brushes, gathered one brush at a time so that the terrain
// of a large map is never held as brushes: the bounds, the lowest walkable point and each top's three
// corners (a few dozen bytes a brush).
class CTerrainBrushSummary {
public:
    // Counts a five-faced brush; others are passed over.
    void Add(const CBrush& brush);
    // Counts the five-faced brushes of an entity's text ("{" blocks "}"), as Add counts them once
    // parsed; the terrain's own brushes are read straight from their planes.
    void AddEntity(std::string_view text);

    struct Top {
        CVector3 corner[3];
    };
    // A grid the editor can hold has at most two triangles a cell: tops beyond that many are not kept.
    static constexpr size_t kMaxTops = size_t(2) * kMaxImportCells * kMaxImportCells;
    int brushes = 0;        // five-faced brushes with bounds
    bool nonFinite = false; // one of them has coordinates that are not numbers
    bool tooMany = false;   // more than kMaxTops tops
    CVector3 mins, maxs;
    double lowest;
    std::vector<Top> tops;
    // The entity's "min" and "max" keys ("x y z") as written, when present: the bounds q3map2 stretches
    // the alphamap over. An export gives them when a border row or column is excluded, and the rebuild
    // then spans them, so the excluded border comes back as excluded cells.
    std::optional<std::string> minKey, maxKey;
    CTerrainBrushSummary();

private:
    // A brush PrismCorners read.
    void AddPrism(const CVector3 top[3], const CVector3 bottom[3]);
};

enum class GridRebuild {
    Built,
    NoTerrainBrushes, // nothing to rebuild from; the grid is unchanged
    Refused,          // the brushes imply a grid the editor cannot hold; the grid is unchanged
};
// BuildFromBrushes, telling the two failures apart.
GridRebuild RebuildGridFromBrushes(CTerrainGrid& grid, const CBrushList& brushes, std::string& error,
                                   const std::function<void()>& beforeChange = {});
// Keys "min" and "max" that cannot be used (not three finite numbers, not holding the brushes, not whole
// cells beyond them, more cells than the editor holds) are passed over for the brushes' bounds, and notes,
// when given, receives why; a key left out leaves its side at the brushes' bounds, as in q3map2.
GridRebuild RebuildGridFromSummary(CTerrainGrid& grid, const CTerrainBrushSummary& summary,
                                   std::string& error, const std::function<void()>& beforeChange = {},
                                   std::vector<std::string>* notes = nullptr);

// Assigns palette textures from the shader scripts of workFolder/scripts: shaders named prefix + "_" + an
// index give that index the texture of their first stage's "map". Stops after the first script holding
// a matching shader. Returns the number of matching shaders.
int ReadTerrainTextures(const std::filesystem::path& workFolder, const std::string& prefix,
                        CAlphamapMan& palette, CTextureList& textures);
// The same over the game's scripts/*.shader (work mod and base game, loose and in archives).
int ReadTerrainTextures(const Vfs& files, const std::filesystem::path& workFolder, const std::string& prefix,
                        CAlphamapMan& palette, CTextureList& textures);

// An image the map names (the alphamap) through the game files: a regular file of at most maxBytes
// inside the game folders, whatever the case of its path. False with a message otherwise.
bool ReadGameImage(const Vfs& files, const std::string& gamePath, Image& image, std::string& error,
                   uint64_t maxBytes);

// Drops the brushes whose faces all carry a shader of the ignore list (';' separated) and gives the faces
// of the others their display colour, blue, green and red in turn, shaded by a fixed light.
void PrepareWorldBrushes(CBrushList& brushes, const std::string& worldShadersIgnore);

struct CMapImportOptions {
    int selectedTerrain = -1;    // the terrain number to rebuild, -1 for none
    bool importWorld = false;    // worldspawn and ordinary func_group brushes into the world
    bool importModels = false;   // misc_model entities into result.models
    bool importEntities = false; // point entities (with an origin, no brushes) into result.entities
    std::filesystem::path workFolder;
    // The game files of workFolder; when set, scripts, textures and the alphamap are read through them
    // (archives and the base game included) instead of from workFolder alone.
    const Vfs* gameFiles = nullptr;
    std::string worldShadersIgnore = kDefaultWorldShadersIgnore;
    // Told how far the reading of the map is; false cancels the import (nothing has changed then).
    MapReadProgress progress;
};

struct CMapImportResult {
    bool cancelled = false;             // the progress asked to stop; nothing has changed
    bool terrainFound = false;          // the selected terrain entity exists
    int terrainCount = 0;               // the map's terrain entities (as ReadMapInfo lists them)
    bool terrainRebuilt = false;        // the grid was rebuilt from it
    bool alphamapLoaded = false;        // the alphamap image matched the grid; the palette came from it
    int texturesMatched = 0;            // shaders of ReadTerrainTextures that matched
    CTexture* currentTexture = nullptr; // palette index 0's texture, the document's new current texture
    int worldBrushes = 0;               // brushes added to the world
    std::vector<std::string> notes;     // what did not work out, for the user
    // The map's misc_model entities (with importModels): the "model" value as written, the position
    // relative to the rebuilt terrain's origin (the map position when no terrain was rebuilt), and the
    // "angle" and "modelscale" keys (keepHeight is left for the caller, who knows the terrain).
    struct Model {
        std::string mapPath;
        CVector3 position{0, 0, 0};
        CModelKeys keys;
    };
    std::vector<Model> models;
    // The map's point entities (with importEntities): every entity with a class name and a usable
    // origin other than worldspawn, func_group and misc_model, at its map position (relative to the
    // rebuilt terrain's origin as models are), its "angle" apart and its other keys in order.
    std::vector<CPointEntity> entities;
};

struct CMapImportTargets {
    CTerrainGrid& grid;
    CAlphamapMan& palette;
    CTextureList& textures;
    CBrushList& world;
    CUndoStack* undo = nullptr;
};

// The import after the options are chosen. False with error set when the map cannot be opened or the
// terrain is refused; nothing has changed then.
bool ImportMap(const std::filesystem::path& path, const CMapImportOptions& options, CMapImportTargets targets,
               CMapImportResult& result, std::string& error);

} // namespace moraine
