#include "models/ModelMan.h"

#include "common/FileIO.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HasMd3Extension(const std::string& name) {
    return name.size() > 4 && moraine::LowerAscii(name.substr(name.size() - 4)) == ".md3";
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
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        Entry e{it->path(), it->path().filename().string(), {}, it->is_directory(typeError)};
        if (!e.directory && !it->is_regular_file(typeError)) continue;
        e.key = moraine::LowerAscii(e.name);
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    return entries;
}

} // namespace

void CModelMan::Scan(const fs::path& folder, const std::string& relative,
                     std::vector<std::string>& relativeNames, std::set<fs::path>& visited) {
    // Each real folder once: a link back to a parent folder would otherwise never end.
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !visited.insert(real).second) return;
    for (const Entry& e : ListFolder(folder)) {
        if (e.directory) {
            Scan(e.path, relative + e.name + "\\", relativeNames, visited);
        } else if (HasMd3Extension(e.name)) {
            modelPaths.push_back(e.path);
            relativeNames.push_back(moraine::LowerAscii(relative + e.name));
        }
    }
}

bool CModelMan::LoadModels(const fs::path& workFolder) {
    placed.clear();
    models.clear();
    modelPaths.clear();
    Normals();

    fs::path folder = moraine::FindFileNoCase(workFolder / "models");
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return false;
    std::vector<std::string> relativeNames;
    std::set<fs::path> visited;
    Scan(folder, {}, relativeNames, visited);
    if (modelPaths.empty()) return false;

    models.reserve(modelPaths.size());
    for (size_t i = 0; i < modelPaths.size(); ++i) {
        auto model = std::make_unique<CMd3Model>();
        model->Load(modelPaths[i]);
        model->relativeName = relativeNames[i];
        models.push_back(std::move(model));
    }
    return true;
}

const CMd3Model* CModelMan::FindModel(std::string_view path) const {
    const std::string key = moraine::NormalisePathKey(path);
    for (const auto& m : models)
        if (moraine::NormalisePathKey(m->path) == key) return m.get();
    return nullptr;
}

const CMd3Model* CModelMan::FindModelByName(std::string_view name) const {
    std::string key = moraine::NormalisePathKey(name);
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    if (key.empty()) return nullptr;
    const std::string withExtension = key + ".md3";
    for (const auto& m : models) {
        const std::string own = moraine::NormalisePathKey(m->relativeName);
        if (own == key || own == withExtension) return m.get();
    }
    return nullptr;
}

const CMd3Model* CModelMan::FindModelByMapPath(std::string_view mapPath) const {
    std::string key = moraine::NormalisePathKey(mapPath);
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    const std::string prefix = "models/";
    if (key.compare(0, prefix.size(), prefix) != 0) return nullptr;
    return FindModelByName(std::string_view(key).substr(prefix.size()));
}

CPlacedModel* CModelMan::AddPlaced() {
    placed.push_back(std::make_unique<CPlacedModel>());
    return placed.back().get();
}

CPlacedModel* CModelMan::AddPlaced(const CMd3Model& model, const CVector3& position) {
    CPlacedModel* p = AddPlaced();
    p->model = &model;
    p->position = position;
    return p;
}

void CModelMan::RemovePlaced(const CPlacedModel* model) {
    auto it = std::find_if(placed.begin(), placed.end(), [model](const auto& p) { return p.get() == model; });
    if (it != placed.end()) placed.erase(it);
}

void CModelMan::ClearPlaced() {
    placed.clear();
}

bool CModelMan::PickPlaced(const CVector3& origin, const CVector3& direction, CPlacedModel*& model,
                           float& distance) const {
    model = nullptr;
    distance = -1;
    for (const auto& p : placed) {
        // A model without geometry has no box to hit.
        if (!p->model || !p->model->IsValid()) continue;
        const CMd3Model& m = *p->model;
        const CVector3 c = p->position + m.boundsCentre - origin;
        if (Dot(c, direction) <= 0) continue;
        CVector3 point;
        float t;
        if (!moraine::RayHitsBoxOneSided(p->position + m.boundsMin, p->position + m.boundsMax, origin,
                                         direction, point, t))
            continue;
        const float d = c.Length();
        if (!model || d < distance) {
            model = p.get();
            distance = d;
        }
    }
    return model != nullptr;
}

void CModelMan::SnapToTerrain(CTerrainGrid& grid) {
    for (auto& p : placed) {
        // The pick reads the triangle's cached corner heights: bring them up to the selected buffer, so
        // that a grid just loaded or edited without a repaint gives its real surface.
        const int tri = grid.FindTriangleAt(p->position.x, p->position.y);
        if (tri >= 0) grid.RefreshTriangleHeights(tri);
        CPickResult result;
        p->position.z = grid.PickVertex(p->position.x, p->position.y, result) ? result.height : 0.0f;
    }
}

const CMd3NormalTable& CModelMan::Normals() const {
    if (!m_normals) m_normals = std::make_unique<CMd3NormalTable>();
    return *m_normals;
}

namespace moraine {

bool RayHitsQuadOneSided(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d,
                         const CVector3& origin, const CVector3& direction, CVector3& point, float& t) {
    CVector3 normal = Cross(c - a, b - a);
    normal.Normalise();
    if (!(Dot(normal, direction) >= 0)) return false;
    const CPlane plane{normal, Dot(normal, a)};
    CVector3 hit;
    float hitT;
    if (!IntersectRayPlane(plane, origin, direction, hit, hitT)) return false;
    const CVector3 corners[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        const CVector3& start = corners[i];
        const CVector3 edge = corners[(i + 1) % 4] - start;
        if (!(Dot(hit - start, Cross(edge, normal)) > 0)) return false;
    }
    point = hit;
    t = hitT;
    return true;
}

bool RayHitsBoxOneSided(const CVector3& lo, const CVector3& hi, const CVector3& origin,
                        const CVector3& direction, CVector3& point, float& t) {
    auto corner = [&](int i, int j, int k) {
        return CVector3(i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z);
    };
    // Each face wound so that its normal points out of the box; z max, z min, y min, x min, y max, x max.
    static const int faces[6][4][3] = {
        {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}},
        {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},
    };
    for (const auto& f : faces) {
        if (RayHitsQuadOneSided(corner(f[0][0], f[0][1], f[0][2]), corner(f[1][0], f[1][1], f[1][2]),
                                corner(f[2][0], f[2][1], f[2][2]), corner(f[3][0], f[3][1], f[3][2]), origin,
                                direction, point, t))
            return true;
    }
    return false;
}

} // namespace moraine
