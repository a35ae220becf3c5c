// Helpers the document's source files share; not part of the document's interface.
#pragma once

#include "common/Result.h"
#include "common/Vector.h"
#include "common/Vfs.h"

#include <memory>
#include <string>

namespace moraine {

class CTerrainGrid;
struct CEntityClass;

namespace detail {

// The terrain's height under a point (terrain coordinates), 0 off the terrain, as models stand on it.
float SurfaceHeight(CTerrainGrid& grid, const CVector3& at);
// The ground an entity of the class (null: a 32-unit box) stands on at x, y.
float StandingGround(const CTerrainGrid& grid, const CEntityClass* entityClass, float x, float y);
// The game files of a work folder and its base game, opened into a new index.
ResultOf<std::shared_ptr<Vfs>> OpenGame(const std::string& work, const std::string& base);

} // namespace detail
} // namespace moraine
