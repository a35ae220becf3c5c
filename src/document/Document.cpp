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

namespace {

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

} // namespace

namespace detail {

// The terrain's height under a point (terrain coordinates), 0 off the terrain, as models stand on it.
float SurfaceHeight(CTerrainGrid& grid, const CVector3& at) {
    // The pick reads the triangle's cached corner heights: refresh the one under the point first.
    const int triangle = grid.FindTriangleAt(at.x, at.y);
    if (triangle >= 0) grid.RefreshTriangleHeights(triangle);
    CPickResult pick;
    return grid.PickVertex(at.x, at.y, pick) ? pick.height : 0.0f;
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

} // namespace detail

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

namespace {

// The compile of dataFolder/modifiers, its log beside the settings.
std::unique_ptr<DocModifierLibrary> ModifierBuild(const fs::path& dataFolder, const CSettings& settings) {
    auto built = std::make_unique<DocModifierLibrary>();
    built->folder = dataFolder / "modifiers";
    const fs::path beside = settings.SettingsPath().parent_path() / "modifiers";
    built->logs.push_back(beside / "compiler_log.txt");
    // Beside a shared installation the log may not be writable: the user's own settings folder then.
    if (const fs::path own = UserSettingsFolder() / "modifiers"; !own.empty() && own != beside)
        built->logs.push_back(own / "compiler_log.txt");
    return built;
}

} // namespace

Result Document::LoadModifierLibrary() {
    std::unique_ptr<DocModifierLibrary> built = ModifierBuild(m_dataFolder, m_settings);
    built->Build();
    return ApplyModifierLibrary(*built);
}

std::unique_ptr<DocModifierLibrary> Document::BeginModifierLibrary() {
    m_modifiersLoading = true;
    moraine::ClearTool(m_tool, m_modifiers);
    m_toolSlow = m_previewWanted = false;
    ++m_toolRunGeneration;
    Notify(kChangeModifiers | kChangeTool);
    return ModifierBuild(m_dataFolder, m_settings);
}

void DocModifierLibrary::Build(const DocProgress& progress) {
    if (progress && !progress(0, 1)) {
        built = Result::Cancelled("The modifier library was not loaded.");
        return;
    }
    library = std::make_unique<CModifierMan>();
    for (const fs::path& log : logs) {
        std::error_code ec;
        fs::create_directories(log.parent_path(), ec);
        if (library->OpenLog(log)) break;
    }
    std::vector<std::string> messages;
    library->LoadDefinitions(folder, &messages);
    if (library->GetDefinitionCount() == 0) built = Result::Fail("No modifiers found in " + folder.string());
    built.notes = std::move(messages);
    // Each definition that did not compile, where its fault is.
    for (const CModifierFailure& failure : library->Failures())
        built.warnings.push_back(Result::Fail(failure.message, failure.file, failure.line).Text());
    if (progress) progress(1, 1);
}

Result Document::ApplyModifierLibrary(DocModifierLibrary& built) {
    m_modifiersLoading = false;
    // A cancelled build leaves the library as it was (empty at start-up).
    if (built.library) m_modifiers.TakeLibrary(*built.library);
    built.library.reset();
    ResetTools(m_tool, m_modifiers);
    m_toolSlow = m_previewWanted = false;
    ++m_toolRunGeneration;
    Notify(kChangeModifiers | kChangeTool);
    return built.built;
}

Result Document::OpenGameFiles(bool force) {
    Result result;
    if (!force && m_filesOpened && m_filesWork == m_settings.GameBasePath &&
        m_filesBase == m_settings.BaseGameFolder)
        return result;
    ResultOf<std::shared_ptr<Vfs>> files =
        detail::OpenGame(m_settings.GameBasePath, m_settings.BaseGameFolder);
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
        ResultOf<std::shared_ptr<Vfs>> files = detail::OpenGame(work, base);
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
        s.playerPos = m_playerPos;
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
        state.playerPos = m_playerPos;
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
        m_playerPos = step.playerPos;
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
    m_playerPos.z += originZ - m_grid.GetOrigin().z;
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
    m_playerPos.z += originZ - m_grid.GetOrigin().z;
    FollowRestoredBase(parts, originZ);
    ApplyRestored(parts, first, last);
}

// --- Settings ------------------------------------------------------------------------------------

void Document::AdoptSettings(const CSettings& changed) {
    m_settings = changed;
}

void Document::SetVertexDragStep(float step) {
    m_settings.VertexDragStep = step;
}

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

} // namespace moraine
