/*
 * Rotates vectors in place by an angle in radians, and derives angles and ray hits from dot
 * products.
 */
#include "common/Vector.h"

namespace moraine {

void CVector3::RotateZ(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    // Both results are computed before x changes. A quarter turn takes (1, 0) to (0, 1).
    float nx = x * c - y * s;
    float ny = y * c + x * s;
    x = nx;
    y = ny;
}

void CVector3::RotateY(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    float nz = z * c - x * s;
    float nx = x * c + z * s;
    z = nz;
    x = nx;
}

float AngleBetween(const CVector3& a, const CVector3& b) {
    float product = a.Length() * b.Length();
    if (product == 0.0f) return 0.0f;
    float c = Dot(a, b) / product;
    // Rounding can push the cosine a hair outside [-1, 1], where acos gives NaN.
    c = std::fmax(-1.0f, std::fmin(1.0f, c));
    return std::acos(c);
}

bool IntersectRayPlane(const CPlane& plane, const CVector3& origin, const CVector3& direction, CVector3& hit,
                       float& t) {
    float a = Dot(direction, plane.normal);
    if (std::fabs(a) < 0.05f) return false;
    // Solves Dot(origin + direction * t, normal) = distance. For the plane z = 0, a ray from z =
    // 10 along z = -1 gives t = 10.
    t = (plane.distance - Dot(origin, plane.normal)) / a;
    hit = origin + direction * t;
    return true;
}

} // namespace moraine
