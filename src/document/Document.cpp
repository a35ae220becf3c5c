#include "document/Document.h"

#include "alphamap/AlphamapImage.h"
#include "common/Image.h"
#include "common/TextBuffer.h"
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

namespace {

// The terrain's height under a point (terrain coordinates), 0 off the terrain, as models stand on it.
float SurfaceHeight(CTerrainGrid& grid, const CVector3& at) {
    // The pick reads the triangle's cached corner heights: refresh the one under the point first.
    const int triangle = grid.FindTriangleAt(at.x, at.y);
    if (triangle >= 0) grid.RefreshTriangleHeights(triangle);
    CPickResult pick;
    return grid.PickVertex(at.x, at.y, pick) ? pick.height : 0.0f;
}

// The committed terrain's height under a point (terrain coordinates), 0 off the terrain; read-only, from
// the heights themselves rather than the triangles' cached corners.
float GroundHeight(const CTerrainGrid& grid, float x, float y) {
    const int t = grid.FindTriangleAt(x, y);
    if (t < 0) return 0.0f;
    int v[3];
    grid.TriangleVertices(t, v);
    const float* heights = grid.HeightBuffer(0);
    CVector3 p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = {grid.GetColumnX(v[i] % grid.vertsX()), grid.GetRowY(v[i] / grid.vertsX()), heights[v[i]]};
    const CVector3 n = Cross(p[1] - p[0], p[2] - p[0]);
    if (std::fabs(n.z) < 1e-12f) return std::max({p[0].z, p[1].z, p[2].z});
    return p[0].z - (n.x * (x - p[0].x) + n.y * (y - p[0].y)) / n.z;
}

// The ground an entity stands on: the highest terrain under its class's box, to the next whole unit. On a
// slope the box's uphill side would otherwise sink into the terrain, and the game removes an item whose
// box starts inside a brush ("startsolid") and sticks a player spawned there. The terrain is flat within
// each triangle, so its highest point under the box lies on the box's rim or at a grid vertex inside.
float StandingGround(const CTerrainGrid& grid, const CEntityClass* entityClass, float x, float y) {
    const float x0 = x + (entityClass ? entityClass->mins.x : -16.0f);
    const float x1 = x + (entityClass ? entityClass->maxs.x : 16.0f);
    const float y0 = y + (entityClass ? entityClass->mins.y : -16.0f);
    const float y1 = y + (entityClass ? entityClass->maxs.y : 16.0f);
    float top = GroundHeight(grid, x, y);
    constexpr int kSteps = 16; // along each side of the rim
    for (int i = 0; i <= kSteps; ++i) {
        const float f = static_cast<float>(i) / kSteps;
        const float px = x0 + (x1 - x0) * f, py = y0 + (y1 - y0) * f;
        top = std::max({top, GroundHeight(grid, px, y0), GroundHeight(grid, px, y1),
                        GroundHeight(grid, x0, py), GroundHeight(grid, x1, py)});
    }
    // Only the few grid vertices inside the box are visited (this runs for every entity drawn).
    auto span = [](float lo, float hi, float first, float step, int count, int& a, int& b) {
        a = std::max(0, static_cast<int>(std::ceil((lo - first) / step)));
        b = std::min(count - 1, static_cast<int>(std::floor((hi - first) / step)));
    };
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    if (grid.cellWidthX() > 0 && grid.cellWidthY() > 0) {
        span(x0, x1, grid.GetColumnX(0), grid.cellWidthX(), grid.vertsX(), c0, c1);
        span(y0, y1, grid.GetRowY(0), grid.cellWidthY(), grid.vertsY(), r0, r1);
    }
    const float* heights = grid.HeightBuffer(0);
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col)
            top = std::max(top, heights[col + row * grid.vertsX()]);
    return std::ceil(top);
}

// The game files of a work folder and its base game, opened into a new index (threads may still read
// from the one in use); archives that cannot be read are the outcome's notes.
ResultOf<std::shared_ptr<Vfs>> OpenGame(const std::string& work, const std::string& base) {
    auto files = std::make_shared<Vfs>();
    std::vector<std::string> notes;
    if (!work.empty()) files->OpenGame(work, base, notes);
    ResultOf<std::shared_ptr<Vfs>> opened(std::move(files));
    opened.notes = std::move(notes);
    return opened;
}

} // namespace

Document::Document(CSettings& settings, fs::path dataFolder)
    : m_settings(settings), m_dataFolder(std::move(dataFolder)) {
    m_grid.Reset();
    // Edits in the editor may dig below height 0: the base is lowered instead (LiftBase).
    m_tool.digBelowBase = true;
    ApplyUndoDepth();
    OpenGameFiles();
    LoadEntityClasses();
}

Document::~Document() = default;

// --- State ---------------------------------------------------------------------------------------

std::string Document::title() const {
    return m_projectPath.empty() ? std::string() : m_projectPath.stem().string();
}

std::string Document::windowTitle() const {
    // Windows paths of folders end in a backslash here; elsewhere the folder is shown as it is.
#ifdef _WIN32
    return m_projectPath.string() + " - [" + m_settings.GameBasePath + "\\] - Moraine";
#else
    return m_projectPath.string() + " - [" + m_settings.GameBasePath + "] - Moraine";
#endif
}

void Document::SetDirty(bool dirty) {
    if (m_dirty == dirty) return;
    m_dirty = dirty;
    Notify(kChangeState);
}

int Document::Subscribe(DocListener listener) {
    m_listeners.push_back({m_nextListener, std::move(listener)});
    return m_nextListener++;
}

void Document::Unsubscribe(int id) {
    std::erase_if(m_listeners, [id](const ListenerEntry& e) { return e.id == id; });
}

void Document::Notify(unsigned changes, int firstRow, int lastRow) {
    // Work on other threads builds state of its own and never edits the document: notices are told at
    // once, on the interface thread.
    if (m_dirty) ++m_changeCount;
    const DocNotice notice{changes, firstRow, lastRow};
    // A listener may subscribe or unsubscribe while being told: walk a copy.
    const auto listeners = m_listeners;
    for (const ListenerEntry& e : listeners)
        e.listener(notice);
}

// --- Start-up ------------------------------------------------------------------------------------

Result Document::LoadModifierLibrary() {
    const fs::path folder = m_dataFolder / "modifiers";
    std::error_code ec;
    const fs::path logFolder = m_settings.SettingsPath().parent_path() / "modifiers";
    fs::create_directories(logFolder, ec);
    // Beside a shared installation the log may not be writable: the user's own settings folder then.
    if (!m_modifiers.OpenLog(logFolder / "compiler_log.txt")) {
        const fs::path own = UserSettingsFolder() / "modifiers";
        if (!own.empty() && own != logFolder) {
            fs::create_directories(own, ec);
            m_modifiers.OpenLog(own / "compiler_log.txt");
        }
    }
    std::vector<std::string> messages;
    m_modifiers.LoadDefinitions(folder, &messages);
    Result result;
    if (m_modifiers.GetDefinitionCount() == 0)
        result = Result::Fail("No modifiers found in " + folder.string());
    result.notes = std::move(messages);
    // Each definition that did not compile, where its fault is.
    for (const CModifierFailure& failure : m_modifiers.Failures())
        result.warnings.push_back(Result::Fail(failure.message, failure.file, failure.line).Text());
    ResetTools(m_tool, m_modifiers);
    m_toolSlow = m_previewWanted = false;
    ++m_toolRunGeneration;
    Notify(kChangeModifiers | kChangeTool);
    return result;
}

Result Document::OpenGameFiles(bool force) {
    Result result;
    if (!force && m_filesOpened && m_filesWork == m_settings.GameBasePath &&
        m_filesBase == m_settings.BaseGameFolder)
        return result;
    ResultOf<std::shared_ptr<Vfs>> files = OpenGame(m_settings.GameBasePath, m_settings.BaseGameFolder);
    AdoptGameFiles(*files, m_settings.GameBasePath, m_settings.BaseGameFolder);
    return files.outcome();
}

void Document::AdoptGameFiles(std::shared_ptr<Vfs> files, const std::string& work, const std::string& base) {
    m_filesWork = work;
    m_filesBase = base;
    m_filesOpened = true;
    m_gameFiles = std::move(files);
    m_textures.SetGameFiles(m_gameFiles.get(), m_filesWork);
}

Result Document::LoadModelLibrary(const DocProgress& progress) {
    std::unique_ptr<DocModelLibrary> built = BeginModelLibrary();
    built->Build(progress);
    return ApplyModelLibrary(*built);
}

std::unique_ptr<DocModelLibrary> Document::BeginModelLibrary() const {
    auto built = std::make_unique<DocModelLibrary>();
    built->work = m_settings.GameBasePath;
    built->base = m_settings.BaseGameFolder;
    // The files in use serve when the settings are those they were opened for.
    if (m_filesOpened && m_filesWork == built->work && m_filesBase == built->base)
        built->gameFiles = m_gameFiles;
    return built;
}

void DocModelLibrary::Build(const DocProgress& progress) {
    if (progress && !progress(0, 2)) {
        built = Result::Cancelled("The model library was not loaded.");
        return;
    }
    if (!gameFiles) {
        ResultOf<std::shared_ptr<Vfs>> files = OpenGame(work, base);
        gameFiles = *files;
        built.Absorb(files.outcome());
    }
    if (progress && !progress(1, 2)) {
        built = Result::Cancelled("The model library was not loaded.");
        return;
    }
    library = std::make_unique<CModelMan>();
    if (!work.empty()) library->LoadModels(gameFiles, work);
    if (progress) progress(2, 2);
}

Result Document::ApplyModelLibrary(DocModelLibrary& built, bool keepPlaced) {
    if (!built.built || !built.library) return built.built;
    if (built.gameFiles != m_gameFiles) AdoptGameFiles(built.gameFiles, built.work, built.base);
    // Stored model names are relative to the work folder: placements are kept by name.
    std::vector<CModelRecord> records;
    if (keepPlaced) records = PlacedModelRecords(m_models);
    m_selectedModel = nullptr;
    m_chosenModel = nullptr;
    // Steps refer to library models, which the swap frees.
    m_history.Clear();
    m_models.TakeLibrary(*built.library);
    built.library.reset();
    if (keepPlaced) PlaceModelRecords(records, m_models);
    Notify(kChangeModels | kChangeState);
    return built.built;
}

void Document::ApplyUndoDepth() {
    m_history.SetCapacity(std::clamp(static_cast<int>(m_settings.Undo), 1, 100));
    Notify(kChangeState);
}

// --- File commands -------------------------------------------------------------------------------

void Document::ResetFields() {
    playerPos = {0, 0, 0};
    paintRadius = 0;
    showAxis = true;
    showWorld = true;
    coloursDirty = true;
    textureDirty = true;
    m_selectedTexture = nullptr;
    m_selectedModel = nullptr;
    m_selectedEntity = -1;
    m_inStroke = false;
    m_strokeStep = nullptr;
    m_heightRows.SetAll();
    m_colourRows.SetAll();
    m_previewFirstRow = m_previewLastRow = -1;
}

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
    m_grid.SetTexture(nullptr);
    m_textures.MarkUsed(nullptr, m_palette);
    m_textures.RemoveUnused(nullptr, m_palette);
    m_dirty = false;
    Notify(kChangeAll & ~kChangeCameraFit);
}

Result Document::Open(const fs::path& path, const DocProgress& progress) {
    std::unique_ptr<DocOpen> built = BeginOpen(path);
    built->Build(progress);
    return ApplyOpen(*built);
}

std::unique_ptr<DocOpen> Document::BeginOpen(const fs::path& path) const {
    auto built = std::make_unique<DocOpen>();
    built->path = path;
    // Files may have come into the game folders since they were last read: the build reopens them.
    built->work = m_settings.GameBasePath;
    built->base = m_settings.BaseGameFolder;
    built->grid = std::make_unique<CTerrainGrid>();
    built->grid->Reset();
    built->grid->SetOrigin(m_grid.GetOrigin());
    return built;
}

void DocOpen::Build(const DocProgress& progress) {
    // Read into new state: a bad file, or a cancel, leaves the open project as it was.
    constexpr int64_t kSteps = 3;
    auto stopped = [&](int64_t done) { return progress && !progress(done, kSteps); };
    if (stopped(0)) {
        built = Result::Cancelled("The project was not opened.");
        return;
    }
    std::vector<CPaletteRecord> records;
    ProjectStatus status = LoadProject(path, *grid, records, models, &extras);
    if (!status) {
        built = Result::Fail(status.error, path.string());
        return;
    }
    if (stopped(1)) {
        built = Result::Cancelled("The project was not opened.");
        return;
    }
    ResultOf<std::shared_ptr<Vfs>> files = OpenGame(work, base);
    gameFiles = *files;
    built.Absorb(files.outcome());
    if (stopped(2)) {
        built = Result::Cancelled("The project was not opened.");
        return;
    }
    palette = std::make_unique<CAlphamapMan>();
    textures = std::make_unique<CTextureList>();
    textures->SetGameFiles(gameFiles.get(), work);
    PaletteFromRecords(*palette, records, work, status.version, *textures);
    grid->SelectHeightBuffer(0);
    grid->CopyHeightBuffer(1, 0);
    if (stopped(kSteps)) built = Result::Cancelled("The project was not opened.");
}

Result Document::ApplyOpen(DocOpen& built) {
    if (!built.built || !built.grid || !built.palette) return built.built;
    ResetFields();
    m_world.Clear();
    m_models.ClearPlaced();
    m_history.Clear();
    AdoptGameFiles(built.gameFiles, built.work, built.base);
    AdoptReadTextures(*built.textures, *built.palette, nullptr, built.built.notes);
    m_palette = *built.palette;
    m_grid.CopyFrom(*built.grid);
    // A grid copy leaves the origin out (undo steps keep it); the project's origin is the file's.
    m_grid.SetOrigin(built.grid->GetOrigin());
    built.grid.reset();
    m_grid.SelectHeightBuffer(0);
    m_grid.CopyHeightBuffer(1, 0);
    PlaceModelRecords(built.models, m_models);
    m_entities = std::move(built.extras.entities);
    if (built.extras.hasPlayerStart) playerPos = built.extras.playerStart;
    m_projectPath = built.path;
    m_selectedTexture = m_palette.GetTexture(0);
    m_grid.SetTexture(m_selectedTexture);
    m_textures.SetSelection(m_selectedTexture);
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    m_tool.previewDirty = true;
    m_dirty = false;
    Notify(kChangeAll & ~kChangeCameraNew);
    return built.built;
}

Result Document::Save(const fs::path& path) {
    const fs::path target = path.empty() ? m_projectPath : path;
    if (target.empty()) return Result::Fail("The project has no file name yet.");
    CProjectEntities extras;
    extras.entities = m_entities;
    extras.playerStart = playerPos;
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

Result Document::ExportHeightmap(const fs::path& path) const {
    std::string error;
    if (!moraine::ExportHeightmap(m_grid, path.string(), error)) return Result::Fail(error, path.string());
    return Result::Ok();
}

Result Document::LoadHeightmapPreview(const fs::path& path, Image& image, std::string& info) const {
    std::string error;
    if (!LoadHeightmapImage(path.string(), image, info, error)) return Result::Fail(error, path.string());
    return Result::Ok();
}

Result Document::ReplaceGridFromHeightmap(const std::function<bool(CUndoStack&, std::string&)>& import) {
    std::string error;
    auto ok = RunGridCommand([&](CUndoStack& undo) {
        GridCommandResult r;
        r.ok = import(undo, error);
        r.message = error;
        r.dirty = kPreviewDirty | kColoursDirty | kTextureDirty;
        return r;
    });
    if (ok) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return ok;
}

Result Document::ImportHeightmap(const Image* image, float terrainHeight) {
    return ReplaceGridFromHeightmap([&](CUndoStack& undo, std::string& error) {
        return moraine::ImportHeightmap(m_grid, undo, image, terrainHeight, error);
    });
}

Result Document::ExportAlphamap(const fs::path& path) const {
    std::string error;
    if (!WriteAlphamapImage(m_grid, m_palette, path.string(), error))
        return Result::Fail(error, path.string());
    return Result::Ok();
}

Result Document::ImportAlphamap(const fs::path& path) {
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    std::string error;
    if (!moraine::ImportAlphamap(m_grid, m_palette, path.string(), error))
        return Result::Fail(error, path.string());
    edit.Commit();
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangePalette | kChangeState);
    return Result::Ok();
}

Result Document::CheckExportable() const {
    std::string message =
        moraine::CheckExportable(m_settings.GameBasePath, ExportPaletteFrom(m_palette), m_grid);
    if (message.empty()) return Result::Ok();
    return Result::Fail(message + "\nFailed to export");
}

CExportOptions Document::DefaultExportOptions(bool withSky) const {
    CExportOptions options = moraine::DefaultExportOptions(m_grid, title());
    if (withSky) options.skyShader = moraine::DefaultSkyShader(*m_gameFiles, m_settings.IsQuake3);
    return options;
}

std::vector<std::string> Document::ExportNotes(const CExportOptions& options) const {
    CMapExportInput input;
    input.grid = &m_grid;
    input.palette = ExportPaletteFrom(m_palette);
    input.gameBasePath = m_settings.GameBasePath;
    input.isQuake3 = m_settings.IsQuake3;
    input.models = ModelEntitiesFrom(m_models);
    input.entities = ExportEntities();
    std::vector<std::string> notes = moraine::ExportNotes(options, input);
    if (options.saveMap && options.skybox && !options.insertIntoMap) {
        // Only the chosen sky is looked up: reading every script on each export costs seconds on big data.
        const auto shader = FindGameSkyShader(*m_gameFiles, SkyShaderOf(options, m_settings.IsQuake3));
        if (shader && !shader->sun)
            notes.push_back("The sky " + shader->name +
                            " has no q3map_sun: the map will be lit by the sky only (no sunlight), "
                            "with _ambient, _minlight and light entities where given.");
    }
    return notes;
}

std::vector<GameSkyShader> Document::SkyShaders() const {
    return GameSkyShaders(*m_gameFiles);
}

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

DocExportResult Document::ExportMap(const DocExportRequest& request, const DocProgress& progress) const {
    return BeginExport(request)->Run(progress);
}

std::unique_ptr<DocExport> Document::BeginExport(const DocExportRequest& request) const {
    auto snapshot = std::make_unique<DocExport>();
    snapshot->request = request;
    snapshot->checked = CheckExportable();
    if (!snapshot->checked) return snapshot;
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
    input.grid = snapshot->grid.get();
    input.palette = ExportPaletteFrom(m_palette);
    input.gameBasePath = m_settings.GameBasePath;
    input.isQuake3 = m_settings.IsQuake3;
    input.templatesDir = templatesFolder();
    if (options.playerStart) {
        CPickResult pick;
        CVector3 pos = playerPos;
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
    snapshot->warnings = ExportNotes(options);
    return snapshot;
}

DocExportResult DocExport::Run(const DocProgress& progress) const {
    DocExportResult out;
    if (!checked || !grid) {
        out.result = checked;
        return out;
    }
    CMapExportInput reading = input;
    // The progress' false is honoured between chunks of triangles and before anything is written.
    bool stop = progress && !progress(0, grid->triangleCount());
    ExportProgress report;
    if (progress) report = [&](int done, int total) { stop = !progress(done, total) || stop; };
    reading.stop = [&] { return stop; };
    CMapExportResult result = ExportTerrain(
        reading, request.options, request.metashaderText, request.mapPath,
        [&](const fs::path& path) {
            std::string error;
            WriteAlphamapImage(*grid, *palette, path.string(), error);
            return error;
        },
        report);
    out.written = result.written;
    out.brushCount = result.brushCount;
    out.errors = result.errors;
    out.cancelled = result.cancelled;
    if (result.cancelled) {
        out.result = Result::Cancelled("The export was cancelled; no file was written.");
    } else if (!result.ok) {
        std::string message;
        for (const std::string& e : result.errors)
            message += (message.empty() ? "" : "\n") + e;
        out.result = Result::Fail(message.empty() ? "The export failed." : message);
    }
    out.result.notes = result.notes;
    out.result.warnings = warnings;
    return out;
}

Result Document::ReadMapInfo(const fs::path& path, CMapInfo& info, const DocProgress& progress,
                             bool* cancelled) const {
    std::string error;
    MapReadProgress reading;
    if (progress)
        reading = [&progress](uint64_t done, uint64_t total) {
            return progress(static_cast<int64_t>(done), static_cast<int64_t>(total));
        };
    if (!moraine::ReadMapInfo(path, info, error, reading, cancelled))
        return Result::Fail(error, path.string());
    return Result::Ok();
}

Result Document::ImportMap(const fs::path& path, const CMapImportOptions& options, CMapImportResult& result) {
    std::unique_ptr<DocMapImport> prepared = BeginMapImport(path, options);
    prepared->Build();
    Result r = ApplyMapImport(*prepared);
    result = std::move(prepared->result);
    return r;
}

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
    reopenedFiles = *OpenGame(work, base);
    gameFiles = reopenedFiles;
    if (!work.empty() && options.workFolder.lexically_normal() == fs::path(work).lexically_normal())
        options.gameFiles = gameFiles.get();
    textures->SetGameFiles(options.gameFiles, options.workFolder);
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

Result Document::ApplyMapImport(DocMapImport& prepared) {
    CMapImportResult& result = prepared.result;
    if (result.cancelled) return Result::Cancelled("The import was cancelled; nothing changed.");
    if (!prepared.built) return prepared.built;
    if (prepared.reopenedFiles) AdoptGameFiles(prepared.reopenedFiles, prepared.work, prepared.base);
    Transaction edit(*this, kUndoAll);
    m_selectedModel = nullptr;
    m_selectedEntity = -1;
    if (result.terrainFound) {
        AdoptReadTextures(*prepared.textures, *prepared.palette, &result.currentTexture, result.notes);
        m_palette = *prepared.palette;
    }
    if (result.terrainFound || result.terrainRebuilt) {
        m_grid.CopyFrom(*prepared.grid);
        m_grid.SetOrigin(prepared.grid->GetOrigin()); // not part of a copy of the cells
    }
    prepared.world->MoveAllTo(m_world);
    // The map's models whose files the library holds stand where the map has them.
    bool placedModels = false;
    for (const auto& model : result.models) {
        if (const CMd3Model* found = m_models.FindModelByMapPath(model.mapPath)) {
            CModelKeys keys = model.keys;
            // The export stands models on the terrain (to whole units, over floored heights): one well
            // off the surface kept its own height, and keeps it here.
            keys.keepHeight = std::fabs(model.position.z - SurfaceHeight(m_grid, model.position)) > 2.0f;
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
            playerPos = {read.position.x, read.position.y, SurfaceHeight(m_grid, read.position)};
            placedModels = true;
            continue;
        }
        const CEntityClass* entityClass = m_entityClasses.Find(read.classname);
        if (!entityClass) {
            result.notes.push_back("The entity " + read.classname +
                                   " is not in the entity class table and was left out");
            continue;
        }
        if (m_entities.size() >= kMaxPointEntities) {
            result.notes.push_back("More than " + std::to_string(kMaxPointEntities) +
                                   " entities: the rest were left out");
            break;
        }
        // The map's height becomes the height above the ground under it, as entities keep it.
        CPointEntity entity = read;
        entity.classname = entityClass->name;
        entity.position.z -= StandingGround(m_grid, entityClass, entity.position.x, entity.position.y);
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
    r.notes = result.notes;
    Notify(kChangeAll & ~kChangeCameraNew);
    return r;
}

void Document::AdoptReadTextures(CTextureList& read, CAlphamapMan& palette, CTexture** extra,
                                 std::vector<std::string>& notes) {
    std::map<const CTexture*, CTexture*> listed;
    // Adopted last first: each goes to the head of the list, so they keep their order.
    std::vector<std::unique_ptr<CTexture>> textures = read.TakeAll();
    for (auto it = textures.rbegin(); it != textures.rend(); ++it) {
        const CTexture* key = it->get();
        listed[key] = m_textures.Adopt(std::move(*it));
    }
    auto relisted = [&listed](CTexture* t) {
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

void Document::ClearWorld() {
    m_world.Clear();
    Notify(kChangeWorld);
}

// --- Undo ----------------------------------------------------------------------------------------

Document::Transaction::Transaction(Document& document, unsigned parts, int first, int last)
    : m_document(document) {
    Document& d = m_document;
    if (d.m_openDepth++ == 0) {
        d.m_openCommitted = false;
        if (d.m_inStroke && d.m_strokeStep && d.m_strokeGeneration == d.m_history.Generation()) {
            d.m_open = d.m_strokeStep;
        } else {
            d.m_pending = DocState();
            d.m_open = &d.m_pending;
        }
    }
    d.KeepInOpenStep(parts, first, last);
}

Document::Transaction::~Transaction() {
    if (--m_document.m_openDepth == 0) m_document.CloseStep();
}

void Document::Transaction::Keep(unsigned parts, int first, int last) {
    m_document.KeepInOpenStep(parts, first, last);
}

void Document::Transaction::Commit() {
    m_document.m_openCommitted = true;
}

void Document::KeepInOpenStep(unsigned parts, int first, int last) {
    if (!m_open) return;
    DocState& s = *m_open;
    const unsigned add = parts & ~s.parts;
    if (add & kUndoGrid) s.grid = CUndoStack::Take(m_grid);
    if (add & kUndoPalette) s.palette = CapturePalette(m_palette);
    if (add & kUndoModels) s.models = CaptureModels(m_models);
    if (add & kUndoOrigin) s.origin = m_grid.GetOrigin();
    if (add & kUndoEntities) {
        s.entities = m_entities;
        s.playerPos = playerPos;
    }
    s.parts |= parts & ~kUndoRows;
    // A whole grid kept holds every row; rows kept before it are older and stay.
    if ((parts & kUndoRows) && !(s.parts & kUndoGrid)) {
        ExtendRows(s.rows, m_grid, parts, first, last);
        s.parts |= s.rows.parts;
    }
}

void Document::CloseStep() {
    const bool fresh = m_open == &m_pending;
    m_open = nullptr;
    if (!m_openCommitted) {
        if (fresh) m_pending = DocState();
        return;
    }
    if (fresh) {
        if (!m_inStroke) TrimRows(m_pending.rows, m_grid);
        DocState* kept = m_history.Push(std::move(m_pending));
        m_pending = DocState();
        if (m_inStroke) {
            m_strokeStep = kept;
            m_strokeGeneration = m_history.Generation();
        }
    }
    m_dirty = true;
    Notify(kChangeState);
}

DocState Document::Capture(const DocState& like) const {
    DocState state = CaptureState(like.parts & ~kUndoRows, m_grid, m_palette, m_models);
    if (like.parts & kUndoRows) {
        state.rows = CaptureRows(m_grid, like.rows.parts, like.rows.firstRow, like.rows.lastRow);
        state.parts |= like.parts & kUndoRows;
    }
    if (like.parts & kUndoEntities) {
        state.entities = m_entities;
        state.playerPos = playerPos;
    }
    return state;
}

DocState Document::Capture(unsigned parts) const {
    DocState like;
    like.parts = parts & ~kUndoRows;
    return Capture(like);
}

void Document::Restore(DocState step) {
    if (step.parts & kUndoEntities) {
        m_entities = std::move(step.entities);
        playerPos = step.playerPos;
    }
    RestoreState(std::move(step), m_grid, m_palette, m_models);
}

void Document::HeightsChanged(int first, int last) {
    ++m_toolRunGeneration;
    m_heightRows.Add(first, last);
    m_tool.previewDirty = true;
}

void Document::ColoursChanged(int first, int last) {
    m_colourRows.Add(first, last);
}

void Document::BeginStroke() {
    m_inStroke = true;
    m_strokeStep = nullptr;
}

void Document::EndStroke() {
    if (m_strokeStep && m_strokeGeneration == m_history.Generation()) TrimRows(m_strokeStep->rows, m_grid);
    m_inStroke = false;
    m_strokeStep = nullptr;
}

void Document::ApplyRestored(unsigned parts, int firstRow, int lastRow) {
    unsigned changes = kChangeState;
    if (parts & (kUndoGrid | kUndoOrigin)) {
        m_grid.SetTexture(m_selectedTexture);
        m_grid.SelectHeightBuffer(0);
        m_grid.CopyHeightBuffer(1, 0);
        AfterGridReplaced();
        changes |= kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangePreview;
        firstRow = lastRow = -1;
    } else if (parts & kUndoRows) {
        // Only the rows the step held came back.
        HeightsChanged(firstRow, lastRow);
        ColoursChanged(firstRow, lastRow);
        changes |= kChangeHeights | kChangeColours;
        if (parts & kUndoCells) changes |= kChangeGeometry;
    } else {
        firstRow = lastRow = -1;
    }
    if (parts & kUndoPalette) {
        changes |= kChangePalette | kChangeColours;
        ColoursChanged(-1, -1);
        firstRow = lastRow = -1;
    }
    if (parts & kUndoModels) {
        m_selectedModel = nullptr;
        changes |= kChangeModels;
    }
    if (parts & kUndoEntities) {
        if (m_selectedEntity >= static_cast<int>(m_entities.size())) m_selectedEntity = -1;
        changes |= kChangeEntities | kChangeTool;
    }
    m_dirty = true;
    Notify(changes, firstRow, lastRow);
}

void Document::Undo() {
    if (!m_history.CanUndo() || m_inStroke) return;
    const DocState& step = *m_history.Newest();
    const unsigned parts = step.parts;
    const int first = step.rows.firstRow, last = step.rows.lastRow;
    const float originZ = m_grid.GetOrigin().z;
    Restore(m_history.Undo(Capture(step)));
    // The player start keeps its map position when the base moves back.
    playerPos.z += originZ - m_grid.GetOrigin().z;
    FollowRestoredBase(parts, originZ);
    ApplyRestored(parts, first, last);
}

void Document::Redo() {
    if (!m_history.CanRedo() || m_inStroke) return;
    const DocState& step = *m_history.NewestRedo();
    const unsigned parts = step.parts;
    const int first = step.rows.firstRow, last = step.rows.lastRow;
    const float originZ = m_grid.GetOrigin().z;
    Restore(m_history.Redo(Capture(step)));
    // The player start keeps its map position when the base moves back.
    playerPos.z += originZ - m_grid.GetOrigin().z;
    FollowRestoredBase(parts, originZ);
    ApplyRestored(parts, first, last);
}

// --- Terrain commands ----------------------------------------------------------------------------

Result Document::RunGridCommand(const std::function<GridCommandResult(CUndoStack&)>& command, bool shape) {
    // The step is this document's: the core's own undo stack is given no room.
    CUndoStack none;
    none.SetCapacity(0);
    // The step holds the models and entities as they were: they follow the terrain and stand on its new
    // ground.
    Transaction edit(*this, (shape ? kUndoGrid : kUndoHeights | kUndoCells) | kUndoModels | kUndoEntities);
    GridCommandResult r;
    try {
        r = command(none);
    } catch (const std::bad_alloc&) {
        // The grid may be half built: put it back as it was.
        if (m_open && m_open->grid) {
            CUndoStack::Restore(std::move(m_open->grid), m_grid);
            m_open->parts &= ~kUndoGrid;
        }
        m_grid.SetTexture(m_selectedTexture);
        return Result::Fail("Not enough memory for a grid of that size.");
    }
    if (!r) return Result::Fail(r.message);
    edit.Commit();
    for (auto& placed : m_models.placed) {
        placed->position.x = r.moveX.Apply(placed->position.x);
        placed->position.y = r.moveY.Apply(placed->position.y);
    }
    for (CPointEntity& entity : m_entities) {
        entity.position.x = r.moveX.Apply(entity.position.x);
        entity.position.y = r.moveY.Apply(entity.position.y);
    }
    if (!m_models.placed.empty()) SettleModels();
    if (r.dirty & kPreviewDirty) HeightsChanged(-1, -1);
    if (r.dirty & kColoursDirty) ColoursChanged(-1, -1);
    if (r.dirty & kTextureDirty) textureDirty = true;
    return Result::Ok();
}

void Document::AfterGridReplaced() {
    m_grid.SetTexture(m_selectedTexture);
    ++m_toolRunGeneration;
    m_tool.previewDirty = true;
    coloursDirty = true;
    m_heightRows.SetAll();
    m_colourRows.SetAll();
    textureDirty = true;
    m_previewFirstRow = m_previewLastRow = -1;
}

Result Document::ApplyDivisions(int cellsX, int cellsY, bool lock, int alignX, int alignY) {
    Result r = RunGridCommand([&](CUndoStack& undo) {
        return moraine::ApplyDivisions(m_grid, undo, cellsX, cellsY, lock, alignX, alignY);
    });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

Result Document::ApplyWidths(float widthX, float widthY, bool lock, int alignX, int alignY) {
    Result r = RunGridCommand([&](CUndoStack& undo) {
        return moraine::ApplyWidths(m_grid, undo, widthX, widthY, lock, alignX, alignY);
    });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

Result Document::ApplyCellWidths(float cellWidthX, float cellWidthY, bool lock, int alignX, int alignY) {
    Result r = RunGridCommand([&](CUndoStack& undo) {
        return moraine::ApplyCellWidths(m_grid, undo, cellWidthX, cellWidthY, lock, alignX, alignY);
    });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

Result Document::ApplyMaxHeight(float maxHeight) {
    Result r = RunGridCommand(
        [&](CUndoStack& undo) { return moraine::ApplyMaxHeight(m_grid, undo, maxHeight); }, false);
    if (r) {
        HeightsChanged(-1, -1);
        Notify(kChangeHeights | kChangeColours | kChangeState);
    }
    return r;
}

CVector3 Document::SetOrigin(const CVector3& origin) {
    CVector3 move = SetGridOrigin(m_grid, origin);
    SetDirty(true);
    Notify(kChangeGeometry | kChangeWorld | kChangeState);
    return move;
}

Result Document::EntireFlipMirror(int choice, bool doubleGrid) {
    Result r = RunGridCommand(
        [&](CUndoStack& undo) { return moraine::EntireFlipMirror(m_grid, undo, choice, doubleGrid); });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

void Document::ClearExcludedTriangles() {
    RunGridCommand([&](CUndoStack& undo) { return moraine::ClearExcludedTriangles(m_grid, undo); }, false);
    Notify(kChangeColours | kChangeState);
}

void Document::TextureZoomIn() {
    moraine::TextureZoomIn(m_grid);
    textureDirty = true;
    HeightsChanged(-1, -1);
    Notify(kChangeTexCoords | kChangePreview);
}

void Document::TextureZoomOut() {
    moraine::TextureZoomOut(m_grid);
    textureDirty = true;
    HeightsChanged(-1, -1);
    Notify(kChangeTexCoords | kChangePreview);
}

void Document::TextureZoomOneToOne() {
    moraine::TextureZoomOneToOne(m_grid);
    textureDirty = true;
    HeightsChanged(-1, -1);
    Notify(kChangeTexCoords | kChangePreview);
}

void Document::ToggleShowFlat() {
    m_grid.ToggleShowFlat();
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangeState);
}

void Document::ToggleShowSteep() {
    m_grid.ToggleShowSteep();
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangeState);
}

void Document::ToggleShowExcluded() {
    m_grid.ToggleShowExcluded();
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangeState);
}

void Document::ToggleShowAxis() {
    showAxis = !showAxis;
    Notify(kChangeState);
}

void Document::ToggleShowWorld() {
    showWorld = !showWorld;
    Notify(kChangeWorld | kChangeState);
}

bool Document::SwapDiagonal(int cell) {
    if (cell < 0 || cell >= m_grid.cellCount()) return false;
    const int col = cell % m_grid.cellsX(), row = cell / m_grid.cellsX();
    Transaction edit(*this, kUndoCells, row, row + 1);
    edit.Commit();
    CGridFace& face = m_grid.GetFace(col, row);
    face.diagonal = face.diagonal ? 0 : 1;
    HeightsChanged(row, row + 1);
    Notify(kChangeGeometry | kChangeColours, row, row + 1);
    return true;
}

bool Document::ToggleExcluded(int triangle) {
    if (triangle < 0 || triangle >= m_grid.triangleCount()) return false;
    const int row = triangle / 2 / m_grid.cellsX();
    Transaction edit(*this, kUndoCells, row, row + 1);
    edit.Commit();
    m_grid.SetExcluded(triangle, !m_grid.IsExcluded(triangle));
    ColoursChanged(row, row + 1);
    Notify(kChangeColours, row, row + 1);
    return true;
}

void Document::SetVertexHeight(int vertex, float height) {
    if (vertex < 0 || vertex >= m_grid.vertexCount() || !std::isfinite(height)) return;
    const int row = vertex / m_grid.vertsX();
    Transaction edit(*this, kUndoHeights, row, row);
    edit.Commit();
    // Below 0 the terrain's base is lowered instead (LiftBase).
    if (height < 0.4f && height >= 0) height = 0.0f;
    m_grid.HeightBuffer(0)[vertex] = height;
    HeightsChanged(row, row);
    LiftBase(row, row);
    Notify(kChangeHeights | kChangeColours, row, row);
}

void Document::PaintAlpha(int col, int row, int radius, int index) {
    if (index < 0 || index >= m_palette.GetCount()) return;
    if (col < 0 || row < 0 || col >= m_grid.vertsX() || row >= m_grid.vertsY()) return;
    const int first = std::max(0, row - std::max(radius, 0)),
              last = std::min(m_grid.vertsY() - 1, row + std::max(radius, 0));
    Transaction edit(*this, kUndoAlpha, first, last);
    edit.Commit();
    m_grid.PaintAlphaDisc(col, row, radius, index);
    ColoursChanged(first, last);
    Notify(kChangeColours, first, last);
}

void Document::SetPlayerPos(const CVector3& pos) {
    if (pos.x == playerPos.x && pos.y == playerPos.y && pos.z == playerPos.z) return;
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    playerPos = pos;
    Notify(kChangeTool | kChangeEntities);
}

// --- Tools ---------------------------------------------------------------------------------------

Result Document::SelectTool(int kind) {
    std::string error;
    if (!moraine::SelectTool(m_tool, m_modifiers, kind, &error)) return Result::Fail(error);
    m_toolSlow = m_previewWanted = false;
    ToolChanged();
    return Result::Ok();
}

void Document::ClearTool() {
    moraine::ClearTool(m_tool, m_modifiers);
    m_toolSlow = m_previewWanted = false;
    ToolChanged();
}

void Document::ToolChanged() {
    ++m_toolRunGeneration;
    m_tool.previewHeld = false;
    m_tool.previewDirty = true;
    m_toolMoved = true;
    Notify(kChangeTool | kChangePreview);
}

void Document::SetToolMode(int mode) {
    m_tool.toolMode = mode;
    ToolChanged();
}

void Document::SetToolPosition(float x, float y) {
    m_tool.toolX = x;
    m_tool.toolY = y;
    m_modifiers.SetPosition(x, y);
    ToolChanged();
}

void Document::MoveTool(float dx, float dy) {
    m_tool.toolX += dx;
    m_tool.toolY += dy;
    m_modifiers.MoveBy(dx, dy);
    ToolChanged();
}

void Document::AddToolHeight(float dz) {
    m_tool.smoothHeight += dz;
    m_modifiers.AddHeight(dz);
    ToolChanged();
}

void Document::SetToolHeight(float h) {
    if (!std::isfinite(h)) return;
    m_modifiers.SetHeight(h);
    ToolChanged();
}

void Document::AddToolRadius(float dr) {
    m_tool.smoothRadius = std::max(0.0f, m_tool.smoothRadius + dr);
    if (m_tool.toolKind == ToolBase) m_tool.baseRadius = std::max(0.0f, m_tool.baseRadius + dr);
    m_modifiers.AddRadius(dr);
    ToolChanged();
}

void Document::SetToolRadius(float r) {
    if (!std::isfinite(r)) return;
    r = std::max(0.0f, r);
    if (m_tool.toolKind == ToolSmooth)
        m_tool.smoothRadius = r;
    else if (m_tool.toolKind == ToolBase)
        m_tool.baseRadius = r;
    else
        m_modifiers.SetRadius(r);
    ToolChanged();
}

void Document::SetToolAngle(float degrees) {
    if (!std::isfinite(degrees)) return;
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < 0) degrees += 360.0f;
    m_modifiers.angle = degrees;
    ToolChanged();
}

void Document::SetBaseSliders(int noise, int smooth, int scale) {
    moraine::SetBaseSliders(m_tool, noise, smooth, scale);
    ToolChanged();
}

void Document::ToggleShowTool() {
    moraine::ToggleShowTool(m_tool);
    Notify(kChangeTool);
}

bool Document::ApplyTool() {
    if (m_tool.toolKind == ToolNone) return false;
    const DocNotice rows = ToolRows();
    Transaction edit(*this, kUndoHeights, rows.firstRow, rows.lastRow);
    edit.Commit();
    const int previous = m_grid.SelectedHeightBuffer();
    m_grid.SelectHeightBuffer(0);
    moraine::ApplyTool(m_tool, m_modifiers, m_grid);
    m_grid.SelectHeightBuffer(previous);
    HeightsChanged(rows.firstRow, rows.lastRow);
    // Until the tool moves, the preview shows the terrain as applied, not a second application on top.
    m_tool.previewHeld = true;
    LiftBase(rows.firstRow, rows.lastRow);
    Notify(kChangeHeights | kChangeColours | kChangeTool | kChangePreview, rows.firstRow, rows.lastRow);
    return true;
}

void Document::LiftBase(int first, int last) {
    // Heights below 0 can only be in the rows the edit changed: the base was lifted after every edit.
    if (first < 0 || first >= m_grid.vertsY()) first = 0, last = m_grid.vertsY() - 1;
    last = std::min(last, m_grid.vertsY() - 1);
    if (last < first) return;
    const float* heights = m_grid.HeightBuffer(0);
    const size_t vx = static_cast<size_t>(m_grid.vertsX());
    if (std::none_of(heights + static_cast<size_t>(first) * vx, heights + static_cast<size_t>(last + 1) * vx,
                     [](float h) { return h < 0; }))
        return;
    const CVector3 originBefore = m_grid.GetOrigin();
    CVector3 probe = originBefore;
    // Every height moves: the step gets every row, the origin and the models as they were.
    KeepInOpenStep(kUndoOrigin | kUndoModels | kUndoHeights, -1, -1);
    const float lift = LiftBelowZero(m_grid);
    probe.z -= lift;
    FollowLift(lift);
    // Whatever stands on the terrain keeps its map position.
    for (auto& placed : m_models.placed)
        placed->position.z += lift;
    playerPos.z += lift;
    HeightsChanged(-1, -1);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Terrain base lowered by %d units (origin z %d): every height raised to stay above 0",
                  static_cast<int>(lift), static_cast<int>(probe.z));
    statusNote = text;
    Notify(kChangeHeights | kChangeColours | kChangeGeometry | kChangeModels | kChangeState | kChangeTool);
}

void Document::FollowLift(float lift) {
    // Heights that name a level on the map (a Compare or Replace modifier's, the brush's flatten level)
    // rise with the terrain, so that the tool box and the next apply stay where they were on the map.
    // Add heights are amounts and stay.
    auto isLevel = [this](int kind, int mode) {
        if (kind < ToolFirstModifier) return false;
        if (mode < 0) {
            const int def = kind - ToolFirstModifier;
            if (def >= m_modifiers.GetDefinitionCount()) return false;
            return (m_modifiers.GetDefinition(def).flags & fl_modeAdd) == 0;
        }
        return mode != ModeAdd;
    };
    if (isLevel(m_tool.toolKind, m_tool.toolMode)) m_modifiers.AddHeight(lift);
    for (auto& [kind, settings] : m_tool.remembered)
        if (kind != m_tool.toolKind && isLevel(kind, settings.mode)) settings.height += lift;
    brush.flattenHeight += lift;
}

void Document::SetBrush(const BrushSettings& settings) {
    const float flatten = brush.flattenHeight;
    brush = settings;
    brush.flattenHeight = flatten;
    brush.kind = std::clamp(brush.kind, 0, kBrushKindCount - 1);
    brush.radius = std::isfinite(brush.radius) ? std::clamp(brush.radius, 8.0f, 8192.0f) : 128.0f;
    brush.strength = std::isfinite(brush.strength) ? std::clamp(brush.strength, 0.0f, 1000.0f) : 8.0f;
    Notify(kChangeTool);
}

void Document::SetBrushActive(bool on) {
    brushActive = on;
    Notify(kChangeTool);
}

void Document::SetShowModelsAlways(bool on) {
    showModelsAlways = on;
    Notify(kChangeModels | kChangeState);
}

void Document::BrushTo(float x, float y, bool first) {
    if (m_grid.vertexCount() == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    // The rows the segment's dabs can reach (a row more each side for rounding).
    const float fromY = first ? y : m_brushY, reach = std::isfinite(brush.radius) ? brush.radius : 0.0f;
    int keepFirst = 0, keepLast = 0, unusedFirst = 0, unusedLast = 0;
    m_grid.GetVertexRange(CVector2(std::min(first ? x : m_brushX, x) - reach, std::min(fromY, y) - reach),
                          CVector2(std::max(first ? x : m_brushX, x) + reach, std::max(fromY, y) + reach),
                          keepFirst, keepLast, unusedFirst, unusedLast);
    keepFirst = std::max(0, keepFirst - 1);
    keepLast = std::min(m_grid.vertsY() - 1, keepLast + 1);
    Transaction edit(*this, kUndoHeights, keepFirst, keepLast);
    edit.Commit();
    if (first) {
        CPickResult pick;
        brush.flattenHeight = m_grid.PickVertex(x, y, pick)
                                  ? m_grid.HeightBuffer(0)[m_grid.VertexIndex(pick.col, pick.row)]
                                  : 0.0f;
        m_brushX = x, m_brushY = y;
    }
    BrushSettings settings = brush;
    settings.keepBelowZero = true;
    m_modifiers.GetRandom().Seed(static_cast<uint32_t>(SeedForPosition(x, y)));
    int firstRow = -1, lastRow = -1;
    const int previous = m_grid.SelectedHeightBuffer();
    m_grid.SelectHeightBuffer(0);
    BrushSegment(m_grid, settings, m_brushX, m_brushY, x, y, !first, m_modifiers.GetRandom(), firstRow,
                 lastRow);
    m_grid.SelectHeightBuffer(previous);
    m_brushX = x, m_brushY = y;
    if (firstRow >= 0) HeightsChanged(firstRow, lastRow);
    LiftBase(firstRow < 0 ? keepFirst : firstRow, firstRow < 0 ? keepLast : lastRow);
    if (firstRow >= 0) Notify(kChangeHeights | kChangeColours | kChangePreview, firstRow, lastRow);
}

DocNotice Document::ToolRows() const {
    DocNotice n;
    const int kind = m_tool.toolKind;
    if (kind == ToolNone || (kind == ToolBase && !m_tool.baseInDisc) || m_grid.vertsY() == 0)
        return n; // all rows
    // A definition without a radius runs over the whole grid.
    if (kind >= ToolFirstModifier && !(m_modifiers.GetSelectedFlags() & (fl_Radius | fl_squareRadius)))
        return n;
    const float radius = kind == ToolSmooth ? m_tool.smoothRadius
                         : kind == ToolBase ? m_tool.baseRadius
                                            : m_modifiers.GetRadius();
    if (!std::isfinite(radius) || !std::isfinite(m_tool.toolY)) return n;
    // Square-radius modifiers reach the corners of their square: widen by the diagonal.
    const float reach = radius * 1.4143f + m_grid.cellWidthY() * 6;
    const int first = m_grid.RowAtOrBelow(m_tool.toolY - reach);
    const int last = m_grid.RowAtOrAbove(m_tool.toolY + reach);
    n.firstRow = std::clamp(first, 0, m_grid.vertsY() - 1);
    n.lastRow = std::clamp(last, 0, m_grid.vertsY() - 1);
    return n;
}

DocNotice Document::PrepareForPaint() {
    DocNotice done;
    if (m_grid.vertsX() != m_paintedVertsX || m_grid.vertsY() != m_paintedVertsY) {
        // A grid of another shape came in: nothing of the last paint's rows applies.
        m_paintedVertsX = m_grid.vertsX();
        m_paintedVertsY = m_grid.vertsY();
        m_previewFirstRow = m_previewLastRow = -1;
        m_heightRows.SetAll();
        m_colourRows.SetAll();
        m_tool.previewDirty = true;
    }
    if (textureDirty) {
        m_grid.UpdateTextureCoords(m_grid.GetTextureZoom());
        textureDirty = false;
        done.changes |= kChangeTexCoords;
    }
    if (m_tool.previewDirty || !m_heightRows.None()) {
        // The preview is the committed heights with the tool on top: only the rows where it differed last
        // time, where it differs now and where the committed heights changed are made again.
        RowSpan rows = m_heightRows;
        const DocNotice tool = ToolRows();
        const bool toolRowsKnown = tool.firstRow >= 0 && m_tool.toolKind != ToolNone;
        // A slow tool's preview is made by a run on copies: the last finished one stays meanwhile, and
        // only rows whose committed heights changed are made again here.
        const bool delegated =
            m_tool.previewDirty && m_toolSlow && !m_tool.previewHeld && m_tool.toolKind >= ToolFirstModifier;
        if (m_tool.previewDirty && !delegated) {
            // Asked for without saying which rows changed: all of them.
            if (!m_toolMoved && m_heightRows.None()) rows.SetAll();
            if (m_previewFirstRow == -1)
                rows.SetAll();
            else if (m_previewFirstRow >= 0)
                rows.Add(m_previewFirstRow, m_previewLastRow);
            if (m_tool.toolKind != ToolNone) rows.Add(tool.firstRow, tool.lastRow);
        }
        const int first = rows.All() ? 0 : rows.first, last = rows.All() ? m_grid.vertsY() - 1 : rows.last;
        m_grid.CopyHeightRows(1, 0, first, last);
        // The preview buffer equals the committed one now; its range follows from the rows that changed.
        const size_t vx = static_cast<size_t>(m_grid.vertsX());
        int scanFirst = 0, scanLast = -1;
        if (m_rowLow.size() != static_cast<size_t>(m_grid.vertsY()) || rows.All()) {
            m_rowLow.assign(static_cast<size_t>(m_grid.vertsY()), 0.0f);
            m_rowHigh.assign(static_cast<size_t>(m_grid.vertsY()), 0.0f);
            scanLast = m_grid.vertsY() - 1;
        } else if (!rows.None()) {
            scanFirst = first, scanLast = last;
        }
        for (int row = std::max(scanFirst, 0); row <= scanLast; ++row) {
            const float* h = m_grid.HeightBuffer(0) + static_cast<size_t>(row) * vx;
            const auto [low, high] = std::minmax_element(h, h + vx);
            m_rowLow[static_cast<size_t>(row)] = *low;
            m_rowHigh[static_cast<size_t>(row)] = *high;
        }
        if (delegated) {
            m_tool.previewDirty = false;
            m_previewWanted = true;
        } else if (m_tool.previewDirty) {
            m_tool.previewDirty = false;
            if (!m_tool.previewHeld && m_tool.toolKind != ToolNone) {
                // A preview follows the mouse: a script that takes longer than this shows what it made so
                // far.
                const size_t runaway = m_modifiers.Runaway().size();
                m_modifiers.deadline = std::chrono::steady_clock::now() + kPreviewBudget;
                if (!m_rowLow.empty()) {
                    m_modifiers.heightRangeKnown = true;
                    m_modifiers.knownMinZ = *std::min_element(m_rowLow.begin(), m_rowLow.end());
                    m_modifiers.knownMaxZ = *std::max_element(m_rowHigh.begin(), m_rowHigh.end());
                }
                m_grid.SelectHeightBuffer(1);
                moraine::ApplyTool(m_tool, m_modifiers, m_grid);
                m_grid.SelectHeightBuffer(0);
                m_modifiers.deadline = {};
                m_modifiers.heightRangeKnown = false;
                m_previewCutShort = m_modifiers.cutShort && m_tool.toolKind >= ToolFirstModifier;
                m_modifiers.cutShort = false;
                // From now on its previews are made off the interface thread, starting with this one.
                if (m_previewCutShort) m_toolSlow = m_previewWanted = true;
                if (m_modifiers.Runaway().size() != runaway) done.changes |= kChangeModifiers;
            } else {
                m_previewCutShort = false;
            }
            // Where the preview may differ from the committed heights until the next change.
            if (m_tool.toolKind == ToolNone || m_tool.previewHeld) {
                m_previewFirstRow = m_previewLastRow = -2; // nowhere
            } else if (toolRowsKnown) {
                m_previewFirstRow = tool.firstRow;
                m_previewLastRow = tool.lastRow;
            } else {
                m_previewFirstRow = m_previewLastRow = -1;
            }
        }
        m_toolMoved = false;
        m_heightRows = RowSpan();
        if (!rows.None()) {
            done.firstRow = rows.All() ? -1 : first;
            done.lastRow = rows.All() ? -1 : last;
            done.changes |= kChangePreview;
            m_colourRows.Add(rows);
        }
    }
    if (coloursDirty) m_colourRows.SetAll();
    if (!m_colourRows.None()) {
        CColourRules rules;
        rules.flatColour = m_settings.FlatTriangleColor;
        rules.steepColour = m_settings.SteepTriangleColor;
        rules.excludedColour = m_settings.ExcludedTriangleColor;
        rules.slopeMax = m_settings.SlopeMax;
        m_grid.SelectHeightBuffer(1);
        if (m_colourRows.All())
            m_grid.UpdateColours(rules);
        else
            m_grid.UpdateColours(rules, m_colourRows.first, m_colourRows.last);
        m_grid.SelectHeightBuffer(0);
        coloursDirty = false;
        m_colourRows = RowSpan();
        done.changes |= kChangeColours;
    }
    return done;
}

// --- Palette -------------------------------------------------------------------------------------

Result Document::AddPaletteColour(uint32_t colour) {
    if (m_palette.GetCount() >= CAlphamapMan::kMaxEntries) return Result::Fail(alphamap_text::kPaletteFull);
    Transaction edit(*this, kUndoPalette);
    std::string refusal = m_palette.AddEntry(colour);
    if (!refusal.empty()) return Result::Fail(refusal);
    edit.Commit();
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

Result Document::ChangePaletteColour(int index, uint32_t colour) {
    if (index < 0 || index >= m_palette.GetCount()) return Result::Fail("No palette index is selected.");
    Transaction edit(*this, kUndoPalette);
    std::string refusal = m_palette.ChangeColour(index, colour);
    if (!refusal.empty()) return Result::Fail(refusal);
    edit.Commit();
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

Result Document::DeletePaletteEntry(int index) {
    if (index < 0 || index >= m_palette.GetCount()) return Result::Fail("No palette index is selected.");
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    edit.Commit();
    m_palette.RemoveEntry(index);
    RemoveAlphaIndex(m_grid, index);
    if (m_palette.GetSelected() >= m_palette.GetCount()) m_palette.SetSelected(-1);
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

void Document::SwapPaletteEntries(int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= m_palette.GetCount() || b >= m_palette.GetCount()) return;
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    edit.Commit();
    m_palette.SwapEntries(a, b);
    SwapAlphaIndices(m_grid, a, b);
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
}

void Document::SelectPaletteEntry(int index) {
    m_palette.SetSelected(index >= 0 && index < m_palette.GetCount() ? index : -1);
    Notify(kChangePalette);
}

void Document::SetPaletteShowMode(int mode) {
    m_palette.SetShowMode(mode);
    Notify(kChangePalette);
}

void Document::SetPaletteShowColours(bool on) {
    m_palette.SetShowColours(on);
    Notify(kChangePalette);
}

Result Document::AssignTextureToSelected() {
    if (!m_selectedTexture) return Result::Fail("Select a texture in the texture window first.");
    const int i = m_palette.GetSelected();
    if (i < 0 || i >= m_palette.GetCount()) return Result::Fail("No palette index is selected.");
    if (std::string error = m_selectedTexture->ProjectNameError(); !error.empty()) return Result::Fail(error);
    // The texture window holds thumbnails only: the full image is read for the textures in use.
    if (std::string error; !m_selectedTexture->LoadFullImage(m_gameFiles.get(), workFolder(), error))
        return Result::Fail(error);
    Transaction edit(*this, kUndoPalette);
    edit.Commit();
    m_palette.AssignTextureToSelected(m_selectedTexture);
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    Notify(kChangePalette | kChangeTextures | kChangeState);
    return Result::Ok();
}

Result Document::Posterize(int levels, bool keepTextures) {
    if (levels < 2 || levels > 255) return Result::Fail(alphamap_text::kLevelsRange);
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    std::string error;
    if (!PosterizeAlphamap(m_grid, m_palette, levels, error, keepTextures)) return Result::Fail(error);
    edit.Commit();
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

Result Document::AutoPaint(const std::vector<PaintRule>& rules, bool within, int col, int row) {
    if (std::string error = CheckPaintRules(rules, m_palette.GetCount()); !error.empty())
        return Result::Fail(error);
    if (within && (col < 0 || row < 0 || col >= m_grid.vertsX() || row >= m_grid.vertsY()))
        return Result::Fail("The paint position is off the terrain.");
    const PaintArea area{col, row, paintRadius};
    if (within) {
        // Painting with the rules in the view: part of the stroke, as painting an index is.
        const int first = std::max(0, row - std::max(paintRadius, 0)),
                  last = std::min(m_grid.vertsY() - 1, row + std::max(paintRadius, 0));
        Transaction edit(*this, kUndoAlpha, first, last);
        edit.Commit();
        ApplyPaintRules(m_grid, rules, &area);
        ColoursChanged(first, last);
        Notify(kChangeColours, first, last);
        return Result::Ok();
    }
    Transaction edit(*this, kUndoAlpha);
    const int changed = ApplyPaintRules(m_grid, rules, nullptr);
    Result r;
    r.notes.push_back(std::to_string(changed) + (changed == 1 ? " vertex" : " vertices") + " painted by " +
                      std::to_string(rules.size()) + (rules.size() == 1 ? " rule" : " rules"));
    statusNote = r.notes.back();
    if (changed > 0) {
        edit.Commit();
        ColoursChanged(-1, -1);
        Notify(kChangeColours | kChangeState);
    } else {
        Notify(kChangeState);
    }
    return r;
}

// --- Textures ------------------------------------------------------------------------------------

Result Document::TextureFolderFiles(const fs::path& folder, std::vector<fs::path>& files, bool reread) {
    if (reread) OpenGameFiles(true);
    files.clear();
    const fs::path work = m_settings.GameBasePath;
    fs::path full = folder;
    if (folder.is_relative() && !work.empty()) full = work / "textures" / folder;
    // The filter is compared lower-cased whatever way it was set (settings file, Preferences).
    const std::string filter = LowerAscii(m_settings.TextureFilterExt);
    // A folder under textures/ of the work folder or its base game is the game's folder.
    std::string gameFolder = work.empty() ? std::string() : GamePathWithin(full.string(), work / "textures");
    if (gameFolder.empty() && !work.empty()) {
        const fs::path base = Vfs::FindBaseFolder(work, m_settings.BaseGameFolder);
        if (!base.empty()) gameFolder = GamePathWithin(full.string(), base / "textures");
    }
    if (!gameFolder.empty()) {
        const std::string key = "textures/" + VfsKey(gameFolder);
        const auto listed = m_gameFiles->List(key, false);
        if (listed.empty() && m_gameFiles->Folders(key).empty())
            return Result::Fail("No such texture folder: " + (work / "textures" / gameFolder).string());
        // List orders by identity, as a disk folder's files go by name.
        for (const VfsFile* file : listed)
            if (TextureExtensionPasses(file->path, filter)) files.push_back(work / file->path);
        return Result::Ok();
    }
    std::error_code ec;
    if (!fs::is_directory(full, ec)) return Result::Fail("No such texture folder: " + full.string());
    files = CTextureList::FolderFiles(full, filter);
    return Result::Ok();
}

std::vector<std::string> Document::GameTextureFolders() {
    OpenGameFiles(true);
    return m_gameFiles->Folders("textures");
}

Result Document::AddTextureFolder(const fs::path& folder, const DocProgress& progress) {
    std::vector<fs::path> files;
    if (Result r = TextureFolderFiles(folder, files); !r) return r;
    // Read into a list of their own, then adopted: a cancel adds nothing.
    CTextureList read;
    read.SetGameFiles(m_gameFiles.get(), m_settings.GameBasePath);
    int loaded = 0;
    const auto total = static_cast<int64_t>(files.size());
    for (int64_t i = 0; i < total; ++i) {
        if (progress && !progress(i, total)) return Result::Cancelled("No texture was added.");
        const fs::path& file = files[static_cast<size_t>(i)];
        const std::string id = TextureIdentity(file.string());
        // One listed already (perhaps as a thumbnail) gets its image, as a load would give it.
        if (m_textures.Find(id)) {
            m_textures.FindOrLoad(file.string());
            continue;
        }
        if (read.Find(id)) continue;
        if (read.FindOrLoad(file.string())) ++loaded;
    }
    if (progress) progress(total, total);
    std::vector<std::unique_ptr<CTexture>> textures = read.TakeAll();
    // Adopted last first: each goes to the head of the list, so they keep their load order.
    std::reverse(textures.begin(), textures.end());
    for (auto& texture : textures)
        m_textures.Adopt(std::move(texture));
    m_textures.LayOut();
    Result r;
    if (loaded == 0) {
        const fs::path work = m_settings.GameBasePath;
        const fs::path where = folder.is_relative() && !work.empty() ? work / "textures" / folder : folder;
        r.notes.push_back("No texture was loaded from " + where.string());
    }
    Notify(kChangeTextures);
    return r;
}

void Document::AdoptTextures(std::vector<std::unique_ptr<CTexture>> textures) {
    for (auto& texture : textures)
        m_textures.Adopt(std::move(texture));
    m_textures.LayOut();
    Notify(kChangeTextures);
}

void Document::ClearTextures() {
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    // A texture an undo or redo step refers to stays: the step may bring it back into the palette.
    for (const CTexture* t : m_history.Textures())
        for (const auto& owned : m_textures.Textures())
            if (owned.get() == t) owned->inUse = true;
    if (m_textures.RemoveUnused(m_selectedTexture, m_palette)) {
        m_selectedTexture = nullptr;
        m_grid.SetTexture(nullptr);
        textureDirty = true;
    }
    m_textures.LayOut();
    Notify(kChangeTextures | kChangeTexCoords);
}

void Document::SetSelectedTexture(CTexture* texture) {
    m_selectedTexture = texture;
    m_grid.SetTexture(texture);
    m_textures.SetSelection(texture);
    textureDirty = true;
    Notify(kChangeTextures | kChangeTexCoords);
}

// --- Models --------------------------------------------------------------------------------------

void Document::ChooseModel(const CMd3Model* model) {
    // The chosen model is previewed and placed: its file is read now (once).
    m_chosenModel = model ? &m_models.Require(*model) : nullptr;
    Notify(kChangeModels);
}

CPlacedModel* Document::InsertModel(const CVector3& position) {
    if (!m_chosenModel) return nullptr;
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    CPlacedModel* placed = m_models.AddPlaced(*m_chosenModel, position);
    Notify(kChangeModels | kChangeState);
    return placed;
}

void Document::SelectModel(CPlacedModel* model) {
    m_selectedModel = model;
    Notify(kChangeModels);
}

void Document::MoveSelectedModel(const CVector3& position) {
    if (!m_selectedModel) return;
    // Keep the selection across the step: the step copies the placed models.
    size_t index = 0;
    while (index < m_models.placed.size() && m_models.placed[index].get() != m_selectedModel)
        ++index;
    if (index == m_models.placed.size()) return;
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    CPlacedModel& placed = *m_models.placed[index];
    const float keptZ = placed.position.z;
    placed.position = position;
    if (placed.keys.keepHeight) placed.position.z = keptZ;
    Notify(kChangeModels | kChangeState);
}

Result Document::SetSelectedModelKeys(const CModelKeys& keys) {
    if (!m_selectedModel) return Result::Fail("No placed model is selected.");
    if (!std::isfinite(keys.angle) || !std::isfinite(keys.scale) || !(keys.scale > 0))
        return Result::Fail("The scale must be a number above 0 and the angle a number.");
    if (m_selectedModel->keys == keys) return Result::Ok();
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    // The step copied the placed models; the selection still points at the live one.
    m_selectedModel->keys = keys;
    if (!keys.keepHeight) {
        CVector3 at = m_selectedModel->position;
        at.z = SurfaceHeight(m_grid, at);
        m_selectedModel->position = at;
    }
    Notify(kChangeModels | kChangeState);
    return Result::Ok();
}

void Document::DeleteSelectedModel() {
    if (!m_selectedModel) return;
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    m_models.RemovePlaced(m_selectedModel);
    m_selectedModel = nullptr;
    Notify(kChangeModels | kChangeState);
}

void Document::SettleModels() {
    m_grid.SelectHeightBuffer(0);
    for (int t = 0; t < m_grid.triangleCount(); ++t)
        m_grid.RefreshTriangleHeights(t);
    m_models.SnapToTerrain(m_grid);
    m_tool.previewDirty = true;
    Notify(kChangeModels | kChangePreview);
}

// --- Settings ------------------------------------------------------------------------------------

Result Document::SettingsChanged(const std::string& oldWorkFolder, DocModelLibrary* built) {
    coloursDirty = true;
    const std::string oldBase = m_filesBase;
    Result r;
    if (oldWorkFolder != m_settings.GameBasePath || oldBase != m_settings.BaseGameFolder) {
        std::unique_ptr<DocModelLibrary> own;
        if (!built) {
            own = BeginModelLibrary();
            own->Build();
            built = own.get();
        }
        r = ApplyModelLibrary(*built, true);
    }
    // A library load that was cancelled or failed still leaves the game files of the new settings.
    r.Absorb(OpenGameFiles());
    Notify(kChangeSettings | kChangeColours | kChangeState | kChangeModels);
    return r;
}

// --- Point entities ------------------------------------------------------------------------------

Result Document::LoadEntityClasses() {
    const fs::path file = m_dataFolder / "entities" / "classes.txt";
    CEntityClassTable table;
    std::string error;
    if (!table.Load(file, error)) {
        m_entityClasses = CEntityClassTable();
        m_entityClassError = error;
        Notify(kChangeEntities);
        return Result::Fail(error);
    }
    m_entityClasses = std::move(table);
    m_entityClassError.clear();
    Notify(kChangeEntities);
    return Result::Ok();
}

void Document::SelectEntity(int index) {
    m_selectedEntity = index >= 0 && index < static_cast<int>(m_entities.size()) ? index : -1;
    Notify(kChangeEntities);
}

Result Document::CheckEntityIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(m_entities.size()))
        return Result::Fail("There is no entity " + std::to_string(index) + " (the project has " +
                            std::to_string(m_entities.size()) + ").");
    return Result::Ok();
}

Result Document::AddEntity(const std::string& classname, float x, float y, float angle) {
    const CEntityClass* entityClass = m_entityClasses.Find(classname);
    if (!entityClass) {
        if (!m_entityClassError.empty())
            return Result::Fail("Unknown entity class " + classname + ": " + m_entityClassError);
        return Result::Fail("Unknown entity class " + classname + " (the classes are listed in " +
                            (m_dataFolder / "entities" / "classes.txt").string() + ").");
    }
    CPointEntity entity;
    entity.classname = entityClass->name;
    entity.position = {x, y, entityClass->height};
    entity.angle = angle;
    entity.keys = entityClass->keys;
    return AddEntity(entity);
}

Result Document::AddEntity(const CPointEntity& entity) {
    if (std::string why = CheckPointEntity(entity); !why.empty())
        return Result::Fail("The entity " + entity.classname + " is refused: " + why + ".");
    if (!GridCovers(m_grid, entity.position.x, entity.position.y))
        return Result::Fail("The entity " + entity.classname + " is refused: it stands off the terrain (" +
                            GridExtentText(m_grid) + ").");
    if (m_entities.size() >= kMaxPointEntities)
        return Result::Fail("The project holds " + std::to_string(kMaxPointEntities) +
                            " entities, as many as it can.");
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities.push_back(entity);
    m_selectedEntity = static_cast<int>(m_entities.size()) - 1;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::MoveEntity(int index, const CVector3& position) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return Result::Fail("The position is not a number.");
    CPointEntity& entity = m_entities[static_cast<size_t>(index)];
    if (entity.position.x == position.x && entity.position.y == position.y && entity.position.z == position.z)
        return Result::Ok();
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    entity.position = position;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::SetEntityAngle(int index, float angle) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    if (!std::isfinite(angle)) return Result::Fail("The angle is not a number.");
    // One turn is enough: the game reads the angle modulo 360.
    angle = std::fmod(angle, 360.0f);
    if (angle < 0) angle += 360.0f;
    CPointEntity& entity = m_entities[static_cast<size_t>(index)];
    if (entity.angle == angle) return Result::Ok();
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    entity.angle = angle;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::SetEntityKey(int index, const std::string& key, const std::string& value) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    CPointEntity changed = m_entities[static_cast<size_t>(index)];
    bool found = false;
    for (auto& [k, v] : changed.keys)
        if (k == key) {
            if (v == value) return Result::Ok();
            v = value;
            found = true;
        }
    if (!found) changed.keys.emplace_back(key, value);
    if (std::string why = CheckPointEntity(changed); !why.empty())
        return Result::Fail("The key is refused: " + why + ".");
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities[static_cast<size_t>(index)] = std::move(changed);
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::RemoveEntityKey(int index, const std::string& key) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    CEntityKeys& keys = m_entities[static_cast<size_t>(index)].keys;
    auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == key; });
    if (it == keys.end()) return Result::Fail("The entity has no key \"" + key + "\".");
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities[static_cast<size_t>(index)].keys.erase(m_entities[static_cast<size_t>(index)].keys.begin() +
                                                      (it - keys.begin()));
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::DeleteEntity(int index) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities.erase(m_entities.begin() + index);
    if (m_selectedEntity == index)
        m_selectedEntity = -1;
    else if (m_selectedEntity > index)
        --m_selectedEntity;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

CVector3 Document::EntityMapPosition(const CPointEntity& entity) const {
    const CVector3& p = entity.position;
    return {p.x, p.y, StandingGround(m_grid, m_entityClasses.Find(entity.classname), p.x, p.y) + p.z};
}

int Document::PickEntity(const CVector3& origin, const CVector3& direction) const {
    int best = -1;
    float bestDistance = 0;
    for (size_t i = 0; i < m_entities.size(); ++i) {
        const CPointEntity& entity = m_entities[i];
        const CEntityClass* entityClass = m_entityClasses.Find(entity.classname);
        const CVector3 mins = entityClass ? entityClass->mins : CVector3(-16, -16, -16);
        const CVector3 maxs = entityClass ? entityClass->maxs : CVector3(16, 16, 16);
        const CVector3 at = EntityMapPosition(entity);
        // The slab test of the ray against the entity's box.
        float enter = -1e30f, leave = 1e30f;
        bool miss = false;
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
        const float lo[3] = {at.x + mins.x, at.y + mins.y, at.z + mins.z};
        const float hi[3] = {at.x + maxs.x, at.y + maxs.y, at.z + maxs.z};
        for (int a = 0; a < 3 && !miss; ++a) {
            if (std::fabs(d[a]) < 1e-12f) {
                miss = o[a] < lo[a] || o[a] > hi[a];
                continue;
            }
            float t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
            if (t1 > t2) std::swap(t1, t2);
            enter = std::max(enter, t1);
            leave = std::min(leave, t2);
            miss = enter > leave;
        }
        if (miss || leave < 0) continue;
        const float distance = std::max(enter, 0.0f);
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<CMapPointEntity> Document::ExportEntities() const {
    std::vector<CMapPointEntity> out;
    for (const CPointEntity& entity : m_entities) {
        CMapPointEntity e;
        e.entity = entity;
        e.ground = StandingGround(m_grid, m_entityClasses.Find(entity.classname), entity.position.x,
                                  entity.position.y);
        e.entity.position.z = e.ground + entity.position.z;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace moraine
