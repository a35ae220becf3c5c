/*
 * Converts between stored model records and the models placed in a library. Records become placed
 * models through a lookup by name, and placed models become records again under the name that
 * ModelRecordName builds. MoveModelRecords works on records alone and takes new heights from the
 * terrain grid.
 */
#include "project/ProjectModels.h"

#include "models/ModelMan.h"

namespace moraine {

std::function<const CMd3Model*(const std::string& name)> ModelLibraryLookup(const CModelMan& library) {
    // The lambda holds a reference, so the library must outlive the returned function.
    return [&library](const std::string& name) { return library.FindModelByName(name); };
}

size_t PlaceModelRecords(const std::vector<CModelRecord>& records, CModelMan& library) {
    size_t placed = 0;
    for (const CModelRecord& record : records) {
        if (const CMd3Model* model = library.FindModelByName(record.name)) {
            library.AddPlaced(*model, record.position, record.keys);
            ++placed;
        }
    }
    return placed;
}

std::string ModelRecordName(const CMd3Model& model) {
    if (!model.relativeName.empty()) return model.relativeName;
    // A model that did not come from the library scan: its map path without "models/".
    std::string name = model.MapPath().substr(7);
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

std::vector<CModelRecord> PlacedModelRecords(const CModelMan& library) {
    std::vector<CModelRecord> records;
    records.reserve(library.placed.size());
    // Placed entries without a model are skipped, so a record's index can differ from its placed
    // model's.
    for (const auto& p : library.placed)
        if (p->model) records.push_back({ModelRecordName(*p->model), p->position, p->keys});
    return records;
}

void MoveModelRecords(std::vector<CModelRecord>& records, const AxisMove& moveX, const AxisMove& moveY,
                      CTerrainGrid& grid) {
    for (CModelRecord& record : records) {
        // Both coordinates must be final before the triangle search and the pick below, which work
        // at the new position. A record with keepHeight moves sideways too and keeps only its z.
        record.position.x = moveX.Apply(record.position.x);
        record.position.y = moveY.Apply(record.position.y);
        if (record.keys.keepHeight) continue;
        // The pick reads the triangle's cached corner heights: refresh the one under the model first.
        const int triangle = grid.FindTriangleAt(record.position.x, record.position.y);
        if (triangle >= 0) grid.RefreshTriangleHeights(triangle);
        CPickResult pick;
        record.position.z = grid.PickVertex(record.position.x, record.position.y, pick) ? pick.height : 0.0f;
    }
}

} // namespace moraine
