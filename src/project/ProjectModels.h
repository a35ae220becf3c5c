// Between the project file's model records and the model library: stored names are looked up with
// FindModelByName ("/" and "\" both accepted, any case), and placed models become records on saving.
#pragma once

#include "project/ProjectFile.h"

#include <functional>
#include <string>
#include <vector>

namespace moraine {

struct AxisMove;
class CMd3Model;
class CTerrainGrid;
class CModelMan;

// The findModel of ProjectLookups, answered by the library.
std::function<const CMd3Model*(const std::string& name)> ModelLibraryLookup(const CModelMan& library);

// Adds a placed model for every record whose model the library holds, in record order; the others are
// dropped without a message, as opening a project does. Returns how many were placed.
size_t PlaceModelRecords(const std::vector<CModelRecord>& records, CModelMan& library);

// One record per placed model that has a model, in placement order: the stored name relative to the
// models folder ("mapobjects\tree.md3") and the position.
std::vector<CModelRecord> PlacedModelRecords(const CModelMan& library);

// Records of models standing on a terrain that a grid command reshaped: each moves as the terrain under it
// did and stands on the new ground (height 0 off the terrain).
void MoveModelRecords(std::vector<CModelRecord>& records, const AxisMove& moveX, const AxisMove& moveY,
                      CTerrainGrid& grid);

// The stored name of a library model.
std::string ModelRecordName(const CMd3Model& model);

} // namespace moraine
