// The document's file commands: new, open, save, the heightmap and alphamap files, the map export and
// the map import.
#include "document/Document.h"

#include "alphamap/AlphamapImage.h"
#include "common/Image.h"
#include "common/TextBuffer.h"
#include "document/DocumentDetail.h"
#include "mapio/GameShaders.h"
#include "mapio/Metashader.h"
#include "mapio/TerrainExport.h"
#include "project/Heightmap.h"
#include "project/PaletteProject.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"
#include "terrain/GridExtent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

// --- File commands -------------------------------------------------------------------------------

void Document::ResetFields() {
    // Both New and ApplyOpen call this first, so the selection is already null when the palette
    // and the placed models it refers to are cleared or replaced.
    m_playerPos = {0, 0, 0};
    coloursDirty = true;
    textureDirty = true;
    m_selectedTexture = nullptr;
    m_selectedModel = nullptr;
    m_selectedEntity = -1;
    // Both callers clear the history as well, so a stroke cannot carry on into the next project
    // with a step begun in the old one.
    m_inStroke = false;
    m_strokeStep = nullptr;
    m_heightRows.SetAll();
    m_colourRows.SetAll();
    // Minus one is no row index: no row range of the old terrain's preview is carried over.
    m_previewFirstRow = m_previewLastRow = -1;
}

// Empties the document in place, leaving the settings and the game files alone. With the path
// cleared, Save refuses an empty path until the project is given a file name.
void Document::New() {
    ResetFields();
    m_projectPath.clear();
    m_grid.Reset();
    m_history.Clear();
    m_world.Clear();
    ResetTools(m_tool, m_modifiers);
    m_palette.Reset();
    m_models.ClearPlaced();
    m_entities.clear();
    // The grid lets go of its texture before RemoveUnused may drop it, and MarkUsed runs on the
    // palette as it is after its reset.
    m_grid.SetTexture(nullptr);
    m_textures.MarkUsed(nullptr, m_palette);
    m_textures.RemoveUnused(nullptr, m_palette);
    m_dirty = false;
    // Leaves out kChangeCameraFit, where ApplyOpen leaves out kChangeCameraNew: listeners can tell
    // an emptied project from one that was read.
    Notify((kChangeAll & ~kChangeCameraFit) | kChangeProject);
}

// Runs the three stages in one go. Build's outcome needs no check here, because ApplyOpen returns
// it and changes nothing when the build failed or was cancelled.
Result Document::Open(const fs::path& path, const DocProgress& progress) {
    std::unique_ptr<DocOpen> built = BeginOpen(path);
    built->Build(progress);
    return ApplyOpen(*built);
}

// Gives the DocOpen its own copy of the path and folders and a fresh grid, so that Build needs
// nothing of the document and only the first and last stages touch it.
std::unique_ptr<DocOpen> Document::BeginOpen(const fs::path& path) const {
    auto built = std::make_unique<DocOpen>();
    built->path = path;
    // Files may have come into the game folders since they were last read: the build reopens them.
    built->work = m_settings.GameBasePath;
    built->base = m_settings.BaseGameFolder;
    built->grid = std::make_unique<CTerrainGrid>();
    built->grid->Reset();
    // The present origin is just the starting value: ApplyOpen takes over whatever origin this
    // grid has once the file is loaded.
    built->grid->SetOrigin(m_grid.GetOrigin());
    return built;
}

// Reads the project file, opens the game files, then makes the palette, with the outcome left in
// built. The progress is asked before each step and once after the last, so a full run reports 0,
// 1, 2 and 3 of 3.
void DocOpen::Build(const DocProgress& progress) {
    // Read into new state: a bad file, or a cancel, leaves the open project as it was.
    constexpr int64_t kSteps = 3;
    // Without a progress function this is false at each call, so the build cannot be cancelled.
    auto stopped = [&](int64_t done) { return progress && !progress(done, kSteps); };
    if (stopped(0)) {
        built = Result::Cancelled("The project was not opened.");
        return;
    }
    std::vector<CPaletteRecord> records;
    // Ends the build on failure before the palette exists. The number it returns on success is
    // handed on to PaletteFromRecords along with the records.
    ResultOf<float> read = LoadProject(path, *grid, records, models, &extras);
    if (!read) {
        built = read.outcome();
        return;
    }
    if (stopped(1)) {
        built = Result::Cancelled("The project was not opened.");
        return;
    }
    ResultOf<std::shared_ptr<Vfs>> files = detail::OpenGame(work, base);
    gameFiles = *files;
    // The outcome is absorbed instead of ending the build here, so what OpenGame has to tell
    // reaches the caller with the project's own result.
    built.Absorb(files.outcome());
    if (stopped(2)) {
        built = Result::Cancelled("The project was not opened.");
        return;
    }
    palette = std::make_unique<CAlphamapMan>();
    textures = std::make_unique<CTextureList>();
    // The list is told its game files before PaletteFromRecords gets it to work with.
    textures->SetGameFiles(gameFiles.get(), work);
    PaletteFromRecords(*palette, records, work, *read, *textures);
    // Buffer 0 holds the committed heights. Buffer 1 is made equal to it, so that no preview
    // heights differ from the terrain just read.
    grid->SelectHeightBuffer(0);
    grid->CopyHeightBuffer(1, 0);
    // A cancel still counts after the last step: it replaces the outcome, and ApplyOpen then
    // leaves the open project alone.
    if (stopped(kSteps)) built = Result::Cancelled("The project was not opened.");
}

// Swaps the built state into the document. It returns before the first change if the build failed
// or was cancelled, if Build never ran (no palette), or if this DocOpen was applied before (its
// grid is released below).
Result Document::ApplyOpen(DocOpen& built) {
    if (!built.built || !built.grid || !built.palette) return built.built;
    ResetFields();
    m_world.Clear();
    m_models.ClearPlaced();
    m_history.Clear();
    // Must precede AdoptReadTextures, which loads full images through the document's game files.
    AdoptGameFiles(built.gameFiles, built.work, built.base);
    // Must precede the copy of the palette: it redirects the palette's entries to the textures as
    // the document's own list now holds them.
    AdoptReadTextures(*built.textures, *built.palette, nullptr, built.built.notes);
    m_palette = *built.palette;
    // The built grid is not needed after: its arrays move in rather than being copied. A grid copy leaves
    // the origin out (undo steps keep it); the project's origin is the file's.
    m_grid.TakeFrom(*built.grid);
    m_grid.SetOrigin(built.grid->GetOrigin());
    built.grid.reset();
    m_grid.SelectHeightBuffer(0);
    m_grid.CopyHeightBuffer(1, 0);
    PlaceModelRecords(built.models, m_models);
    m_entities = std::move(built.extras.entities);
    // A file without a player start leaves the zero position ResetFields set.
    if (built.extras.hasPlayerStart) m_playerPos = built.extras.playerStart;
    m_projectPath = built.path;
    // The first palette entry becomes the selection, and the grid and the texture list are both
    // told, so that the three agree. MarkUsed comes last since it goes by that selection and the
    // new palette.
    m_selectedTexture = m_palette.GetTexture(0);
    m_grid.SetTexture(m_selectedTexture);
    m_textures.SetSelection(m_selectedTexture);
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    m_tool.previewDirty = true;
    m_dirty = false;
    Notify((kChangeAll & ~kChangeCameraNew) | kChangeProject);
    // Returns the build's own result rather than a plain Ok, because it carries the notes of the
    // build and those AdoptReadTextures added.
    return built.built;
}

// An empty path means the project's own file. A new path becomes the project's own only after the
// write succeeded: a failed save keeps the old name, the dirty flag and the recovery copy.
Result Document::Save(const fs::path& path) {
    const fs::path target = path.empty() ? m_projectPath : path;
    if (target.empty()) return Result::Fail("The project has no file name yet.");
    CProjectEntities extras;
    extras.entities = m_entities;
    extras.playerStart = m_playerPos;
    // Set whatever the position is, so a start at 0, 0, 0 is stored as a start and not as a
    // missing one.
    extras.hasPlayerStart = true;
    ProjectStatus status =
        SaveProject(target, m_grid, PaletteToRecords(m_palette), PlacedModelRecords(m_models), &extras);
    if (!status) return Result::Fail(status.error, target.string());
    m_projectPath = target;
    m_dirty = false;
    RemoveRecovery(); // the saved project holds all the copy did
    Notify(kChangeState);
    return Result::Ok();
}

Result Document::ExportAlphamap(const fs::path& path) const {
    std::string error;
    if (!WriteAlphamapImage(m_grid, m_palette, path.string(), error))
        return Result::Fail(error, path.string());
    return Result::Ok();
}

// The transaction opens before the reader may touch the grid or palette and is committed only
// after it succeeded, so a file that cannot be read returns without a committed step.
Result Document::ImportAlphamap(const fs::path& path) {
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    std::string error;
    // The moraine:: prefix is needed here and in the calls like it below: inside a member function
    // the bare name would find the member of the same name.
    if (!moraine::ImportAlphamap(m_grid, m_palette, path.string(), error))
        return Result::Fail(error, path.string());
    edit.Commit();
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangePalette | kChangeState);
    return Result::Ok();
}

// An empty message from the free function means there is no objection. BeginExport asks this
// before it copies anything.
Result Document::CheckExportable() const {
    std::string message =
        moraine::CheckExportable(m_settings.GameBasePath, ExportPaletteFrom(m_palette), m_grid);
    if (message.empty()) return Result::Ok();
    return Result::Fail(message + "\nFailed to export");
}

// The sky is a separate choice because its default is looked up in the game files, while the other
// defaults come from the grid and the title.
CExportOptions Document::DefaultExportOptions(bool withSky) const {
    CExportOptions options = moraine::DefaultExportOptions(m_grid, title());
    if (withSky) options.skyShader = moraine::DefaultSkyShader(*m_gameFiles, m_settings.IsQuake3);
    return options;
}

namespace {

// The pre-check notes of an export of this input, with the chosen sky's lack of sunlight.
std::vector<std::string> NotesOf(const CExportOptions& options, const CMapExportInput& input,
                                 const Vfs& gameFiles) {
    std::vector<std::string> notes = moraine::ExportNotes(options, input);
    if (options.saveMap && options.skybox && !options.insertIntoMap) {
        // Only the chosen sky is looked up: reading every script on each export costs seconds on big data.
        const auto shader = FindGameSkyShader(gameFiles, SkyShaderOf(options, input.isQuake3));
        // A sky that is not found among the game's shaders gets no note, as nothing is known of
        // its sun.
        if (shader && !shader->sun)
            notes.push_back("The sky " + shader->name +
                            " has no q3map_sun: the map will be lit by the sky only (no sunlight), "
                            "with _ambient, _minlight and light entities where given.");
    }
    return notes;
}

} // namespace

// Describes the live document without a snapshot, and leaves the merged triangles unset.
// BeginExport instead passes NotesOf the merge it has already made for the map.
std::vector<std::string> Document::ExportNotes(const CExportOptions& options) const {
    CMapExportInput input;
    input.grid = &m_grid;
    input.palette = ExportPaletteFrom(m_palette);
    input.gameBasePath = m_settings.GameBasePath;
    input.isQuake3 = m_settings.IsQuake3;
    input.models = ModelEntitiesFrom(m_models);
    input.entities = ExportEntities();
    return NotesOf(options, input, *m_gameFiles);
}

std::vector<GameSkyShader> Document::SkyShaders() const {
    return GameSkyShaders(*m_gameFiles);
}

// Only the grid, the models, the entities and the game are filled in for the estimate; the palette
// and the folders stay unset.
CMapBudget Document::MapBudget(const CExportOptions& options) const {
    CMapExportInput input;
    input.grid = &m_grid;
    input.isQuake3 = m_settings.IsQuake3;
    input.models = ModelEntitiesFrom(m_models);
    input.entities = ExportEntities();
    return EstimateMapBudget(input, options);
}

std::vector<std::string> Document::TemplateNames() const {
    return ReadTemplateList(templatesFolder());
}

// The text is assigned only on success, so the caller's string keeps its content when generation
// fails. The textures go in the order ExportPaletteFrom lists them.
Result Document::GenerateMetashader(const CExportOptions& options, std::string& text) const {
    std::vector<CMetashaderTexture> textures;
    for (const CExportPaletteEntry& entry : ExportPaletteFrom(m_palette))
        textures.push_back(entry.texture);
    CTextBuffer buffer;
    std::string error;
    if (!moraine::GenerateMetashader(buffer, error, templatesFolder(), options.templateName,
                                     options.textureFolder, options.metashaderName, textures,
                                     MetashaderGridInfo(m_grid)))
        return Result::Fail(error);
    text = buffer.Str();
    return Result::Ok();
}

// The prepared export is a temporary that lives until Run has returned, and Run returns its result
// by value, so nothing refers to the snapshot afterwards.
DocExportResult Document::ExportMap(const DocExportRequest& request, const DocProgress& progress) const {
    return BeginExport(request)->Run(progress);
}

// Copies the terrain, the palette and the lists of models and entities, so that Run does not go
// back to the document for them. If the check fails, the snapshot carries the failure in checked
// and has no grid, which Run turns into the export's result.
std::unique_ptr<DocExport> Document::BeginExport(const DocExportRequest& request) const {
    auto snapshot = std::make_unique<DocExport>();
    snapshot->request = request;
    snapshot->checked = CheckExportable();
    if (!snapshot->checked) return snapshot;
    // Refers to the snapshot's copy of the request: the alphamap name settled next does not reach
    // the caller's options.
    CExportOptions& options = snapshot->request.options;
    options.alphamapFile = AlphamapNameFor(m_grid, options.alphamapFile);
    // The committed terrain, whatever the preview shows: picking and the brushes read the triangles'
    // cached corner heights, which the copy takes from buffer 0.
    snapshot->grid = std::make_unique<CTerrainGrid>();
    CTerrainGrid& grid = *snapshot->grid;
    grid.CopyFrom(m_grid);
    grid.SetOrigin(m_grid.GetOrigin());
    grid.SelectHeightBuffer(0);
    for (int t = 0; t < grid.triangleCount(); ++t)
        grid.RefreshTriangleHeights(t);
    snapshot->palette = std::make_unique<CAlphamapMan>(m_palette);
    CMapExportInput& input = snapshot->input;
    // A plain pointer into the snapshot: the input is valid only as long as the DocExport that
    // owns this grid.
    input.grid = snapshot->grid.get();
    input.palette = ExportPaletteFrom(m_palette);
    input.gameBasePath = m_settings.GameBasePath;
    input.isQuake3 = m_settings.IsQuake3;
    input.templatesDir = templatesFolder();
    if (options.playerStart) {
        CPickResult pick;
        CVector3 pos = m_playerPos;
        // The start is set on the terrain: with the ground at 128, a stored z of 500 is exported
        // as 128. Off the terrain there is no height to pick and the 500 stays, whereas a model
        // below falls to 0.
        pos.z = grid.PickVertex(pos.x, pos.y, pick) ? pick.height : pos.z;
        input.playerPos = pos;
    }
    if (options.includeModels) {
        // Models stand on the terrain in the map; the placed ones keep their own positions.
        input.models = ModelEntitiesFrom(m_models);
        for (CMapModelEntity& model : input.models) {
            if (model.keys.keepHeight) continue;
            CPickResult pick;
            model.position.z = grid.PickVertex(model.position.x, model.position.y, pick) ? pick.height : 0.0f;
        }
    }
    input.entities = ExportEntities();
    // The notes' budget and the map share one merge.
    if (options.saveMap && options.optimise)
        input.merged = std::make_shared<const std::vector<CMergedTriangle>>(MergedTerrain(input, options));
    // Taken once the input is complete. Run hands these warnings back with each result, a failed
    // or cancelled one included.
    snapshot->warnings = NotesOf(options, input, *m_gameFiles);
    return snapshot;
}

// There are two ways to arrive without a grid: the check failed, and its own error is passed on,
// or the DocExport was not made by BeginExport.
DocExportResult DocExport::Run(const DocProgress& progress) const {
    if (!checked || !grid) {
        Result failed = checked ? Result::Fail("The export was not prepared.") : checked;
        failed.warnings = warnings;
        return failed;
    }
    // A copy, because the stop function set below refers to a local variable and must not stay
    // behind in the snapshot.
    CMapExportInput reading = input;
    // The progress' false is honoured between chunks of triangles and before anything is written.
    bool stop = progress && !progress(0, grid->triangleCount());
    ExportProgress report;
    // Once stop is set it stays set: a later true from the progress cannot take a cancel back. The
    // progress stands first in the condition, so it is called on each report even then.
    if (progress) report = [&](int done, int total) { stop = !progress(done, total) || stop; };
    reading.stop = [&] { return stop; };
    CMapExportResult result = ExportTerrain(
        reading, request.options, request.metashaderText, request.mapPath,
        [&](const fs::path& path) {
            // ExportTerrain gets the error text as the answer, empty when the image was written.
            // The image is made from the snapshot's grid and palette, the same state as the map.
            std::string error;
            WriteAlphamapImage(*grid, *palette, path.string(), error);
            return error;
        },
        report);
    // Starts out as a success and is replaced below if need be. Cancelled is tested before ok, so
    // a cancelled export is told as such and not as a failure.
    DocExportResult out = DocExported{std::move(result.written), result.brushCount};
    if (result.cancelled) {
        out = Result::Cancelled("The export was cancelled; no file was written.");
    } else if (!result.ok) {
        std::string message;
        for (const std::string& e : result.errors)
            message += (message.empty() ? "" : "\n") + e;
        out = Result::Fail(message.empty() ? "The export failed." : message);
    }
    // Filled in after the branches, because assigning a new result to out would have dropped them.
    out.notes = std::move(result.notes);
    out.warnings = warnings;
    return out;
}

// On failure info is reduced to the path alone, so nothing of an earlier read remains in it. The
// cancelled pointer may be null.
Result Document::ReadMapInfo(const fs::path& path, CMapInfo& info, const DocProgress& progress,
                             bool* cancelled) const {
    // Stays empty when no progress was given, instead of wrapping a function that cannot be
    // called.
    MapReadProgress reading;
    if (progress)
        reading = [&progress](uint64_t done, uint64_t total) {
            return progress(static_cast<int64_t>(done), static_cast<int64_t>(total));
        };
    ResultOf<CMapInfo> read = moraine::ReadMapInfo(path, reading);
    if (cancelled) *cancelled = read.cancelled;
    info = read.has_value() ? std::move(*read) : CMapInfo{path, {}, {}};
    return read.outcome();
}

Result Document::ImportMap(const fs::path& path, const CMapImportOptions& options, CMapImportResult& result) {
    std::unique_ptr<DocMapImport> prepared = BeginMapImport(path, options);
    prepared->Build();
    Result r = ApplyMapImport(*prepared);
    // Moved out only after ApplyMapImport, which adds its own notes to the result.
    result = std::move(prepared->result);
    return r;
}

// Unlike BeginOpen this starts from copies of the present grid and palette, since a map need not
// bring a terrain. ApplyMapImport takes the copies back only where the import found or rebuilt
// one.
std::unique_ptr<DocMapImport> Document::BeginMapImport(const fs::path& path,
                                                       const CMapImportOptions& options) {
    auto prepared = std::make_unique<DocMapImport>();
    prepared->path = path;
    prepared->options = options;
    // The work folder's scripts, textures and alphamap are read as the game reads them (an export of
    // this session may have just written them): Build reopens the game files.
    if (prepared->options.workFolder.empty()) prepared->options.workFolder = m_settings.GameBasePath;
    prepared->work = m_settings.GameBasePath;
    prepared->base = m_settings.BaseGameFolder;
    prepared->gameFiles = m_gameFiles;
    // Left null until Build has compared the folders; a pointer the caller put in the options is
    // not used.
    prepared->options.gameFiles = nullptr;
    prepared->grid = std::make_unique<CTerrainGrid>();
    prepared->grid->CopyFrom(m_grid);
    prepared->grid->SetOrigin(m_grid.GetOrigin());
    prepared->palette = std::make_unique<CAlphamapMan>(m_palette);
    prepared->textures = std::make_unique<CTextureList>();
    prepared->world = std::make_unique<CBrushList>();
    return prepared;
}

void DocMapImport::Build(const DocProgress& progress) {
    // Unreadable archives were told when the document opened the game files: not again here.
    reopenedFiles = *detail::OpenGame(work, base);
    // The shared pointer keeps the index alive while the options and the texture list hold plain
    // pointers to it.
    gameFiles = reopenedFiles;
    // The game files serve the import only if it reads from the same work folder. Normalising
    // makes "game/./maps" equal to "game/maps"; for a different or an empty folder the pointer
    // stays null.
    if (!work.empty() && options.workFolder.lexically_normal() == fs::path(work).lexically_normal())
        options.gameFiles = gameFiles.get();
    textures->SetGameFiles(options.gameFiles, options.workFolder);
    // The progress wrapper goes into a copy, as it refers to this call's parameter and must not
    // outlive it in options.
    CMapImportOptions reading = options;
    if (progress)
        reading.progress = [&progress](uint64_t done, uint64_t total) {
            return progress(static_cast<int64_t>(done), static_cast<int64_t>(total));
        };
    CMapImportTargets targets{*grid, *palette, *textures, *world, nullptr};
    std::string error;
    built = moraine::ImportMap(path, reading, targets, result, error) ? Result::Ok()
                                                                      : Result::Fail(error, path.string());
}

// The cancel is tested first, so that it is told as a cancel and not as whatever error the stopped
// read left. Both early returns come before the first change to the document.
Result Document::ApplyMapImport(DocMapImport& prepared) {
    CMapImportResult& result = prepared.result;
    if (result.cancelled) return Result::Cancelled("The import was cancelled; nothing changed.");
    if (!prepared.built) return prepared.built;
    // Comes before the textures are adopted, as their images are loaded through the document's
    // game files.
    if (prepared.reopenedFiles) AdoptGameFiles(prepared.reopenedFiles, prepared.work, prepared.base);
    Transaction edit(*this, kUndoAll);
    m_selectedModel = nullptr;
    m_selectedEntity = -1;
    if (result.terrainFound) {
        // The current texture is passed by address: it is redirected along with the palette, so it
        // can be selected further down.
        AdoptReadTextures(*prepared.textures, *prepared.palette, &result.currentTexture, result.notes);
        m_palette = *prepared.palette;
    }
    if (result.terrainFound || result.terrainRebuilt) {
        // The grid is replaced before models and entities are placed, because their heights are
        // measured on it below.
        m_grid.CopyFrom(*prepared.grid);
        m_grid.SetOrigin(prepared.grid->GetOrigin()); // not part of a copy of the cells
    }
    prepared.world->MoveAllTo(m_world);
    // The map's models whose files the library holds stand where the map has them.
    bool placedModels = false;
    for (const auto& model : result.models) {
        if (const CMd3Model* found = m_models.FindModelByMapPath(model.mapPath)) {
            // With the surface at 100, a model at 101.5 is 1.5 off and goes on following the
            // terrain; one at 110 is 10 off and keeps its height.
            CModelKeys keys = model.keys;
            // The export stands models on the terrain (to whole units, over floored heights): one well
            // off the surface kept its own height, and keeps it here.
            keys.keepHeight =
                std::fabs(model.position.z - detail::SurfaceHeight(m_grid, model.position)) > 2.0f;
            m_models.AddPlaced(*found, model.position, keys);
            placedModels = true;
        } else {
            result.notes.push_back("The model " + model.mapPath +
                                   " is not in the model library and was left out");
        }
    }
    bool startRead = false;
    for (const CPointEntity& read : result.entities) {
        // The export writes the player start as an info_player_start: the first one comes back as it.
        if (!startRead && LowerAscii(read.classname) == "info_player_start") {
            startRead = true;
            // The map's own z is dropped for the surface height, just as BeginExport sets the
            // start on the terrain.
            m_playerPos = {read.position.x, read.position.y, detail::SurfaceHeight(m_grid, read.position)};
            // The flag stands for anything placed, not only models: it decides below whether the
            // step is committed.
            placedModels = true;
            continue;
        }
        const CEntityClass* entityClass = m_entityClasses.Find(read.classname);
        if (!entityClass) {
            result.notes.push_back("The entity " + read.classname +
                                   " is not in the entity class table and was left out");
            continue;
        }
        // The entities the document already had count too. At the limit a single note is written
        // and the loop ends, so the remaining ones are not named.
        if (m_entities.size() >= kMaxPointEntities) {
            result.notes.push_back("More than " + std::to_string(kMaxPointEntities) +
                                   " entities: the rest were left out");
            break;
        }
        // The map's height becomes the height above the ground under it, as entities keep it.
        CPointEntity entity = read;
        // The table's spelling of the name replaces the map's.
        entity.classname = entityClass->name;
        // An entity at z 152 over ground at 128 is kept as 24, and ExportEntities adds the ground
        // back.
        entity.position.z -=
            detail::StandingGround(m_grid, entityClass, entity.position.x, entity.position.y);
        m_entities.push_back(std::move(entity));
        placedModels = true;
    }
    // A terrain found brings its palette and alphamap even when its brushes could not be used.
    if (result.terrainFound || placedModels) edit.Commit();
    if (result.terrainRebuilt) {
        if (result.currentTexture) {
            m_selectedTexture = result.currentTexture;
            m_grid.SetTexture(m_selectedTexture);
            m_textures.SetSelection(m_selectedTexture);
        }
        m_grid.SelectHeightBuffer(0);
        m_grid.CopyHeightBuffer(1, 0);
        AfterGridReplaced();
    }
    Result r;
    // Copied, not moved: the import result goes to the caller as well and keeps its notes.
    r.notes = result.notes;
    Notify(kChangeAll & ~kChangeCameraNew);
    return r;
}

// Moves the read textures into the document's list and redirects the palette's pointers, and the
// extra one, to what Adopt returned for each.
void Document::AdoptReadTextures(CTextureList& read, CAlphamapMan& palette, CTexture** extra,
                                 std::vector<std::string>& notes) {
    std::map<const CTexture*, CTexture*> listed;
    // Adopted last first: each goes to the head of the list, so they keep their order.
    std::vector<std::unique_ptr<CTexture>> textures = read.TakeAll();
    for (auto it = textures.rbegin(); it != textures.rend(); ++it) {
        // Taken before the move empties the pointer. From here on the old address serves only as a
        // key to compare with.
        const CTexture* key = it->get();
        listed[key] = m_textures.Adopt(std::move(*it));
    }
    auto relisted = [&listed](CTexture* t) {
        // A texture that did not come from the read list stays as it is, such as one already in
        // the palette an import began with. So does null.
        auto it = listed.find(t);
        return it == listed.end() ? t : it->second;
    };
    for (int i = 0; i < CAlphamapMan::kMaxEntries; ++i) {
        CTexture* texture = relisted(palette.entries[i].texture);
        // One the window listed as a thumbnail is drawn on the terrain now: it needs its image.
        if (std::string error; texture && !texture->LoadFullImage(m_gameFiles.get(), workFolder(), error))
            notes.push_back(error);
        palette.entries[i].texture = texture;
    }
    if (extra) *extra = relisted(*extra);
}

// Changes the world's brushes alone. They are not among what Save writes, so the dirty flag is
// left as it is.
void Document::ClearWorld() {
    m_world.Clear();
    Notify(kChangeWorld);
}

} // namespace moraine
