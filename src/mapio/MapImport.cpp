#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "common/FileIO.h"
#include "common/Image.h"
#include "common/TextBuffer.h"
#include "common/TextScanner.h"
#include "common/Vfs.h"
#include "mapio/ExportOptions.h"
#include "mapio/GameScripts.h"
#include "mapio/MapReader.h"
#include "mapio/ShaderScriptReader.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"
#include "terrain/Undo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>

namespace moraine {

namespace {

// A path inside the work folder as maps and scripts write it ("textures/a/b.jpg"), found on disk
// whatever the case of its components.
// A path a map names, inside the work folder; empty when it climbs out of it ("../../dev/zero"): a map
// from a stranger must not make us read whatever it points at.
std::filesystem::path InWorkFolder(const std::filesystem::path& workFolder, std::string relative) {
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path inside = std::filesystem::path(relative).relative_path().lexically_normal();
    if (inside.empty() || *inside.begin() == "..") return {};
    std::filesystem::path joined = workFolder / inside;
    std::filesystem::path found = FindFileNoCase(joined);
    return found.empty() ? joined : found;
}

// The palette index a shader name gives for prefix: "prefix_3" gives 3; "prefix_0to1", other prefixes
// and names without '_' give -1.
int PaletteIndexOf(const std::string& name, const std::string& prefix) {
    size_t underscore = name.rfind('_');
    if (underscore == std::string::npos) return -1;
    if (name.find('t', underscore) != std::string::npos) return -1;
    if (name.compare(0, underscore, prefix) != 0 || underscore != prefix.size()) return -1;
    // Decimal digits as atoi reads them; anything beyond the palette is as good as none.
    long index = 0;
    for (size_t i = underscore + 1; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]));
         ++i) {
        index = index * 10 + (name[i] - '0');
        if (index > CAlphamapMan::kMaxEntries) return -1;
    }
    return static_cast<int>(index);
}

// The "layers" value as a count; 0 (refused by the reader) when it is not a number in 1..256.
int LayerCount(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (c == ' ' && value == 0) continue;
        if (!std::isdigit(static_cast<unsigned char>(c)) || value > CAlphamapMan::kMaxEntries) return 0;
        value = value * 10 + (c - '0');
    }
    return value <= CAlphamapMan::kMaxEntries ? value : 0;
}

std::vector<std::string> SplitIgnoreList(const std::string& text) {
    std::vector<std::string> names;
    std::string working = text;
    if (working.empty() || working.back() != ';') working += ';';
    size_t start = 0, at;
    while ((at = working.find(';', start)) != std::string::npos) {
        names.push_back(working.substr(start, at - start));
        start = at + 1;
    }
    return names;
}

} // namespace

namespace {

// Gives palette indices the textures of the matching shaders of one script; the number that matched.
int MatchScript(CShaderScriptReader& reader, const std::string& prefix,
                const std::function<CTexture*(const std::string&)>& load, CAlphamapMan& palette) {
    int matched = 0;
    CTextBuffer name, map;
    while (reader.NextShader()) {
        if (!reader.GetShaderName(name)) continue;
        int index = PaletteIndexOf(name.Str(), prefix);
        if (index < 0) continue;
        ++matched;
        if (!reader.NextStage() || !reader.GetStageValue("map", map)) continue;
        std::string value = map.Str();
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (value.empty()) continue;
        CTexture* texture = load(value);
        if (texture && index < palette.GetCount()) palette.SetTexture(index, texture);
    }
    return matched;
}

} // namespace

int ReadTerrainTextures(const std::filesystem::path& workFolder, const std::string& prefix,
                        CAlphamapMan& palette, CTextureList& textures) {
    std::filesystem::path scripts = FindFileNoCase(workFolder / "scripts");
    std::error_code ec;
    if (scripts.empty() || !std::filesystem::is_directory(scripts, ec)) return 0;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(scripts, ec)) {
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc)) continue;
        if (LowerAscii(entry.path().extension().string()) == ".shader") files.push_back(entry.path());
    }
    // Listing order differs between file systems; name order keeps the result the same everywhere.
    std::sort(files.begin(), files.end());
    const auto load = [&](const std::string& value) -> CTexture* {
        const std::filesystem::path texturePath = InWorkFolder(workFolder, value);
        return texturePath.empty() ? nullptr : textures.FindOrLoad(texturePath.string());
    };
    for (const auto& file : files) {
        CShaderScriptReader reader;
        if (!reader.Open(file)) continue;
        if (int matched = MatchScript(reader, prefix, load, palette); matched > 0) return matched;
    }
    return 0;
}

int ReadTerrainTextures(const Vfs& files, const std::filesystem::path& workFolder, const std::string& prefix,
                        CAlphamapMan& palette, CTextureList& textures) {
    // The texture list reads paths inside the work folder through the same game files.
    const auto load = [&](const std::string& value) -> CTexture* {
        // Only names the game files hold: "..", or a path elsewhere, is simply not found.
        const VfsFile* file = files.Find(value);
        return file ? textures.FindOrLoad((workFolder / VfsKey(file->path)).string()) : nullptr;
    };
    for (const VfsFile* file : ShaderScriptFiles(files)) {
        std::string text, error;
        if (!ReadShaderScript(files, *file, text, error)) continue;
        CShaderScriptReader reader;
        if (!reader.OpenText(text, file->path)) continue;
        if (int matched = MatchScript(reader, prefix, load, palette); matched > 0) return matched;
    }
    return 0;
}

bool ReadGameImage(const Vfs& files, const std::string& gamePath, Image& image, std::string& error,
                   uint64_t maxBytes) {
    // The index holds only regular files inside the game folders: "..", links to elsewhere and devices
    // are simply not found.
    const VfsFile* file = files.Find(gamePath);
    if (!file) {
        error = "cannot find " + gamePath + " in the game folders";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!files.Read(*file, bytes, error, maxBytes)) return false;
    const size_t dot = file->path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : file->path.substr(dot + 1);
    if (!LoadImageFromMemory(bytes, ext, image, error)) {
        error = file->path + ": " + error;
        return false;
    }
    return true;
}

void PrepareWorldBrushes(CBrushList& brushes, const std::string& worldShadersIgnore) {
    const std::vector<std::string> ignore = SplitIgnoreList(worldShadersIgnore);
    CVector3 light{1, 2, 3};
    light.Normalise();
    const float low = 0.25098f, high = 0.76863f;
    const CVector3 base[3] = {{low, low, high}, {low, high, low}, {high, low, low}};
    int k = 0;
    CBrushRefList doomed;
    for (const auto& brush : brushes) {
        auto& faces = brush->GetFaces();
        if (faces.empty()) continue;
        bool ignored = std::all_of(faces.begin(), faces.end(), [&](const CBrushFace& face) {
            return std::find(ignore.begin(), ignore.end(), face.GetShaderName()) != ignore.end();
        });
        if (ignored) {
            doomed.push_back(brush.get());
            continue;
        }
        for (CBrushFace& face : faces)
            face.SetColour(base[k] * ((Dot(face.GetPlane().normal, light) + 1.0f) * 0.5f));
        k = (k + 1) % 3;
    }
    brushes.RemoveReferenced(doomed);
}

namespace {

// The world is only shown: more brushes than a map compiler takes would cost memory, not help.
constexpr int kMaxWorldBrushes = 65536;

// A misc_model with a model and a readable origin ("x y z"); others are passed over with a note.
void ReadModelEntity(const CMapReader& editor, CMapImportResult& result) {
    CTextBuffer model, origin;
    editor.GetValue("model", model);
    editor.GetValue("origin", origin);
    if (model.IsEmpty()) return;
    std::istringstream words(origin.Str());
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
        parts.push_back(word);
    CVector3 at{0, 0, 0};
    if (parts.size() == 3) {
        at = {static_cast<float>(ConvertNumber(parts[0])), static_cast<float>(ConvertNumber(parts[1])),
              static_cast<float>(ConvertNumber(parts[2]))};
    }
    if (parts.size() != 3 || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) {
        result.notes.push_back("The model " + model.Str() + " has no usable origin and was left out");
        return;
    }
    CModelKeys keys;
    // A key that is not a usable number keeps its default, as q3map2 reads it (scale 0 means 1 there).
    CTextBuffer value;
    if (editor.GetValue("angle", value)) {
        const double angle = ConvertNumber(value.Str());
        if (std::fabs(angle) < 1e6) keys.angle = static_cast<float>(angle);
    }
    if (editor.GetValue("modelscale", value)) {
        const double scale = ConvertNumber(value.Str());
        if (std::isfinite(scale) && scale > 0 && scale < 1e6) keys.scale = static_cast<float>(scale);
    }
    result.models.push_back({model.Str(), at, keys});
}

// A point entity with a class name and a readable origin; others are passed over with a note.
void ReadPointEntity(const CMapReader& editor, const std::string& classname, CMapImportResult& result) {
    CTextBuffer origin;
    if (!editor.GetValue("origin", origin)) return; // a brush entity, or one the game places itself
    std::istringstream words(origin.Str());
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
        parts.push_back(word);
    CPointEntity entity;
    entity.classname = classname;
    if (parts.size() == 3)
        entity.position = {static_cast<float>(ConvertNumber(parts[0])),
                           static_cast<float>(ConvertNumber(parts[1])),
                           static_cast<float>(ConvertNumber(parts[2]))};
    CTextBuffer value;
    if (editor.GetValue("angle", value)) {
        const double angle = ConvertNumber(value.Str());
        if (std::fabs(angle) < 1e6) entity.angle = static_cast<float>(angle);
    }
    for (auto& [key, text] : ParseEntityKeyText(editor.GetKeyText())) {
        const std::string lower = LowerAscii(key);
        // Our own export mark is written anew by every export, not kept as the mapper's key.
        if (lower == "classname" || lower == "origin" || lower == "angle" || lower == kExportMarkKey ||
            entity.Key(key))
            continue;
        if (entity.keys.size() < kMaxEntityKeys) entity.keys.emplace_back(std::move(key), std::move(text));
    }
    if (parts.size() != 3 || !CheckPointEntity(entity).empty()) {
        result.notes.push_back("The entity " + classname.substr(0, 64) +
                               " has no usable origin and was left out");
        return;
    }
    if (result.entities.size() >= kMaxPointEntities) return;
    result.entities.push_back(std::move(entity));
}

// An alphamap is one byte per vertex at most four bytes per pixel: anything far larger is not one.
constexpr uint64_t kMaxAlphamapBytes = uint64_t(64) << 20;

// The terrain's alphamap into the vertices and the palette's colours.
bool LoadAlphamap(const CMapImportOptions& options, const std::string& name, int layers,
                  CMapImportTargets& targets, std::string& error) {
    // A TGA alphamap holds indices in q3map2's red encoding and no colours: it is read with the terrain's
    // layer count.
    const bool tga = IsTgaName(name);
    // Not in the game files (they hold regular files inside the game folders only): the disk's answer
    // says why.
    if (!options.gameFiles || !options.gameFiles->Find(name)) {
        const std::filesystem::path image = InWorkFolder(options.workFolder, name);
        if (image.empty()) {
            error = "the path " + name + " leaves the work folder";
            return false;
        }
        if (tga) return LoadTgaAlphamap(targets.grid, targets.palette, image.string(), layers, error);
        if (!LoadAlphaFromFile(targets.grid, image.string(), error)) return false;
        std::string colourError;
        targets.palette.LoadColoursFromFile(image.string(), colourError);
        return true;
    }
    Image image;
    if (!ReadGameImage(*options.gameFiles, name, image, error, kMaxAlphamapBytes)) return false;
    if (tga) return LoadTgaAlphamapFromImage(targets.grid, targets.palette, image, layers, error);
    image.Quantize(); // true-colour images get the palette LoadAlphaFromFile gives their pixels
    if (!LoadAlphaFromImage(targets.grid, image, error)) return false;
    targets.palette.SetColoursFromImage(image);
    return true;
}

// The terrain's brushes are parsed on a second thread while the reader goes on through the file: the
// pieces are summed in the order they came, as one thread would sum them. At most kQueued pieces wait,
// so the memory stays a few pieces whatever the map.
class TerrainPieceParser {
public:
    TerrainPieceParser() = default;
    TerrainPieceParser(const TerrainPieceParser&) = delete;
    TerrainPieceParser& operator=(const TerrainPieceParser&) = delete;
    ~TerrainPieceParser() { Stop(); }

    // Starts a new terrain's summary (the last one's is dropped).
    void Reset() {
        Stop();
        m_summary = CTerrainBrushSummary();
        m_failed = false;
    }
    void Add(std::string_view piece) {
        std::string copy(piece);
        Take(copy);
    }
    // Takes the piece, leaving piece a buffer a parsed piece left (its memory kept: no fresh pages for
    // every piece) or an empty string.
    void Take(std::string& piece) {
        // No second thread to be had: the piece is summed here.
        if (!m_worker.joinable() && !StartWorker()) {
            m_summary.AddEntity(piece);
            return;
        }
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < kQueued || m_failed; });
        if (m_failed) return;
        std::string spare;
        if (!m_free.empty()) {
            spare = std::move(m_free.back());
            m_free.pop_back();
        }
        spare.swap(piece);
        m_queue.push_back(std::move(spare));
        m_ready.notify_one();
    }
    // The summary of every piece added since Reset; throws bad_alloc when the worker ran out of memory.
    CTerrainBrushSummary& Finish() {
        Stop();
        if (m_failed) throw std::bad_alloc();
        return m_summary;
    }

private:
    static constexpr size_t kQueued = 2;

    bool StartWorker() {
        try {
            m_stopping = false;
            m_worker = std::thread([this] { Work(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void Work() {
        for (;;) {
            std::string piece;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                if (m_queue.empty()) return;
                piece = std::move(m_queue.front());
            }
            bool failed = false;
            try {
                m_summary.AddEntity(piece);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            std::lock_guard lock(m_mutex);
            m_queue.pop_front();
            if (m_free.size() < kQueued) m_free.push_back(std::move(piece));
            if (failed) {
                m_failed = true;
                m_queue.clear();
            }
            m_room.notify_one();
        }
    }
    void Stop() {
        if (!m_worker.joinable()) return;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_one();
        m_worker.join();
    }

    CTerrainBrushSummary m_summary;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<std::string> m_queue; // the front one is being parsed
    std::vector<std::string> m_free; // buffers of parsed pieces, to be filled again
    bool m_stopping = false, m_failed = false;
};

bool ImportMapFile(const std::filesystem::path& path, const CMapImportOptions& options,
                   CMapImportTargets targets, CMapImportResult& result, std::string& error) {
    result = CMapImportResult();
    error.clear();
    // A map is read as a stream: an exported terrain of a large grid runs past a gigabyte.
    CMapReader editor;
    if (!editor.Open(path)) {
        error = editor.GetError();
        return false;
    }
    // The terrain's and the world's blocks go by in the pass that reads their keys: the file is read
    // once, but for an entity that names itself after its first block (read again, within the total).
    if (options.progress)
        editor.SetProgress([&options](uint64_t done, uint64_t fileBytes) {
            return options.progress(std::min(done, fileBytes), fileBytes);
        });
    int counter = 0;
    CTextBuffer classname, terrain, alphamap, shader, layers;
    // World brushes wait here, entity by entity, until the import cannot be refused any more.
    std::vector<std::unique_ptr<CBrushList>> worldParts;
    int worldBrushes = 0;
    bool worldCut = false;
    // The brushes are parsed a piece at a time and only what the rebuild needs of them is kept.
    TerrainPieceParser parser;
    auto addPiece = [&parser](std::string_view piece) { parser.Add(piece); };
    // A world entity's brushes in file order, then added to the list as a whole entity's parse adds them
    // (the display colours follow the list order).
    std::vector<std::unique_ptr<CBrush>> inOrder;
    auto addWorldPiece = [&](std::string_view piece) {
        CBrushList some;
        some.ParseEntity(piece);
        std::vector<std::unique_ptr<CBrush>> parsed;
        while (auto brush = some.RemoveHead())
            parsed.push_back(std::move(brush));
        for (auto it = parsed.rbegin(); it != parsed.rend(); ++it) {
            if (worldBrushes >= kMaxWorldBrushes) {
                worldCut = true;
                break;
            }
            inOrder.push_back(std::move(*it));
            ++worldBrushes;
        }
    };
    auto isWorld = [&options](const CTextBuffer& name, bool isTerrain) {
        return options.importWorld && (name == "worldspawn" || (name == "func_group" && !isTerrain));
    };
    // Which of the two the blocks of the entity being read went to, and the world's count before it (an
    // entity whose keys after its blocks make it something else gives its brushes back).
    enum class Passed { Terrain, World } passedTo = Passed::Terrain;
    int worldBrushesBefore = 0;
    bool worldCutBefore = false;
    editor.PassBlocksWhen(
        [&] {
            editor.GetValue("classname", classname);
            editor.GetValue("terrain", terrain);
            const bool isTerrain = classname == "func_group" && terrain == "1";
            if (isTerrain && options.selectedTerrain == counter) {
                parser.Reset();
                passedTo = Passed::Terrain;
                return true;
            }
            if (!isWorld(classname, isTerrain)) return false;
            inOrder.clear();
            worldBrushesBefore = worldBrushes;
            worldCutBefore = worldCut;
            passedTo = Passed::World;
            return true;
        },
        [&](std::string& piece) {
            if (passedTo == Passed::Terrain)
                parser.Take(piece);
            else
                addWorldPiece(piece);
        });
    while (editor.NextEntity()) {
        editor.GetValue("classname", classname);
        editor.GetValue("terrain", terrain);
        const bool isTerrain = classname == "func_group" && terrain == "1";
        const bool worldPassed = editor.BlocksPassed() && passedTo == Passed::World;
        if (worldPassed && !isWorld(classname, isTerrain)) {
            inOrder.clear();
            worldBrushes = worldBrushesBefore;
            worldCut = worldCutBefore;
        }
        if (isTerrain && options.selectedTerrain == counter) {
            result.terrainFound = true;
            editor.GetValue("alphamap", alphamap);
            editor.GetValue("shader", shader);
            editor.GetValue("layers", layers);
            // Read again only when its keys came too late to say so in the first pass.
            bool read = true;
            if (!editor.BlocksPassed() || passedTo != Passed::Terrain) {
                parser.Reset();
                read = editor.ForEachPiece(addPiece);
            }
            CTerrainBrushSummary& summary = parser.Finish();
            if (!read) {
                error = editor.GetError();
                result.cancelled = editor.Cancelled();
                return false;
            }
            CTextBuffer bound;
            // q3map2 passes over an empty value as if the key were absent.
            if (editor.GetValue("min", bound) && !bound.IsEmpty()) summary.minKey = bound.Str();
            if (editor.GetValue("max", bound) && !bound.IsEmpty()) summary.maxKey = bound.Str();
            std::string buildError;
            auto snapshot = [&] {
                if (targets.undo) targets.undo->Push(targets.grid);
            };
            GridRebuild rebuilt =
                RebuildGridFromSummary(targets.grid, summary, buildError, snapshot, &result.notes);
            summary = CTerrainBrushSummary();
            // A terrain too large to edit is refused outright; one without usable brushes leaves the grid
            // alone and still brings its palette.
            if (rebuilt == GridRebuild::Refused) {
                error = buildError;
                return false;
            }
            result.terrainRebuilt = rebuilt == GridRebuild::Built;
            if (!result.terrainRebuilt) result.notes.push_back(buildError);
            targets.palette.Reset();
            std::string alphaError;
            if (!alphamap.IsEmpty() &&
                LoadAlphamap(options, alphamap.Str(), LayerCount(layers.Str()), targets, alphaError)) {
                result.alphamapLoaded = true;
                const std::string prefix = "textures/" + shader.Str();
                result.texturesMatched =
                    options.gameFiles
                        ? ReadTerrainTextures(*options.gameFiles, options.workFolder, prefix, targets.palette,
                                              targets.textures)
                        : ReadTerrainTextures(options.workFolder, prefix, targets.palette, targets.textures);
                if (CTexture* first = targets.palette.GetTexture(0)) {
                    result.currentTexture = first;
                    targets.textures.SetSelection(first);
                }
            } else {
                result.notes.push_back(alphamap.IsEmpty() ? "The terrain names no alphamap image"
                                                          : "The alphamap could not be used: " + alphaError);
            }
        } else if (isWorld(classname, isTerrain)) {
            // Read again only when its keys came too late to say so in the first pass.
            bool read = true;
            if (!worldPassed) {
                inOrder.clear();
                read = editor.ForEachPiece(addWorldPiece);
            }
            auto part = std::make_unique<CBrushList>();
            for (auto& brush : inOrder)
                part->Add(std::move(brush));
            inOrder.clear();
            if (!read) {
                error = editor.GetError();
                result.cancelled = editor.Cancelled();
                return false;
            }
            if (part->GetCount() > 0) {
                PrepareWorldBrushes(*part, options.worldShadersIgnore);
                worldParts.push_back(std::move(part));
            }
        }
        if (options.importModels && classname == "misc_model") ReadModelEntity(editor, result);
        if (options.importEntities) {
            const std::string name = classname.Str();
            if (!name.empty() && name != "worldspawn" && name != "func_group" && name != "misc_model" &&
                CheckEntityText(name, "class name", kMaxEntityKeyLength).empty())
                ReadPointEntity(editor, name, result);
        }
        if (isTerrain) ++counter;
    }
    // An entity that could not be read ends the walk early: the map is not what it claims.
    if (!editor.GetError().empty()) {
        error = editor.GetError();
        result.cancelled = editor.Cancelled();
        return false;
    }
    editor.Close();
    result.terrainCount = counter;
    if (worldCut)
        result.notes.push_back("The map's world holds more than " + std::to_string(kMaxWorldBrushes) +
                               " brushes; only the first " + std::to_string(kMaxWorldBrushes) + " are shown");
    if (result.terrainRebuilt) {
        for (auto& model : result.models)
            model.position = model.position - targets.grid.GetOrigin();
        for (auto& entity : result.entities)
            entity.position = entity.position - targets.grid.GetOrigin();
    }
    for (auto& part : worldParts)
        result.worldBrushes += part->MoveAllTo(targets.world);
    return true;
}

} // namespace

bool ImportMap(const std::filesystem::path& path, const CMapImportOptions& options, CMapImportTargets targets,
               CMapImportResult& result, std::string& error) {
    // A map of any size is streamed; what still needs memory is bounded, and should the memory run out
    // all the same the import is refused rather than ending the program.
    try {
        return ImportMapFile(path, options, targets, result, error);
    } catch (const std::bad_alloc&) {
        result = CMapImportResult();
        error = "Cannot read " + path.string() + ": not enough memory";
        return false;
    }
}

} // namespace moraine
