// The model library (every .md3 below the work mod's models folder) and the models placed on the terrain.
// Placed models refer to library models without owning them; the library outlives them. Loading the
// library lists the models by name only: a model's file is read when its geometry is first needed.
#pragma once

#include "common/Vector.h"
#include "models/Md3Model.h"
#include "models/ModelKeys.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

class CTerrainGrid;

class CPlacedModel {
public:
    virtual ~CPlacedModel() = default;

    const CMd3Model* model = nullptr; // owned by the library
    CVector3 position{0, 0, 0};       // the model's origin, relative to the terrain's own origin
    CModelKeys keys;
};

class CModelMan {
public:
    CModelMan() = default;
    CModelMan(const CModelMan&) = delete;
    CModelMan& operator=(const CModelMan&) = delete;
    virtual ~CModelMan() = default;

    // The library in load order, and the files the last scan found (in the same order). A model is a
    // name only until Require reads it.
    std::vector<std::unique_ptr<CMd3Model>> models;
    std::vector<std::filesystem::path> modelPaths;
    // The placed models in placement order.
    std::vector<std::unique_ptr<CPlacedModel>> placed;

    // Scans workFolder/models recursively and lists every .md3 file found (the extension in any case).
    // False when no file was found. Loading again replaces the library and removes the placed models,
    // which would refer to it.
    bool LoadModels(const std::filesystem::path& workFolder);
    // The same for the game files: every .md3 below models/ of the work mod and its base game, loose and
    // in archives, in identity order. Each model's path is workFolder/<game path>, so a placed model is
    // written into maps by its game path. The library keeps the files to read its models from.
    bool LoadModels(std::shared_ptr<const Vfs> files, const std::filesystem::path& workFolder);
    // The library other loaded becomes this one's (other is left empty); the placed models go, as with a
    // load. Lets a library be loaded on another thread and swapped in.
    void TakeLibrary(CModelMan& other);

    // A library model with its geometry: its file is read and parsed the first time it is asked for, and
    // the outcome is kept, so a bad file is read once and keeps its message (IsValid() false,
    // LoadError()). A model this library does not hold is returned as it is. Safe from several threads.
    const CMd3Model& Require(const CMd3Model& model) const;

    // The library model with this full path (compared without regard to case or separator), or null.
    const CMd3Model* FindModel(std::string_view path) const;
    // The library model with this name relative to the models folder, as project files store it or the
    // Models tab lists it: "/" or "\" as separators, with or without ".md3", any case.
    const CMd3Model* FindModelByName(std::string_view name) const;
    // The library model a map's misc_model "model" value names ("models/mapobjects/tree.md3").
    const CMd3Model* FindModelByMapPath(std::string_view mapPath) const;

    CPlacedModel* AddPlaced();
    CPlacedModel* AddPlaced(const CMd3Model& model, const CVector3& position, const CModelKeys& keys = {});
    void RemovePlaced(const CPlacedModel* model);
    void ClearPlaced();

    // The placed model whose bounding box the ray hits, nearest by the distance from origin to the box
    // centre (the first placed on a tie). False, with distance -1, when none is hit.
    bool PickPlaced(const CVector3& origin, const CVector3& direction, CPlacedModel*& model,
                    float& distance) const;

    // Stands every placed model on the terrain: z = the height under its x, y, or 0 off the terrain.
    // Models that keep their own height are left where they are.
    void SnapToTerrain(CTerrainGrid& grid);

    const CMd3NormalTable& Normals() const;

private:
    void Scan(const std::filesystem::path& folder, const std::string& relative,
              std::vector<std::string>& relativeNames, std::set<std::filesystem::path>& visited);

    mutable std::unique_ptr<CMd3NormalTable> m_normals;
    // Where the listed models are read from: the game files and each model's entry in them (null for a
    // model found on disk by the scan, read from its modelPaths entry).
    std::shared_ptr<const Vfs> m_files;
    std::vector<const VfsFile*> m_entries;
    mutable std::mutex m_reading;
};

} // namespace moraine
