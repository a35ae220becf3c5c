// One-sided ray tests shared by brush picking and model picking. A quad is hit only from its back, where
// (C-A) x (B-A) faces away from the ray (the ray leaves through it); a box is hit on the face the ray
// leaves it through. On a hit, point and t are set.
#pragma once

#include "common/Vector.h"

namespace moraine {

bool RayHitsQuad(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d,
                 const CVector3& origin, const CVector3& direction, CVector3& point, float& t);
bool RayHitsBox(const CVector3& boxMin, const CVector3& boxMax, const CVector3& origin,
                const CVector3& direction, CVector3& point, float& t);

} // namespace moraine
