/*
 * Keeps the library of MD3 models and the models placed on the map. Either LoadModels only lists
 * and names the files, from a folder on disk or from the game files; Require reads a model's
 * contents at first use. models, modelPaths and m_entries run in parallel and a model's
 * m_libraryIndex is its place in all three, so they must grow and move together. Placed models
 * point into the library, which is why replacing the library clears them first.
 */
#include "models/ModelMan.h"

#include "common/RayTests.h"

#include "common/FileIO.h"
#include "common/Vfs.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

namespace {

// A file called just ".md3" has no name in front of the extension and does not count.
bool HasMd3Extension(const std::string& name) {
    return name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".md3";
}

struct Entry {
    fs::path path;
    std::string name;
    std::string key; // lower-cased name: the listing order
    bool directory;
};

// The folder's entries sorted by name without regard to case, the order a Windows file system lists them
// in, so that the library order does not depend on the platform.
std::vector<Entry> ListFolder(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code ec;
    // The error_code overloads keep the listing from throwing: a folder that cannot be opened
    // yields no entries, and an error midway ends the loop with those found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Links are followed, so a link to a folder counts as a folder; Scan guards against the
        // loops this allows.
        Entry e{it->path(), it->path().filename().string(), {}, it->is_directory(typeError)};
        if (!e.directory && !it->is_regular_file(typeError)) continue;
        e.key = LowerAscii(e.name);
        entries.push_back(std::move(e));
    }
    // Where names differ only in case, the exact name decides, so "Tree.md3" comes before
    // "tree.md3" and the order never depends on how the folder was read.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    return entries;
}

} // namespace

// Walks depth first in listing order, adding to modelPaths and relativeNames together so that
// equal indices mean the same file. relative is empty at the top and ends in a backslash below it,
// as in "mapobjects\".
void CModelMan::Scan(const fs::path& folder, const std::string& relative,
                     std::vector<std::string>& relativeNames, std::set<fs::path>& visited) {
    // Each real folder once: a link back to a parent folder would otherwise never end.
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !visited.insert(real).second) return;
    for (const Entry& e : ListFolder(folder)) {
        if (e.directory) {
            Scan(e.path, relative + e.name + "\\", relativeNames, visited);
        } else if (HasMd3Extension(e.name) && IsWritableGameName(relative + e.name)) {
            modelPaths.push_back(e.path);
            relativeNames.push_back(LowerAscii(relative + e.name));
        }
    }
}

// The placed models go before the library they point into. Building the normals here means that
// later calls of Normals only return the finished table. False means that no folder or no model
// was found, and the library is then empty.
bool CModelMan::LoadModels(const fs::path& workFolder) {
    placed.clear();
    models.clear();
    modelPaths.clear();
    m_files.reset();
    m_entries.clear();
    Normals();

    fs::path folder = FindFileNoCase(workFolder / "models");
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return false;
    std::vector<std::string> relativeNames;
    std::set<fs::path> visited;
    Scan(folder, {}, relativeNames, visited);
    if (modelPaths.empty()) return false;

    models.reserve(modelPaths.size());
    for (size_t i = 0; i < modelPaths.size(); ++i) {
        auto model = std::make_unique<CMd3Model>();
        model->Name(modelPaths[i]);
        model->relativeName = relativeNames[i];
        model->m_libraryIndex = i;
        models.push_back(std::move(model));
    }
    // A null entry, like the reset m_files, makes Require read from modelPaths.
    m_entries.assign(models.size(), nullptr);
    return true;
}

// Here the order is the one List gives. "models/mapobjects/tree.md3" is stored as
// "mapobjects\tree.md3", the same form the folder scan produces, so lookups by name work for both.
// m_files is kept because Require reads the entries through it.
bool CModelMan::LoadModels(std::shared_ptr<const Vfs> files, const fs::path& workFolder) {
    placed.clear();
    models.clear();
    modelPaths.clear();
    m_files = std::move(files);
    m_entries.clear();
    Normals();
    if (!m_files) return false;
    const std::string prefix = "models/";
    for (const VfsFile* file : m_files->List("models", true)) {
        if (!HasMd3Extension(file->path) || file->path.size() <= prefix.size()) continue;
        auto model = std::make_unique<CMd3Model>();
        model->Name(*file, workFolder);
        std::string relative = LowerAscii(file->path.substr(prefix.size()));
        std::replace(relative.begin(), relative.end(), '/', '\\');
        model->relativeName = std::move(relative);
        // Taken before the push_back, so the size is the index this model is about to get.
        model->m_libraryIndex = models.size();
        modelPaths.push_back(model->diskPath);
        models.push_back(std::move(model));
        m_entries.push_back(file);
    }
    return !models.empty();
}

// A model from outside this library is returned as it is; its index is out of range or leads to
// another address. The result may still have failed to load, so callers check IsValid before using
// its geometry.
const CMd3Model& CModelMan::Require(const CMd3Model& model) const {
    const size_t i = model.m_libraryIndex;
    if (i >= models.size() || models[i].get() != &model) return model;
    CMd3Model& own = *models[i];
    // The view reads models on its own thread while a worker may place or export: one reads at a time.
    std::lock_guard<std::mutex> lock(m_reading);
    // Tested under the lock, so a thread that waited for another's read finds it done. A failed
    // read counts as read and is not tried again.
    if (!own.IsRead()) {
        if (m_files && m_entries[i])
            own.ReadFrom(*m_files, *m_entries[i]);
        else
            own.ReadFrom(modelPaths[i]);
    }
    return own;
}

const CMd3Model* CModelMan::FindModel(std::string_view path) const {
    const std::string key = NormalisePathKey(path);
    for (const auto& m : models)
        if (NormalisePathKey(m->path) == key) return m.get();
    return nullptr;
}

// Accepts the name with or without ".md3" and with either kind of slash: "MapObjects/Tree" finds
// "mapobjects\tree.md3". Normalising leaves at most one leading slash, so removing one is enough.
// The first match in library order wins.
const CMd3Model* CModelMan::FindModelByName(std::string_view name) const {
    std::string key = NormalisePathKey(name);
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    if (key.empty()) return nullptr;
    const std::string withExtension = key + ".md3";
    for (const auto& m : models) {
        const std::string own = NormalisePathKey(m->relativeName);
        if (own == key || own == withExtension) return m.get();
    }
    return nullptr;
}

// Leads the way back from MapPath: "models/mapobjects/tree.md3" is looked up as
// "mapobjects/tree.md3". A path outside the models folder finds nothing, nor does "models/" alone.
const CMd3Model* CModelMan::FindModelByMapPath(std::string_view mapPath) const {
    std::string key = NormalisePathKey(mapPath);
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    const std::string prefix = "models/";
    if (key.compare(0, prefix.size(), prefix) != 0) return nullptr;
    return FindModelByName(std::string_view(key).substr(prefix.size()));
}

// Each placed model has its own allocation, so the returned pointer survives later additions; it
// ends with RemovePlaced, ClearPlaced or a change of library.
CPlacedModel* CModelMan::AddPlaced() {
    placed.push_back(std::make_unique<CPlacedModel>());
    return placed.back().get();
}

// Only the address of the model is kept, so the model must outlive the placed one.
CPlacedModel* CModelMan::AddPlaced(const CMd3Model& model, const CVector3& position, const CModelKeys& keys) {
    CPlacedModel* p = AddPlaced();
    p->model = &model;
    p->position = position;
    p->keys = keys;
    return p;
}

void CModelMan::RemovePlaced(const CPlacedModel* model) {
    auto it = std::find_if(placed.begin(), placed.end(), [model](const auto& p) { return p.get() == model; });
    if (it != placed.end()) placed.erase(it);
}

void CModelMan::ClearPlaced() {
    placed.clear();
}

// Of the boxes the ray hits, the one whose centre is nearest to the origin wins, and on a tie the
// one placed first. distance is measured to that centre, not to the point where the ray enters,
// and stays -1 without a hit.
bool CModelMan::PickPlaced(const CVector3& origin, const CVector3& direction, CPlacedModel*& model,
                           float& distance) const {
    model = nullptr;
    distance = -1;
    for (const auto& p : placed) {
        // A model without geometry has no box to hit.
        if (!p->model) continue;
        const CMd3Model& m = Require(*p->model);
        if (!m.IsValid()) continue;
        const CVector3 c = p->position + m.boundsCentre - origin;
        // The box centre lies behind the viewer or exactly beside it.
        if (Dot(c, direction) <= 0) continue;
        CVector3 point;
        float t;
        if (!RayHitsBox(p->position + m.boundsMin, p->position + m.boundsMax, origin, direction, point, t))
            continue;
        const float d = c.Length();
        if (!model || d < distance) {
            model = p.get();
            distance = d;
        }
    }
    return model != nullptr;
}

// Moves the lists but not the models themselves, so their addresses and library indices stay right
// for Require. Both mutexes are taken together to avoid a deadlock, so other must be a different
// manager. The clears afterwards give the moved-from vectors a defined empty state.
void CModelMan::TakeLibrary(CModelMan& other) {
    std::scoped_lock lock(m_reading, other.m_reading);
    placed.clear();
    models = std::move(other.models);
    modelPaths = std::move(other.modelPaths);
    m_files = std::move(other.m_files);
    m_entries = std::move(other.m_entries);
    other.placed.clear();
    other.models.clear();
    other.modelPaths.clear();
    other.m_entries.clear();
}

void CModelMan::SnapToTerrain(CTerrainGrid& grid) {
    for (auto& p : placed) {
        if (p->keys.keepHeight) continue;
        // The pick reads the triangle's cached corner heights: bring them up to the selected buffer, so
        // that a grid just loaded or edited without a repaint gives its real surface.
        const int tri = grid.FindTriangleAt(p->position.x, p->position.y);
        if (tri >= 0) grid.RefreshTriangleHeights(tri);
        CPickResult result;
        // A model standing where the grid gives no surface is put at height 0.
        p->position.z = grid.PickVertex(p->position.x, p->position.y, result) ? result.height : 0.0f;
    }
}

// Built on the first call and then shared; the reference stays good as long as this manager lives.
const CMd3NormalTable& CModelMan::Normals() const {
    if (!m_normals) m_normals = std::make_unique<CMd3NormalTable>();
    return *m_normals;
}

} // namespace moraine
