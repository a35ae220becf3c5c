/*
 * Finds where a ray leaves a flat quad or an axis-aligned box. The box test builds its six faces
 * as quads and hands each to the quad test, so the winding of the corners decides what counts as a
 * hit in both.
 */
#include "common/RayTests.h"

namespace moraine {

bool RayHitsQuad(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d,
                 const CVector3& origin, const CVector3& direction, CVector3& point, float& t) {
    CVector3 normal = Cross(c - a, b - a);
    normal.Normalise();
    // Written as a negated comparison so that a NaN is refused too.
    if (!(Dot(normal, direction) >= 0)) return false;
    const CPlane plane{normal, Dot(normal, a)};
    CVector3 hit;
    float hitT;
    if (!IntersectRayPlane(plane, origin, direction, hit, hitT)) return false;
    const CVector3 corners[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        const CVector3& start = corners[i];
        const CVector3 edge = corners[(i + 1) % 4] - start;
        // Cross(edge, normal) points into the quad, so the hit must lie on its positive side for
        // all four edges. For corners (0,0,0), (0,1,0), (1,1,0), (1,0,0) the normal is +z and the
        // first edge gives (1,0,0); a hit at x = 0.5 passes, one at x = 0, on the edge, does not.
        if (!(Dot(hit - start, Cross(edge, normal)) > 0)) return false;
    }
    point = hit;
    t = hitT;
    return true;
}

// Needs lo no greater than hi on each axis, or the normals turn inward.
bool RayHitsBox(const CVector3& lo, const CVector3& hi, const CVector3& origin, const CVector3& direction,
                CVector3& point, float& t) {
    auto corner = [&](int i, int j, int k) {
        return CVector3(i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z);
    };
    // Each face wound so that its normal points out of the box; z max, z min, y min, x min, y max, x max.
    static const int faces[6][4][3] = {
        {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}},
        {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},
    };
    // A ray leaves a convex box through one face, so the first hit is the answer.
    for (const auto& f : faces) {
        if (RayHitsQuad(corner(f[0][0], f[0][1], f[0][2]), corner(f[1][0], f[1][1], f[1][2]),
                        corner(f[2][0], f[2][1], f[2][2]), corner(f[3][0], f[3][1], f[3][2]), origin,
                        direction, point, t))
            return true;
    }
    return false;
}

} // namespace moraine
