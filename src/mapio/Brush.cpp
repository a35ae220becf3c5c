#include "mapio/Brush.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace moraine {

namespace {

DVector3 Sub(const DVector3& a, const DVector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double DotD(const DVector3& a, const DVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
DVector3 CrossD(const DVector3& a, const DVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double LengthD(const DVector3& a) {
    return std::sqrt(DotD(a, a));
}
bool Finite(const DVector3& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
DVector3 ToD(const CVector3& v) {
    return {v.x, v.y, v.z};
}
CVector3 ToF(const DVector3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Each component, each pair and the sum of the absolute differences within epsilon, and the distance
// below it: a box-and-sphere test that merges corners of one brush found through different planes.
template <class T> bool EqualWithin(T dx, T dy, T dz, T epsilon) {
    dx = std::fabs(dx);
    dy = std::fabs(dy);
    dz = std::fabs(dz);
    return dx <= epsilon && dy <= epsilon && dz <= epsilon && dx + dy <= epsilon && dx + dz <= epsilon &&
           dy + dz <= epsilon && dx + dy + dz <= epsilon && dx * dx + dy * dy + dz * dz < epsilon * epsilon;
}

// Planes of one brush count as the same when their distances differ by less than epsilon and their
// normals by less than kNormalEpsilon. The normals need a far tighter test than the brush tolerance: at
// 0.05 the top of a steep terrain triangle and its side (or two sides of a fine cylinder) are a few
// degrees apart and would merge, losing the face. The map compiler uses the same 0.00001.
constexpr double kNormalEpsilon = 1e-5;

bool PlanesEqualD(const DVector3& pn, double pd, const DVector3& qn, double qd, double epsilon) {
    return std::fabs(pd - qd) < epsilon && EqualWithin(pn.x - qn.x, pn.y - qn.y, pn.z - qn.z, kNormalEpsilon);
}

bool IntersectD(const CBrushPlane& p, const CBrushPlane& q, const CBrushPlane& r, DVector3& point) {
    const DVector3 &a = p.normalD, &b = q.normalD, &c = r.normalD;
    double det = DotD(a, CrossD(b, c));
    if (det == 0.0) return false;
    double inv = 1.0 / det;
    DVector3 d{p.distanceD, q.distanceD, r.distanceD};
    // Cramer's rule: each coordinate replaces one column of the normals by the distances.
    point.x = DotD({d.x, a.y, a.z}, CrossD({d.y, b.y, b.z}, {d.z, c.y, c.z})) * inv;
    point.y = DotD({a.x, d.x, a.z}, CrossD({b.x, d.y, b.z}, {c.x, d.z, c.z})) * inv;
    point.z = DotD({a.x, a.y, d.x}, CrossD({b.x, b.y, d.y}, {c.x, c.y, d.z})) * inv;
    return Finite(point);
}

} // namespace

bool CBrushPlane::FromPoints(const DVector3& p1, const DVector3& p2, const DVector3& p3, CBrushPlane& plane) {
    DVector3 n = CrossD(Sub(p3, p1), Sub(p2, p1));
    double length = LengthD(n);
    if (!(length > 0.0) || !std::isfinite(length) || !Finite(p1)) return false;
    n = {n.x / length, n.y / length, n.z / length};
    double distance = DotD(n, p1);
    if (!std::isfinite(distance)) return false;
    plane.normalD = n;
    plane.distanceD = distance;
    plane.normal = ToF(n);
    plane.distance = static_cast<float>(distance);
    return true;
}

CBrushPlane CBrushPlane::FromNormal(const CVector3& normal, float distance) {
    CBrushPlane plane;
    plane.normal = normal;
    plane.distance = distance;
    plane.normalD = ToD(normal);
    plane.distanceD = distance;
    return plane;
}

// ---- faces ----

const CBrushPlane& CBrushFace::GetPlane() const {
    return m_brush->m_planes[static_cast<size_t>(m_plane)];
}

const CVector3& CBrushFace::GetRingVertex(int i) const {
    return m_brush->m_vertices[static_cast<size_t>(m_ring[static_cast<size_t>(i)])].position;
}

bool CBrushFace::AddVertex(int vertex, float limit) {
    return const_cast<CBrush*>(m_brush)->AddVertexToFace(*this, vertex, limit);
}

bool CBrushFace::ComputeNormal(CVector3& normal) const {
    if (m_ring.size() < 3) return false;
    DVector3 head = ToD(GetRingVertex(0));
    DVector3 d = Sub(ToD(GetRingVertex(1)), head);
    double dLength = LengthD(d);
    // The later corner whose direction from the head is closest to a right angle with the first edge;
    // ties go to the later corner.
    double best = 1.7707964;
    DVector3 chosen{0, 0, 0};
    for (size_t i = 2; i < m_ring.size(); ++i) {
        DVector3 w = Sub(ToD(GetRingVertex(static_cast<int>(i))), head);
        double product = dLength * LengthD(w);
        double angle = 0.0;
        if (product != 0.0) angle = std::acos(std::clamp(DotD(d, w) / product, -1.0, 1.0));
        double diff = std::fabs(angle - 1.5707964);
        if (diff <= best) {
            best = diff;
            chosen = w;
        }
    }
    DVector3 n = CrossD(d, chosen);
    double length = LengthD(n);
    // A ring whose corners all lie on one line has no normal.
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    normal = ToF({n.x / length, n.y / length, n.z / length});
    return true;
}

// ---- brushes ----

int CBrush::AddPlane(const CBrushPlane& plane) {
    for (size_t i = 0; i < m_planes.size(); ++i)
        if (PlanesEqualD(m_planes[i].normalD, m_planes[i].distanceD, plane.normalD, plane.distanceD,
                         kBrushEpsilon))
            return static_cast<int>(i);
    m_planes.insert(m_planes.begin(), plane);
    return 0;
}

void CBrush::ClearAll() {
    m_planes.clear();
    m_vertices.clear();
    m_build.clear();
    m_faces.clear();
    m_valid = false;
}

int CBrush::AddVertex(const CVector3& position, float epsilon) {
    m_build.resize(m_vertices.size());
    for (size_t i = 0; i < m_vertices.size(); ++i)
        m_build[i] = ToD(m_vertices[i].position);
    int index = AddVertexD(ToD(position), epsilon);
    m_build.clear();
    return index;
}

int CBrush::AddVertexD(const DVector3& position, double epsilon) {
    // The list is searched from its head, where the newest vertex stands.
    for (size_t i = m_build.size(); i-- > 0;) {
        const DVector3& v = m_build[i];
        if (EqualWithin(v.x - position.x, v.y - position.y, v.z - position.z, epsilon))
            return static_cast<int>(i);
    }
    m_build.push_back(position);
    // Corners of brushes written with whole numbers come out a hair off them; put them back.
    auto snap = [](double v) {
        double r = std::round(v);
        return std::fabs(v - r) < 1e-4 ? r : v;
    };
    m_vertices.push_back({ToF({snap(position.x), snap(position.y), snap(position.z)})});
    return static_cast<int>(m_vertices.size() - 1);
}

bool CBrush::AddVertexToFace(CBrushFace& face, int vertex, double limit) {
    std::vector<int>& ring = face.m_ring;
    if (vertex < 0 || vertex >= GetVertexCount()) return false;
    if (std::find(ring.begin(), ring.end(), vertex) != ring.end()) return false;
    if (ring.size() < 2) {
        ring.push_back(vertex);
        return true;
    }
    auto pos = [&](int i) {
        size_t k = static_cast<size_t>(i);
        return k < m_build.size() ? m_build[k] : ToD(m_vertices[k].position);
    };
    const DVector3& normal = m_planes[static_cast<size_t>(face.m_plane)].normalD;
    DVector3 p = pos(vertex);
    for (size_t i = 0; i < ring.size(); ++i) {
        DVector3 a = pos(ring[i]);
        DVector3 b = pos(ring[(i + 1) % ring.size()]);
        DVector3 edgeNormal = CrossD(normal, Sub(b, a));
        // Outside this edge: the corner goes between its ends.
        if (DotD(Sub(p, a), edgeNormal) < limit) {
            ring.insert(ring.begin() + static_cast<long>(i) + 1, vertex);
            return true;
        }
    }
    return false;
}

bool CBrush::BuildFromPlanes(float epsilon) {
    m_vertices.clear();
    m_build.clear();
    m_faces.clear();
    m_valid = false;
    const size_t planeCount = m_planes.size();
    if (planeCount < 4) {
        ClearAll();
        return false;
    }
    for (size_t i = 0; i < planeCount; ++i)
        for (size_t j = i + 1; j < planeCount; ++j) {
            const CBrushPlane &p = m_planes[i], &q = m_planes[j];
            if (PlanesEqualD(q.normalD, q.distanceD, {-p.normalD.x, -p.normalD.y, -p.normalD.z}, -p.distanceD,
                             epsilon)) {
                ClearAll();
                return false;
            }
        }
    // One face per plane, each inserted at the head of the face list.
    m_faces.reserve(planeCount);
    for (size_t i = planeCount; i-- > 0;) {
        m_faces.emplace_back(*this, static_cast<int>(i));
        m_faces.back().m_ring.reserve(4);
    }
    m_vertices.reserve(2 * planeCount);
    m_build.reserve(2 * planeCount);

    const size_t n = m_faces.size();
    std::vector<const CBrushPlane*> planes(n);
    for (size_t i = 0; i < n; ++i)
        planes[i] = &m_planes[static_cast<size_t>(m_faces[i].m_plane)];
    // A corner of faces a, b, c must lie within epsilon of every other face's plane.
    auto tryCorner = [&](size_t a, size_t b, size_t c) {
        DVector3 point;
        if (!IntersectD(*planes[a], *planes[b], *planes[c], point)) return;
        for (size_t f = 0; f < n; ++f) {
            if (f == a || f == b || f == c) continue;
            if (DotD(planes[f]->normalD, point) - planes[f]->distanceD > epsilon) return;
        }
        int vertex = AddVertexD(point, epsilon);
        AddVertexToFace(m_faces[a], vertex, 0.0);
        AddVertexToFace(m_faces[b], vertex, 0.0);
        AddVertexToFace(m_faces[c], vertex, 0.0);
    };
    // Every triple of faces is a candidate corner. The triples are visited in list order, but a pair whose
    // line of intersection misses the brush (with some slack over epsilon) is passed over at once, and
    // along the others only the third faces crossing the line inside the brush are tried: this keeps
    // brushes with hundreds of planes from taking minutes while giving the same corners.
    const double slack = 1e-3;
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
            const CBrushPlane &pa = *planes[a], &pb = *planes[b];
            DVector3 dir = CrossD(pa.normalD, pb.normalD);
            double length = LengthD(dir);
            if (!(length > 1e-6)) {
                // (Nearly) parallel planes: no usable line, try every third face as the plain search does.
                for (size_t c = b + 1; c < n; ++c)
                    tryCorner(a, b, c);
                continue;
            }
            dir = {dir.x / length, dir.y / length, dir.z / length};
            // The point of the line closest to the origin.
            DVector3 u = CrossD(pb.normalD, dir), v = CrossD(dir, pa.normalD);
            double inv = 1.0 / DotD(CrossD(pa.normalD, pb.normalD), dir);
            DVector3 origin{(pa.distanceD * u.x + pb.distanceD * v.x) * inv,
                            (pa.distanceD * u.y + pb.distanceD * v.y) * inv,
                            (pa.distanceD * u.z + pb.distanceD * v.z) * inv};
            double tMin = -std::numeric_limits<double>::infinity(), tMax = -tMin;
            for (size_t f = 0; f < n && tMin <= tMax; ++f) {
                if (f == a || f == b) continue;
                double along = DotD(planes[f]->normalD, dir);
                double room = epsilon + slack - (DotD(planes[f]->normalD, origin) - planes[f]->distanceD);
                if (std::fabs(along) < 1e-9) {
                    if (room < 0) tMin = std::numeric_limits<double>::infinity();
                } else if (along > 0) {
                    tMax = std::min(tMax, room / along);
                } else {
                    tMin = std::max(tMin, room / along);
                }
            }
            if (!(tMin <= tMax)) continue;
            for (size_t c = b + 1; c < n; ++c) {
                double along = DotD(planes[c]->normalD, dir);
                if (std::fabs(along) >= 1e-9) {
                    double t = (planes[c]->distanceD - DotD(planes[c]->normalD, origin)) / along;
                    if (t < tMin - slack || t > tMax + slack) continue;
                }
                tryCorner(a, b, c);
            }
        }
    }

    // Faces that only touch the brush along an edge or at a corner go, with their planes.
    std::erase_if(m_faces, [](const CBrushFace& face) { return face.m_ring.size() <= 2; });
    // Renumber the planes when faces went.
    if (m_faces.size() != planeCount) {
        std::vector<int> remap(planeCount, -1);
        for (const CBrushFace& face : m_faces)
            remap[static_cast<size_t>(face.m_plane)] = 0;
        std::vector<CBrushPlane> kept;
        for (size_t i = 0; i < planeCount; ++i) {
            if (remap[i] < 0) continue;
            remap[i] = static_cast<int>(kept.size());
            kept.push_back(m_planes[i]);
        }
        m_planes = std::move(kept);
        for (CBrushFace& face : m_faces)
            face.m_plane = remap[static_cast<size_t>(face.m_plane)];
    }
    std::vector<DVector3>().swap(m_build);

    if (m_faces.size() < 4 || m_vertices.size() < 4) {
        ClearAll();
        return false;
    }
    m_valid = true;
    return true;
}

void CBrush::SetShaderName(std::string_view name) {
    for (CBrushFace& face : m_faces)
        face.SetShaderName(name);
}

bool CBrush::GetBounds(CVector3& min, CVector3& max) const {
    if (!m_valid || m_vertices.empty()) return false;
    min = max = m_vertices.front().position;
    for (const CBrushVertex& v : m_vertices) {
        min.Set(std::min(min.x, v.position.x), std::min(min.y, v.position.y), std::min(min.z, v.position.z));
        max.Set(std::max(max.x, v.position.x), std::max(max.y, v.position.y), std::max(max.z, v.position.z));
    }
    return true;
}

// ---- terrain prisms ----

bool PrismCorners(std::span<const CBrushPlane> planes, CVector3 top[3], CVector3 bottom[3]) {
    if (planes.size() != 5) return false;
    // Upright sides have a normal z of exactly 0 (two of their three points stand one above the other).
    size_t up = 5, down = 5, sides[3], sideCount = 0;
    for (size_t i = 0; i < 5; ++i) {
        const double z = planes[i].normalD.z;
        if (z == 0.0 && sideCount < 3)
            sides[sideCount++] = i;
        else if (z > 1e-3 && up == 5)
            up = i;
        else if (z < -1e-3 && down == 5)
            down = i;
        else
            return false;
    }
    if (sideCount != 3 || up == 5 || down == 5) return false;
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j) {
            const CBrushPlane &p = planes[i], &q = planes[j];
            if (PlanesEqualD(q.normalD, q.distanceD, {-p.normalD.x, -p.normalD.y, -p.normalD.z}, -p.distanceD,
                             kBrushEpsilon))
                return false;
        }
    // Every corner stands this far inside the planes it is not on, and the points where the top, the
    // bottom and a side meet this far outside one plane: far beyond the tolerance BuildFromPlanes works
    // with, so it finds the same six corners and nothing else.
    constexpr double kClear = 0.25;
    auto meet = [&](size_t a, size_t b, size_t c, DVector3& point) {
        size_t k[3] = {a, b, c};
        std::sort(k, k + 3); // the triple in list order, as BuildFromPlanes takes it
        if (!IntersectD(planes[k[0]], planes[k[1]], planes[k[2]], point)) return 0; // no point
        double outside = -std::numeric_limits<double>::infinity();
        for (size_t f = 0; f < 5; ++f)
            if (f != a && f != b && f != c)
                outside = std::max(outside, DotD(planes[f].normalD, point) - planes[f].distanceD);
        return outside < -kClear ? 1 : outside > kClear ? 0 : -1;
    };
    const size_t pairs[3][2] = {{sides[0], sides[1]}, {sides[0], sides[2]}, {sides[1], sides[2]}};
    DVector3 point;
    for (size_t s : sides)
        if (meet(up, down, s, point) != 0) return false;
    auto snap = [](double v) {
        double r = std::round(v);
        return std::fabs(v - r) < 1e-4 ? r : v;
    };
    for (int k = 0; k < 3; ++k) {
        if (meet(up, pairs[k][0], pairs[k][1], point) != 1) return false;
        top[k] = ToF({snap(point.x), snap(point.y), snap(point.z)});
        if (meet(down, pairs[k][0], pairs[k][1], point) != 1) return false;
        bottom[k] = ToF({snap(point.x), snap(point.y), snap(point.z)});
        // Upright edges that stay upright in floats give sides whose face normals are exactly level.
        if (top[k].x != bottom[k].x || top[k].y != bottom[k].y) return false;
        if (!std::isfinite(top[k].x) || !std::isfinite(top[k].y) || !std::isfinite(top[k].z) ||
            !std::isfinite(bottom[k].z))
            return false;
    }
    // Top corners close together seen from above are merged by the terrain import: leave those to it, and
    // tops or bottoms that turn upright in floats.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(top[i].x - top[j].x) < 0.5f && std::fabs(top[i].y - top[j].y) < 0.5f) return false;
    for (const CVector3* c : {top, bottom}) {
        const DVector3 n = CrossD(Sub(ToD(c[1]), ToD(c[0])), Sub(ToD(c[2]), ToD(c[0])));
        const double length = LengthD(n);
        if (!(length > 0) || !(std::fabs(n.z) > 1e-4 * length)) return false;
    }
    return true;
}

// ---- predicates ----

bool VectorsEqual(const CVector3& a, const CVector3& b, float epsilon) {
    return EqualWithin(a.x - b.x, a.y - b.y, a.z - b.z, epsilon);
}

bool PlanesEqualD(const CBrushPlane& p, const CBrushPlane& q, double epsilon) {
    return PlanesEqualD(p.normalD, p.distanceD, q.normalD, q.distanceD, epsilon);
}

bool PlanesEqual(const CBrushPlane& p, const CBrushPlane& q, float epsilon) {
    return std::fabs(p.distance - q.distance) < epsilon && VectorsEqual(p.normal, q.normal, epsilon);
}

bool PlanesOpposite(const CBrushPlane& p, const CBrushPlane& q, float epsilon) {
    return PlanesEqual(q, CBrushPlane::FromNormal(-p.normal, -p.distance), epsilon);
}

float Determinant3(const CVector3& a, const CVector3& b, const CVector3& c) {
    return Dot(a, Cross(b, c));
}

bool IntersectThreePlanes(const CBrushPlane& p, const CBrushPlane& q, const CBrushPlane& r, CVector3& point) {
    const CVector3 &a = p.normal, &b = q.normal, &c = r.normal;
    float det = Determinant3(a, b, c);
    if (det == 0.0f) return false;
    float inv = 1.0f / det;
    float d1 = p.distance, d2 = q.distance, d3 = r.distance;
    point.x = Determinant3({d1, a.y, a.z}, {d2, b.y, b.z}, {d3, c.y, c.z}) * inv;
    point.y = Determinant3({a.x, d1, a.z}, {b.x, d2, b.z}, {c.x, d3, c.z}) * inv;
    point.z = Determinant3({a.x, a.y, d1}, {b.x, b.y, d2}, {c.x, c.y, d3}) * inv;
    return true;
}

} // namespace moraine
