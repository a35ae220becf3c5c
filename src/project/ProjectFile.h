// Reading and writing project files (.mrn, byte layout in project/MrnFormat.h).
//
// The project layer moves plain records: the grid itself, the palette as (colour, stored texture name)
// and the placed models as (stored model name, position). Turning names into loaded textures and library
// models is left to the texture window and the model library, through ProjectLookups, so that this
// layer never loads an image or a model itself.
//
// Typical use:
//   ResultOf<float> read = LoadProject(path, grid, palette, models);
//   if (!read) report(read.message);     // grid, palette and models are as they were
//   ...
//   s = SaveProject(path, grid, palette, models);   // whole file or nothing, errors reported
// or, for tools working on files, CProjectData with its Load and Save.
#pragma once

#include "common/Result.h"
#include "common/Vector.h"
#include "models/ModelKeys.h"
#include "models/PointEntities.h"
#include "terrain/TerrainGrid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moraine {

class CTexture;
class CMd3Model;

// One palette entry as a project stores it.
struct CPaletteRecord {
    uint32_t colour = 0;     // packed RGB, red in bits 0-7; 0 marks a free entry
    std::string textureName; // "folder\file.ext" (see TextureNameFromPath); empty without a texture
    bool operator==(const CPaletteRecord&) const = default;
};

// One placed model as a project stores it.
struct CModelRecord {
    CModelRecord() = default;
    CModelRecord(std::string name_, const CVector3& position_, const CModelKeys& keys_ = {})
        : name(std::move(name_)), position(position_), keys(keys_) {}

    std::string name; // MD3 path relative to the models folder, "\" separated ("mapobjects\tree.md3")
    CVector3 position{0, 0, 0};
    CModelKeys keys;
    bool operator==(const CModelRecord& o) const {
        return name == o.name && position.x == o.position.x && position.y == o.position.y &&
               position.z == o.position.z && keys == o.keys;
    }
};

// The point entities and the player start a project keeps beside its models (files written before they
// were kept hold neither: the entities are then empty and hasPlayerStart false).
struct CProjectEntities {
    std::vector<CPointEntity> entities;
    CVector3 playerStart{0, 0, 0}; // relative to the terrain's origin
    bool hasPlayerStart = false;
};

// The outcome of a write.
struct ProjectStatus {
    bool ok = false;
    std::string error; // the reason, when !ok
    float version = 0; // the version of the file written
    explicit operator bool() const { return ok; }
};

// Reads a project. Accepts versions 1.4, 1.3, 1.1 and 1.0; for the last two the placed models come from
// the side ".models" file (none when it is missing). On success the value is the version of the file
// read, and grid, palette and models hold the file's contents; a 1.0/1.1 file keeps the grid's origin,
// which those versions do not store. On failure all three are left exactly as they were, message holds
// the reason, file the path, and for a damaged file a note says at which byte (and in which chunk).
// With extras, the entities and the player start are read into it as well (on success only).
ResultOf<float> LoadProject(const std::filesystem::path& path, CTerrainGrid& grid,
                            std::vector<CPaletteRecord>& palette, std::vector<CModelRecord>& models,
                            CProjectEntities* extras = nullptr);

// The same from bytes in memory; sideFile is the text of the ".models" file of a 1.0/1.1 project, if any.
ResultOf<float> ParseProject(const std::vector<uint8_t>& bytes, const std::optional<std::string>& sideFile,
                             CTerrainGrid& grid, std::vector<CPaletteRecord>& palette,
                             std::vector<CModelRecord>& models, CProjectEntities* extras = nullptr);
ResultOf<float> ParseProject(const uint8_t* data, size_t size, const std::optional<std::string>& sideFile,
                             CTerrainGrid& grid, std::vector<CPaletteRecord>& palette,
                             std::vector<CModelRecord>& models, CProjectEntities* extras = nullptr);

// Writes a version 1.4 project atomically: the file is replaced whole, or left as it was and the reason
// is returned. Heights are those of buffer 0. Names longer than 254 characters are cut to fit. With
// extras the entities and the player start are written too; entities that fail CheckPointEntity are
// refused with its message.
ProjectStatus SaveProject(const std::filesystem::path& path, const CTerrainGrid& grid,
                          const std::vector<CPaletteRecord>& palette, const std::vector<CModelRecord>& models,
                          const CProjectEntities* extras = nullptr);

// The bytes SaveProject writes. False with a message when the palette has more than 256 entries.
bool SerializeProject(const CTerrainGrid& grid, const std::vector<CPaletteRecord>& palette,
                      const std::vector<CModelRecord>& models, std::vector<uint8_t>& bytes,
                      std::string& error, const CProjectEntities* extras = nullptr);

// The side file of an old project: the path with its last four characters replaced by ".models".
std::filesystem::path SideModelsPath(const std::filesystem::path& projectPath);

// Parses the text of a side ".models" file: "relative\path.md3" x y z per line, the rest ignored.
std::vector<CModelRecord> ParseSideModels(const std::string& text);

// The stored texture name of a texture file: its folder's name, a backslash and its file name
// ("/q3/baseq3/textures/terrain/grass.jpg" -> "terrain\grass.jpg").
std::string TextureNameFromPath(const std::string& fullPath);

// The texture file a stored name refers to: workFolder/textures/name. Versions 1.3 and 1.4 lower-case the
// name (lowerCase true); "/" and "\" both separate, doubled separators count once.
std::filesystem::path TexturePathFromName(const std::filesystem::path& workFolder, const std::string& name,
                                          bool lowerCase);

// The stored name of a model file below workFolder/models, "\" separated; the model's full path without
// its first (length of workFolder + length of "/models/") characters.
std::string ModelNameFromPath(const std::filesystem::path& workFolder, const std::string& fullPath);

// A whole project in one object, for tools that work on files rather than on the editor's globals
// (moraine-cli): a reset grid, an empty palette and no models until Load.
struct CProjectData {
    CTerrainGrid grid;
    std::vector<CPaletteRecord> palette;
    std::vector<CModelRecord> models;
    CProjectEntities extras;
    float version = 0; // of the file loaded last

    CProjectData() { grid.Reset(); }
    ResultOf<float> Load(const std::filesystem::path& path) {
        ResultOf<float> read = LoadProject(path, grid, palette, models, &extras);
        if (read) version = *read;
        return read;
    }
    ProjectStatus Save(const std::filesystem::path& path) const {
        return SaveProject(path, grid, palette, models, &extras);
    }
};

// How stored names become objects. The texture window and the model library supply these; an empty
// function finds nothing.
struct ProjectLookups {
    // A texture file (TexturePathFromName) -> the loaded texture, or null when it cannot be loaded.
    std::function<CTexture*(const std::filesystem::path& textureFile)> findTexture;
    // A stored model name -> the library model, or null (the placement is then dropped silently).
    std::function<const CMd3Model*(const std::string& name)> findModel;
};

struct CResolvedPaletteEntry {
    uint32_t colour = 0;
    CTexture* texture = nullptr; // null when the entry has no texture or it could not be loaded
};

struct CResolvedModel {
    const CMd3Model* model = nullptr;
    CVector3 position{0, 0, 0};
    CModelKeys keys;
};

// Resolves every palette record (one result per record, in order); version is that of the file read.
std::vector<CResolvedPaletteEntry> ResolvePalette(const std::vector<CPaletteRecord>& palette,
                                                  const std::filesystem::path& workFolder, float version,
                                                  const ProjectLookups& lookups);
// Resolves the model records, dropping those the library does not hold.
std::vector<CResolvedModel> ResolveModels(const std::vector<CModelRecord>& models,
                                          const ProjectLookups& lookups);

} // namespace moraine
