// The editor's document: everything one editing session holds (terrain, palette, textures, models,
// imported world, modifier library, tool state, settings in use) and every edit as one call that checks,
// acts, pushes its own undo step, sets the dirty flag and tells the listeners what changed. The windows
// only ask and call; moraine-cli can drive the same object without a window.
#pragma once

#include "alphamap/AlphaRules.h"
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "common/Result.h"
#include "common/Settings.h"
#include "common/Vector.h"
#include "common/Vfs.h"
#include "document/History.h"
#include "mapio/Brush.h"
#include "mapio/ExportOptions.h"
#include "mapio/GameShaders.h"
#include "mapio/MapBudget.h"
#include "mapio/TerrainExport.h"
#include "mapio/TerrainImport.h"
#include "models/ModelMan.h"
#include "models/PointEntities.h"
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "project/ProjectFile.h"
#include "terrain/Erosion.h"
#include "terrain/GridCommands.h"
#include "terrain/Stamp.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace moraine {

class Image;
struct GreyImage16;
struct HeightMapping;
struct ScatterRules;

// What changed, so that each view refreshes only what it must.
enum DocChange : unsigned {
    kChangeHeights = 1u << 0,    // committed heights (rows in the notice's range)
    kChangeGeometry = 1u << 1,   // grid size, columns, rows, diagonals, origin: rebuild everything
    kChangeColours = 1u << 2,    // vertex or triangle colours, exclusions, alphamap indices
    kChangePreview = 1u << 3,    // the preview heights (buffer 1)
    kChangeTexCoords = 1u << 4,  // face texture rectangles or the grid's texture
    kChangePalette = 1u << 5,    // palette entries, selection, show mode
    kChangeTextures = 1u << 6,   // the texture list (loaded, removed, selected)
    kChangeModels = 1u << 7,     // placed models, the selected or chosen model, the library
    kChangeWorld = 1u << 8,      // the imported map's brushes
    kChangeTool = 1u << 9,       // tool kind, mode, position, size, Base sliders
    kChangeState = 1u << 10,     // title, dirty flag, undo/redo availability, display switches
    kChangeCameraNew = 1u << 11, // put the camera to its New preset
    kChangeCameraFit = 1u << 12, // put the camera above the south-west corner (Open, import)
    kChangeSettings = 1u << 13,  // preferences changed (colours, player size, work folder)
    kChangeModifiers = 1u << 14, // the modifier library was (re)loaded
    kChangeEntities = 1u << 15,  // point entities, the selected entity, the player start
    kChangeAll = (1u << 16) - 1,
    // A new or opened project (not in kChangeAll): the editor's switches start over.
    kChangeProject = 1u << 16,
};

struct DocNotice {
    unsigned changes = 0;
    // Vertex rows touched, inclusive; firstRow -1 means all rows.
    int firstRow = -1, lastRow = -1;
    // Within those rows, the vertex columns touched, inclusive; firstCol -1 means all columns.
    int firstCol = -1, lastCol = -1;
};

using DocListener = std::function<void(const DocNotice&)>;
// (done, total); returns false to ask for a stop where the operation allows one.
using DocProgress = std::function<bool(int64_t done, int64_t total)>;

// A map export as the options dialog leaves it.
struct DocExportRequest {
    CExportOptions options;
    std::string metashaderText; // as generated (and possibly edited in the preview)
    std::filesystem::path mapPath;
};

// What a map export wrote.
struct DocExported {
    std::vector<std::filesystem::path> written;
    int brushCount = 0;
};

// The files written, or the failure (each of the exporter's failures on a line of its own) or the cancel
// (every file as it was); the exporter's notes and the pre-check's warnings either way.
using DocExportResult = ResultOf<DocExported>;

// A map export taken from the document on the interface thread: copies of the committed terrain, the
// palette, the models stood on that terrain and the entities. Running it writes files and reads nothing
// of the document, so the document neither waits for it nor changes because of it.
struct DocExport {
    DocExportRequest request;
    std::unique_ptr<CTerrainGrid> grid;
    std::unique_ptr<CAlphamapMan> palette;
    CMapExportInput input;
    Result checked; // the pre-check; a failed one is returned by Run without writing
    // What lets the export go on but keeps the map from compiling or playing as expected (ExportNotes):
    // the warnings of the result.
    std::vector<std::string> warnings;

    // Any thread. A cancel (progress false) leaves every file as it was.
    DocExportResult Run(const DocProgress& progress = {}) const;
};

// A project read off the interface thread into new state (grid, palette with its textures, models by
// name, entities, the game files reopened); the document is not touched until ApplyOpen swaps it in.
struct DocOpen {
    std::filesystem::path path;
    std::string work, base; // the settings the game files are reopened with
    std::shared_ptr<Vfs> gameFiles;
    std::unique_ptr<CTerrainGrid> grid;
    std::unique_ptr<CAlphamapMan> palette;
    std::unique_ptr<CTextureList> textures;
    std::vector<CModelRecord> models;
    CProjectEntities extras;
    Result built;

    // Any thread: reads and checks the file; built holds the outcome (cancelled for a cancel).
    void Build(const DocProgress& progress = {});
};

// The model library of the work folder built off the interface thread, swapped in by ApplyModelLibrary.
struct DocModelLibrary {
    std::string work, base;
    std::shared_ptr<Vfs> gameFiles; // reopened when the settings changed since the last opening
    std::unique_ptr<CModelMan> library;
    Result built;

    void Build(const DocProgress& progress = {});
};

// The modifier library compiled off the interface thread, swapped in by ApplyModifierLibrary.
struct DocModifierLibrary {
    std::filesystem::path folder;            // the definitions (dataFolder/modifiers)
    std::vector<std::filesystem::path> logs; // where the compiler log may go, the first that opens
    std::unique_ptr<CModifierMan> library;
    Result built;

    // Any thread. Messages meant for a message box become notes, each definition that did not compile a
    // warning with its file and line; an empty library is a failure naming the folder.
    void Build(const DocProgress& progress = {});
};

// A map import built off the interface thread: the new grid, palette, textures and world, made from
// copies of what the document held when it began. The document is not touched until ApplyMapImport.
struct DocMapImport {
    std::filesystem::path path;
    CMapImportOptions options;
    std::shared_ptr<const Vfs> gameFiles; // kept alive for the worker whatever the document opens
    std::unique_ptr<CTerrainGrid> grid;
    std::unique_ptr<CAlphamapMan> palette;
    std::unique_ptr<CTextureList> textures;
    std::unique_ptr<CBrushList> world;
    CMapImportResult result;
    Result built;
    // The game files as the work folder holds them now (an export of this session may have just written
    // them): reopened by Build, adopted by ApplyMapImport.
    std::string work, base;
    std::shared_ptr<Vfs> reopenedFiles;

    // Any thread: reads the map into the copies. built holds the outcome; result.cancelled a cancel.
    void Build(const DocProgress& progress = {});
};

// A scripted tool run on copies, for a preview or an Apply too slow for the interface thread:
// Document::BeginToolRun (interface thread) copies the rows the tool reaches and the tool, Build (any
// thread) runs the script on the copies, and ApplyToolPreview or ApplyToolRun (interface thread) swap the
// result in when nothing it was made from has changed since. Build never touches the document.
struct DocToolRun {
    bool preview = false;
    ToolState tool;
    CModifierMan modifiers; // the one definition, placed as the tool was
    CTerrainGrid rows;      // the committed heights of rows first..last
    int first = 0, last = -1;
    int vertsX = 0, vertsY = 0;
    uint64_t generation = 0;
    bool finished = false; // Build ran to the end (not cancelled)
    // The erosion tool's run: the whole committed terrain eroded within the disc (the droplets and the
    // relief are the whole terrain's, so the rows alone would erode differently), rows taking the result.
    bool eroding = false;
    ErosionSettings erosion;
    HeightField field;

    // Any thread: progress is told the rows done out of the total before each row; false cancels.
    void Build(const DocProgress& progress = {});
};

class Document {
public:
    // dataFolder holds modifiers/ and templates/. The settings are the ones in use (the editor's one
    // instance); the document reads them and writes only what its commands own.
    Document(CSettings& settings, std::filesystem::path dataFolder);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // --- State ---------------------------------------------------------------------------------
    // Readers only: every change goes through an edit call below.
    const CTerrainGrid& grid() const { return m_grid; }
    const CAlphamapMan& palette() const { return m_palette; }
    const CTextureList& textures() const { return m_textures; }
    const CModelMan& models() const { return m_models; }
    const CBrushList& world() const { return m_world; }
    const CModifierMan& modifiers() const { return m_modifiers; }
    const ToolState& tool() const { return m_tool; }
    const CSettings& settings() const { return m_settings; }
    // Preferences edited on a copy (the Preferences dialog) become the settings in use; SettingsChanged
    // then brings the document up to them. Not an edit: no undo step, no dirty mark.
    void AdoptSettings(const CSettings& changed);
    // The vertex drag step of the Modifier tab, a preference kept with the settings (not an edit).
    void SetVertexDragStep(float step);
    const std::filesystem::path& dataFolder() const { return m_dataFolder; }
    std::filesystem::path templatesFolder() const { return m_dataFolder / "templates"; }
    std::filesystem::path workFolder() const { return m_settings.GameBasePath; }
    // The game's files as the engine sees them: the work folder and its base game, loose and in .pk3
    // archives. Opened with the document and reopened when the work folder or the base setting changes.
    const Vfs& gameFiles() const { return *m_gameFiles; }
    // The same, shared: work on other threads keeps the files it reads from alive after a reopening.
    std::shared_ptr<const Vfs> sharedGameFiles() const { return m_gameFiles; }

    const std::filesystem::path& projectPath() const { return m_projectPath; }
    // The project's file name without folders and extension; empty when untitled.
    std::string title() const;
    bool isDirty() const { return m_dirty; }
    void SetDirty(bool dirty);

    // The player start, saved with the project (SetPlayerPos).
    const CVector3& playerPos() const { return m_playerPos; }
    // The freehand brush of the Modifier tab (SetBrush); the flatten height follows the terrain.
    const BrushSettings& brush() const { return m_brush; }
    // A line for the status bar left by the last edit (the base lowered, rules applied); the window shows
    // it when told kChangeState and takes it.
    const std::string& statusNote() const { return m_statusNote; }
    std::string TakeStatusNote() { return std::exchange(m_statusNote, {}); }

    const CTexture* selectedTexture() const { return m_selectedTexture; }
    const CPlacedModel* selectedModel() const { return m_selectedModel; }
    const CMd3Model* chosenModel() const { return m_chosenModel; }

    // --- Listeners ------------------------------------------------------------------------------
    int Subscribe(DocListener listener);
    void Unsubscribe(int id);
    void Notify(unsigned changes, int firstRow = -1, int lastRow = -1);

    // --- Start-up -------------------------------------------------------------------------------
    // Compiles the modifier library from dataFolder/modifiers (the log beside it). Messages meant for
    // a message box come back as notes; an empty library is a failure with the folder named.
    Result LoadModifierLibrary();
    // The same in three steps, so that the editor is up while it compiles: Begin (interface thread) marks
    // the library as loading (no tool can be chosen until Apply), DocModifierLibrary::Build (any thread)
    // compiles, Apply (interface thread) swaps the library in.
    std::unique_ptr<DocModifierLibrary> BeginModifierLibrary();
    Result ApplyModifierLibrary(DocModifierLibrary& built);
    bool modifiersLoading() const { return m_modifiersLoading; }
    // Loads the model library of the work folder (placed models are dropped: they referred to it).
    Result LoadModelLibrary(const DocProgress& progress = {});
    // The same in three steps, so the scan can run on another thread: Begin (interface thread) takes the
    // settings, DocModelLibrary::Build (any thread) scans, Apply (interface thread) swaps the library in;
    // keepPlaced keeps the placed models whose files the new library holds (by name).
    std::unique_ptr<DocModelLibrary> BeginModelLibrary() const;
    Result ApplyModelLibrary(DocModelLibrary& built, bool keepPlaced = false);
    // (Re)opens the game files when the work folder or the base game setting differs from the last
    // opening (or force); archives that cannot be read come back as notes.
    Result OpenGameFiles(bool force = false);
    // The undo depth from the settings (1..100); empties the history.
    void ApplyUndoDepth();

    // --- File commands --------------------------------------------------------------------------
    // New: a 12 x 12 terrain, empty palette, no models, no world, no undo, no path.
    void New();
    // Reads a project. The file is validated first: on failure nothing changes (grid, palette, models,
    // world, undo, path) and the result holds the message. Clears undo on success.
    Result Open(const std::filesystem::path& path, const DocProgress& progress = {});
    // Open in three steps: Begin (interface thread), DocOpen::Build (any thread), ApplyOpen (interface
    // thread). A failed or cancelled build changes nothing.
    std::unique_ptr<DocOpen> BeginOpen(const std::filesystem::path& path) const;
    Result ApplyOpen(DocOpen& built);
    // Writes the project to path (the current path when empty); the path becomes the project's.
    Result Save(const std::filesystem::path& path = {});

    // --- Recovery copies (after a crash the editor offers the unsaved work back) ------------------
    // The copy and its note (the project's own path) live beside the settings file, never over a project.
    std::filesystem::path recoveryPath() const;
    // Changes since the document was opened or saved, counted by notice: a copy is due when it moved.
    uint64_t changeCount() const { return m_changeCount; }
    // Takes what Save would write, now, and returns the work that writes it as a recovery copy (all of
    // it or nothing), to be run on any thread; it refuses to write over the project itself.
    std::function<Result()> RecoveryWriter() const;
    // The copy a session that ended without closing left, with the project it was a copy of (empty for an
    // untitled one); false when there is none.
    bool FindRecovery(std::filesystem::path& copy, std::filesystem::path& original) const;
    // Opens the copy as the project at original (or untitled), changed and unsaved; the copy stays until
    // the project is saved or the editor closes.
    Result OpenRecovery(const std::filesystem::path& copy, const std::filesystem::path& original);
    // Removes the copy and its note (after a save, and when the editor closes normally).
    void RemoveRecovery() const;

    Result ExportHeightmap(const std::filesystem::path& path) const;
    Result LoadHeightmapPreview(const std::filesystem::path& path, Image& image, std::string& info) const;
    Result ImportHeightmap(const Image* image, float terrainHeight);
    Result ExportAlphamap(const std::filesystem::path& path) const;
    Result ImportAlphamap(const std::filesystem::path& path);

    // The export pre-check: an empty result when the terrain can be exported.
    Result CheckExportable() const;
    // The options dialog's starting values.
    // withSky: look through the game's shader scripts for the default sky (a caller that sets its own sky
    // spares that search).
    CExportOptions DefaultExportOptions(bool withSky = true) const;
    // The export's pre-check notes for these options (see ExportNotes): shown, then the export goes on.
    std::vector<std::string> ExportNotes(const CExportOptions& options) const;
    // The sky shaders the game data defines, for the export's "Sky :" choice.
    std::vector<GameSkyShader> SkyShaders() const;
    // What an export with these options writes and what q3map2 makes of it.
    CMapBudget MapBudget(const CExportOptions& options) const;
    std::vector<std::string> TemplateNames() const;
    Result GenerateMetashader(const CExportOptions& options, std::string& text) const;
    // Writes metashader, alphamap and map as the request says; a cancel (progress false) leaves every
    // file as it was.
    // The document does not change (see DocExport).
    DocExportResult ExportMap(const DocExportRequest& request, const DocProgress& progress = {}) const;
    // The export's snapshot, to run on another thread (interface thread).
    std::unique_ptr<DocExport> BeginExport(const DocExportRequest& request) const;

    // Touches nothing of the document: safe on any thread. A cancel (progress false) sets cancelled.
    Result ReadMapInfo(const std::filesystem::path& path, CMapInfo& info, const DocProgress& progress = {},
                       bool* cancelled = nullptr) const;
    // Imports a terrain (and optionally the world) from a map; one undo step. Clears the model selection.
    // BeginMapImport + DocMapImport::Build + ApplyMapImport on one thread.
    Result ImportMap(const std::filesystem::path& path, const CMapImportOptions& options,
                     CMapImportResult& result);
    // The import in three steps, so the reading can run on another thread: Begin copies what the import
    // starts from (interface thread), Build reads the map into the copies (any thread), Apply swaps them
    // in as one undo step (interface thread). A failed or cancelled build is not applied.
    std::unique_ptr<DocMapImport> BeginMapImport(const std::filesystem::path& path,
                                                 const CMapImportOptions& options);
    Result ApplyMapImport(DocMapImport& prepared);
    void ClearWorld();

    // --- Undo -----------------------------------------------------------------------------------
    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    void Undo();
    void Redo();
    const History& history() const { return m_history; }
    // A stroke (a drag that edits) is one undo step: Begin at the press, End at the release. The step
    // is pushed by the first edit of the stroke, so a stroke that changes nothing leaves no step.
    void BeginStroke();
    void EndStroke();
    bool InStroke() const { return m_inStroke; }

    // --- Terrain commands -----------------------------------------------------------------------
    // The four Apply buttons of the Grid tab, with their refusals. A failed allocation is refused too.
    Result ApplyDivisions(int cellsX, int cellsY, bool lock, int alignX, int alignY);
    Result ApplyWidths(float widthX, float widthY, bool lock, int alignX, int alignY);
    Result ApplyCellWidths(float cellWidthX, float cellWidthY, bool lock, int alignX, int alignY);
    Result ApplyMaxHeight(float maxHeight);
    // The origin (no undo step, as the Grid tab has it); returns the camera move that keeps the world
    // where it is on the screen.
    CVector3 SetOrigin(const CVector3& origin);
    Result EntireFlipMirror(int choice, bool doubleGrid);
    void ClearExcludedTriangles();
    void TextureZoomIn();
    void TextureZoomOut();
    void TextureZoomOneToOne();
    void ToggleShowFlat();
    void ToggleShowSteep();
    void ToggleShowExcluded();

    // View edits (each part of the current stroke, or one step of its own outside a stroke).
    bool SwapDiagonal(int cell);
    bool ToggleExcluded(int triangle);
    // Sets the committed height of a vertex (values below 0.4 become 0).
    void SetVertexHeight(int vertex, float height);
    void PaintAlpha(int col, int row, int radius, int index);
    // The player start (saved with the project): one undo step of its own, nothing when unchanged.
    void SetPlayerPos(const CVector3& pos);

    // --- Tools ----------------------------------------------------------------------------------
    Result SelectTool(int kind);
    void ClearTool();
    void SetToolMode(int mode);
    void SetToolPosition(float x, float y);
    void MoveTool(float dx, float dy);
    void AddToolHeight(float dz);
    void SetToolHeight(float h);
    void AddToolRadius(float dr);
    void SetToolRadius(float r);
    // Scripted modifiers: degrees counter-clockwise (see CModifierMan::angle).
    void SetToolAngle(float degrees);
    void SetBaseSliders(int noise, int smooth, int scale);
    // Base within the tool's disc (its radius is the tool radius) or over the whole terrain.
    void SetBaseInDisc(bool on);
    void ToggleShowTool();
    // Space / Apply: the active tool applied to the committed heights, one undo step; nothing (and no
    // step) without an active tool.
    bool ApplyTool();
    // The brush from the last point of the stroke to (x, y), or a first dab when first (which also takes
    // the flatten height from the terrain under it). Part of the current stroke's undo step.
    void BrushTo(float x, float y, bool first);
    // The brush's kind, radius and strength (radius kept in 8..8192, strength in 0..1000).
    void SetBrush(const BrushSettings& settings);

    // The paint pipeline of the view: recomputes texture coordinates, preview and colours when their
    // flags are set; returns the DocChange bits that were recomputed, with the rows touched.
    DocNotice PrepareForPaint();

    // --- Palette --------------------------------------------------------------------------------
    Result AddPaletteColour(uint32_t colour);
    Result ChangePaletteColour(int index, uint32_t colour);
    // Removes an entry and renumbers the vertices above it.
    Result DeletePaletteEntry(int index);
    // Swaps two entries and the vertices' indices.
    void SwapPaletteEntries(int a, int b);
    // The selection; an index outside 0..count-1 selects nothing.
    void SelectPaletteEntry(int index);
    void SetPaletteShowMode(int mode);
    void SetPaletteShowColours(bool on);
    // The selected texture to the selected palette entry.
    Result AssignTextureToSelected();
    Result Posterize(int levels, bool keepTextures = false);
    // Paints by rules (see ApplyPaintRules) over the whole terrain (one undo step, none when no vertex
    // changes; the note tells the count), or within radius vertices around (col, row) when within (part
    // of the current stroke, as PaintAlpha).
    Result AutoPaint(const std::vector<PaintRule>& rules, bool within = false, int col = 0, int row = 0,
                     int radius = 0);

    // --- Textures -------------------------------------------------------------------------------
    // Loads every texture of a folder (textures/<name> in the work folder, or a full path). A relative
    // folder, or one under textures/ of the work folder or its base game, is the game's folder: listed
    // from every source of the game files, archives included. Other folders are read from disk.
    Result AddTextureFolder(const std::filesystem::path& folder, const DocProgress& progress = {});
    // The files Add folder would load from a folder, in load order, so the texture window can decode
    // them in the background (CTexture::Load with sharedGameFiles() and workFolder()): game files as
    // <work>/textures/<folder>/<file>, others as disk paths. Rereads the game files first (unless
    // reread is false), so files added since are seen. Fails when no source has the folder.
    Result TextureFolderFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                              bool reread = true);
    // The folders below textures/ the game files hold (reread first), for the folder chooser.
    std::vector<std::string> GameTextureFolders();
    // Textures decoded elsewhere join the list in the given order (each at the head, as a load would);
    // one already listed under the same path is kept instead.
    void AdoptTextures(std::vector<std::unique_ptr<CTexture>> textures);
    // Drops textures no palette entry, selection or undo step uses.
    void ClearTextures();
    void SetSelectedTexture(CTexture* texture);

    // --- Models ---------------------------------------------------------------------------------
    void ChooseModel(const CMd3Model* model);
    CPlacedModel* InsertModel(const CVector3& position);
    void SelectModel(CPlacedModel* model);
    // Moves the selected model; one that keeps its own height moves across only.
    void MoveSelectedModel(const CVector3& position);
    // The selected model's angle, scale and height rule, one undo step; a model that stops keeping its
    // height stands on the terrain again. Refused without a selection or with a scale not above 0.
    Result SetSelectedModelKeys(const CModelKeys& keys);
    void DeleteSelectedModel();
    void SettleModels();

    // --- Terrain tools (DocumentTerrainTools.cpp) ----------------------------------------------------
    // Each is one edit with one undo step of its own, nothing pushed when refused.
    // Heights eroded off the document (CopyHeightField of grid(), then Erode on any thread) replace the
    // committed ones; refused when the grid's size changed meanwhile.
    Result ApplyErodedHeights(const HeightField& field);
    // A stamp at the settings' place, size, angle, height and mode.
    Result ApplyStamp(const GreyImage16& image, const StampSettings& settings);
    // The stamp as the active tool (ToolStamp), at the settings' place: its radius, height and angle are
    // the tool's (the tool keys and fields change them), its mode the tool mode. Previewed as the
    // modifiers are; ApplyTool stamps it as one step (the placed models settle in it); ClearTool drops it.
    Result SelectStampTool(GreyImage16 image, const StampSettings& settings);
    // Erosion within a disc as the active tool (ToolErode), at the settings' place and radius: its
    // previews and its Apply run on copies (BeginToolRun), as a slow modifier's do.
    Result SelectErosionTool(const ErosionSettings& settings);
    // New kind, iterations, strength, seed or talus angle for the active erosion tool: the preview follows.
    Result SetErosionSettings(const ErosionSettings& settings);
    // The stamp and erosion tools' settings at the tool's place (a stamp's mode is the tool mode).
    StampSettings stampSettings() const;
    ErosionSettings erosionSettings() const;
    // The stamp tool's image; null when none was chosen.
    const GreyImage16* stampImage() const { return m_stampImage.get(); }
    // Places the model at every point the rules give (the placed models count for the spacing); the
    // note tells how many.
    Result ScatterModels(const CMd3Model& model, const ScatterRules& rules);
    // The same with point entities of a class (its height and keys, the rule's angle; scale has no
    // meaning for them), up to the project's entity bound.
    Result ScatterEntities(const std::string& classname, const ScatterRules& rules);
    // The 16-bit heightmap import: a new grid from the samples, as ImportHeightmap.
    Result ImportHeightmap16(const GreyImage16& image, const HeightMapping& mapping);

    // --- Point entities -------------------------------------------------------------------------
    // The class table of dataFolder/entities/classes.txt, read with the document (LoadEntityClasses
    // reads it again); empty, with the reason in the result, when it cannot be read.
    Result LoadEntityClasses();
    const CEntityClassTable& entityClasses() const { return m_entityClasses; }
    const std::vector<CPointEntity>& entities() const { return m_entities; }
    // The selected entity's index, -1 for none.
    int selectedEntity() const { return m_selectedEntity; }
    void SelectEntity(int index);
    // A new entity of a class of the table at x, y (terrain coordinates) with the class's height and
    // keys; it becomes the selected one. Refused for a class the table does not hold.
    Result AddEntity(const std::string& classname, float x, float y, float angle = 0);
    // A whole entity (a map import, moraine-cli): refused unless CheckPointEntity passes.
    Result AddEntity(const CPointEntity& entity);
    // x, y and the height above the ground. Inside a stroke (a drag) the moves make one step.
    Result MoveEntity(int index, const CVector3& position);
    Result SetEntityAngle(int index, float angle);
    // Sets (adds or replaces) or removes one key; the class name, origin and angle are not keys here.
    Result SetEntityKey(int index, const std::string& key, const std::string& value);
    Result RemoveEntityKey(int index, const std::string& key);
    Result DeleteEntity(int index);
    // The entity whose box the ray hits, nearest first; -1 for none.
    int PickEntity(const CVector3& origin, const CVector3& direction) const;
    // The map position of an entity's origin: its x, y and the ground under it plus its height.
    CVector3 EntityMapPosition(const CPointEntity& entity) const;

    // --- Settings -------------------------------------------------------------------------------
    // After Preferences: colours are recomputed, a changed work folder reloads the model library (the
    // one built elsewhere when given, keeping the placed models by name).
    Result SettingsChanged(const std::string& oldWorkFolder, DocModelLibrary* built = nullptr);

    // The time a tool's preview may take on each repaint; a slower one is cut short (previewCutShort).
    static constexpr std::chrono::milliseconds kPreviewBudget{150};
    // Whether the last preview was cut short by kPreviewBudget; the name of its modifier.
    bool previewCutShort() const { return m_previewCutShort; }
    // The active tool is a scripted one whose preview did not fit in kPreviewBudget: its previews are
    // made by a DocToolRun (PrepareForPaint keeps the last finished one meanwhile and sets
    // previewWanted) and its Apply belongs in the background. Cleared when another tool is chosen.
    bool toolSlow() const { return m_toolSlow; }
    bool previewWanted() const { return m_previewWanted; }
    // Copies what the active scripted tool needs for a run (null without one); a preview run clears
    // previewWanted.
    std::unique_ptr<DocToolRun> BeginToolRun(bool preview);
    // A finished preview run into the preview heights, unless the tool or the heights changed since it
    // began (then nothing, and previewWanted again when it still applies); the rows it replaced.
    DocNotice ApplyToolPreview(DocToolRun& run);
    // A finished Apply run as the Apply command's one undo step; refused when the document changed
    // since it began, nothing for a cancelled run.
    Result ApplyToolRun(DocToolRun& run);
    // Whether a paint would find work for PrepareForPaint.
    bool paintPending() const;

private:
    // Tests and benchmarks build their fixtures straight into the state (document/DocumentFixture.h).
    friend struct DocumentFixture;
    void ResetFields();
    // Game files opened elsewhere for these settings become the document's.
    void AdoptGameFiles(std::shared_ptr<Vfs> files, const std::string& work, const std::string& base);
    // Textures read into a list of their own join the document's (one listed already is used instead);
    // the palette's entries and *extra are pointed at the listed ones.
    void AdoptReadTextures(CTextureList& read, CAlphamapMan& palette, CTexture** extra,
                           std::vector<std::string>& notes);
    // The step an edit fills: the parts it is about to change, as they are now. Edits within an edit
    // (and every edit of a stroke) join the same step.
    class Transaction {
    public:
        // Keeps parts (the grid's row parts over vertex rows first..last, first -1 for every row).
        Transaction(Document& document, unsigned parts, int first = -1, int last = -1);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // More the edit turned out to change, kept before it changes.
        void Keep(unsigned parts, int first = -1, int last = -1);
        // The edit changed the document: its step is pushed (a transaction that ends without this was
        // refused and leaves no step).
        void Commit();

    private:
        Document& m_document;
    };
    void KeepInOpenStep(unsigned parts, int first, int last);
    void CloseStep();
    DocState Capture(const DocState& like) const;
    DocState Capture(unsigned parts) const;
    void Restore(DocState step);
    // Committed heights of rows first..last (-1: all) changed: the preview copies them again and their
    // colours are recomputed at the next paint.
    void HeightsChanged(int first, int last);
    // Colours of rows first..last (-1: all) are due at the next paint.
    void ColoursChanged(int first, int last);
    Result CheckEntityIndex(int index) const;
    // The entities as the export writes them: standing on the committed terrain.
    std::vector<CMapPointEntity> ExportEntities() const;
    // A core grid command as one edit; shape says whether it may change the grid's shape (the step then
    // keeps the whole grid) or only its heights (every row).
    Result RunGridCommand(const std::function<GridCommandResult(CUndoStack&)>& command, bool shape = true);
    void AfterGridReplaced();
    // A heightmap read into the grid (a new shape and new heights), as one edit.
    Result ReplaceGridFromHeightmap(const std::function<bool(CUndoStack&, std::string&)>& import);
    void ApplyRestored(unsigned parts, int firstRow, int lastRow);
    DocNotice ToolRows() const;
    // After an edit of the committed heights of rows first..last: heights below 0 lift the terrain and
    // lower its base (the step of the edit then also holds the origin, the models and every row), with a
    // status note. Called within the edit's transaction.
    void LiftBase(int first = -1, int last = -1);
    // After a lift: the tools' heights that are map levels rise by as much.
    void FollowLift(float lift);
    // After an undo or redo of a step that moved the base (the origin's z was originZ): the tools' map
    // levels go back down, or up again, with the terrain.
    void FollowRestoredBase(unsigned parts, float originZ);
    // After a scatter: notes where the map now passes q3map2's draw surface or the game's entity budget.
    void AddBudgetNotes(Result& r) const;
    // A tool setting changed: the preview follows the tool again.
    void ToolChanged();
    // The active tool once on the grid's selected height buffer (the modifiers', the stamp, the erosion).
    void ApplyActiveTool(CTerrainGrid& grid);

    CSettings& m_settings;
    std::filesystem::path m_dataFolder;
    CVector3 m_playerPos{0, 0, 0};
    BrushSettings m_brush;
    std::string m_statusNote;
    // The texture coordinates and the colours are due at the next paint.
    bool coloursDirty = true;
    bool textureDirty = true;
    CTerrainGrid m_grid;
    CAlphamapMan m_palette;
    CTextureList m_textures;
    CModelMan m_models;
    CEntityClassTable m_entityClasses;
    std::string m_entityClassError;
    std::vector<CPointEntity> m_entities;
    int m_selectedEntity = -1;
    CBrushList m_world;
    CModifierMan m_modifiers;
    ToolState m_tool;
    History m_history;
    std::shared_ptr<Vfs> m_gameFiles = std::make_shared<Vfs>();
    // The settings the game files were opened for; the work folder is empty before the first opening.
    std::string m_filesWork, m_filesBase;
    bool m_filesOpened = false;

    std::filesystem::path m_projectPath;
    bool m_dirty = false;
    bool m_inStroke = false;
    // The running stroke's step in the history, valid while the history's generation is m_strokeGeneration.
    DocState* m_strokeStep = nullptr;
    uint64_t m_strokeGeneration = 0;
    // The step being filled by the open transaction (m_pending, or the stroke's step).
    DocState m_pending;
    DocState* m_open = nullptr;
    int m_openDepth = 0;
    bool m_openCommitted = false;
    // Rows (vertex rows, inclusive) whose committed heights changed since the last paint, and rows whose
    // colours are due; first -1 with last -1 is none, first -1 with last -2 is every row.
    struct RowSpan {
        int first = -1, last = -1;
        bool None() const { return first < 0 && last == -1; }
        bool All() const { return last == -2; }
        void SetAll() { first = -1, last = -2; }
        void Add(int f, int l) {
            if (All()) return;
            if (f < 0) return SetAll();
            if (None())
                first = f, last = l;
            else
                first = std::min(first, f), last = std::max(last, l);
        }
        void Add(const RowSpan& o) {
            if (o.All())
                SetAll();
            else if (!o.None())
                Add(o.first, o.last);
        }
    };
    RowSpan m_heightRows, m_colourRows;
    // The tool moved or changed since the last paint (the preview's rows are then known).
    bool m_toolMoved = false;
    // The lowest and highest committed height of each row, kept with the preview (rows it recopies).
    std::vector<float> m_rowLow, m_rowHigh;
    // The grid's shape at the last paint.
    int m_paintedVertsX = -1, m_paintedVertsY = -1;
    CTexture* m_selectedTexture = nullptr;
    CPlacedModel* m_selectedModel = nullptr;
    const CMd3Model* m_chosenModel = nullptr;
    // Rows the preview differed from the committed heights at the last paint, to restore them: -1 for
    // every row (unknown), -2 for none.
    int m_previewFirstRow = -1, m_previewLastRow = -1;
    // Within those rows, the columns it differed in: -1 for every column.
    int m_previewFirstCol = -1, m_previewLastCol = -1;
    bool m_previewCutShort = false;
    bool m_toolSlow = false, m_previewWanted = false;
    // Counts changes of the tool and of the committed heights: a DocToolRun made before one is stale.
    uint64_t m_toolRunGeneration = 0;
    bool m_modifiersLoading = false; // between BeginModifierLibrary and ApplyModifierLibrary
    uint64_t m_changeCount = 0;
    float m_brushX = 0, m_brushY = 0;
    // The stamp and erosion tools (their place is the tool's).
    std::shared_ptr<const GreyImage16> m_stampImage;
    StampSettings m_stamp;
    ErosionSettings m_erosion;

    struct ListenerEntry {
        int id;
        DocListener listener;
    };
    std::vector<ListenerEntry> m_listeners;
    int m_nextListener = 1;
};

} // namespace moraine
