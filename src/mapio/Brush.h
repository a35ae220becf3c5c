// Convex brushes rebuilt from the plane lines of a Radiant map: planes, corner vertices, faces with an
// ordered ring of corners, and the lists that hold them. The terrain import rebuilds the grid from the
// top faces of these brushes; the other brushes of a map are kept as a coloured "world" for display.
//
// Brushes are built in double precision and stored in single precision: a terrain exported far from
// the map origin has corners at coordinates where a float cannot resolve the 0.05 brush tolerance.
#pragma once

#include "common/RayTests.h"
#include "common/Vector.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

struct DVector3 {
    double x = 0, y = 0, z = 0;
};

// The tolerance of every brush operation, in map units.
inline constexpr float kBrushEpsilon = 0.05f;
// Brushes with more distinct planes than this are dropped: the corner search is cubic in the plane
// count, and no brush an editor writes comes close.
inline constexpr int kMaxBrushPlanes = 256;

struct CBrushPlane {
    CVector3 normal{0, 0, 1}; // unit length
    float distance = 0;       // Dot(normal, p) == distance for points p of the plane
    // The same plane in double precision, as computed from the map's points.
    DVector3 normalD{0, 0, 1};
    double distanceD = 0;

    // normal = normalise((p3 - p1) x (p2 - p1)), distance = normal . p1. False when the three points do
    // not span a plane or are not finite numbers.
    static bool FromPoints(const DVector3& p1, const DVector3& p2, const DVector3& p3, CBrushPlane& plane);
    static CBrushPlane FromNormal(const CVector3& normal, float distance);
};

struct CBrushVertex {
    CVector3 position;
};

class CBrush;

class CBrushFace {
public:
    CBrushFace(const CBrush& brush, int plane) : m_brush(&brush), m_plane(plane) {}

    const CBrushPlane& GetPlane() const;
    int GetPlaneIndex() const { return m_plane; }
    // The ring of corners in boundary order from its head (counter-clockwise seen from outside), as
    // indices into the brush's vertices.
    const std::vector<int>& GetRing() const { return m_ring; }
    int GetVertexCount() const { return static_cast<int>(m_ring.size()); }
    const CVector3& GetRingVertex(int i) const;

    // Inserts the vertex where it keeps the ring convex (limit 0); false when it is already there or
    // lies inside every edge.
    bool AddVertex(int vertex, float limit);
    // Normal from the ring: the head, its successor and the later corner closest to a right angle.
    bool ComputeNormal(CVector3& normal) const;

    const std::string& GetShaderName() const { return m_shader; }
    void SetShaderName(std::string_view name) { m_shader = name; }

    // Display colour of the world view (RGB 0..1); none until the world display sets one.
    const std::optional<CVector3>& GetColour() const { return m_colour; }
    void SetColour(const CVector3& colour) { m_colour = colour; }
    void ReleaseColour() { m_colour.reset(); }

private:
    friend class CBrush;
    const CBrush* m_brush;
    int m_plane;
    std::vector<int> m_ring;
    std::string m_shader;
    std::optional<CVector3> m_colour;
};

class CBrush {
public:
    CBrush() { m_planes.reserve(6); }
    // Faces refer back to their brush, so a brush stays where it was made.
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;
    virtual ~CBrush() = default;

    // The equal plane already held (PlanesEqual within the brush tolerance), else the new plane inserted
    // at the head of the plane list. Returns its index in GetPlanes().
    int AddPlane(const CBrushPlane& plane);
    // Finds the corners and faces of the brush from its planes; false (and everything cleared) for fewer
    // than four planes, two opposite planes, or planes enclosing fewer than four corners.
    bool BuildFromPlanes(float epsilon = kBrushEpsilon);
    // The vertex within epsilon of position, else a new one. Returns its index in GetVertices().
    int AddVertex(const CVector3& position, float epsilon = kBrushEpsilon);
    void SetShaderName(std::string_view name);
    bool GetBounds(CVector3& min, CVector3& max) const;

    bool IsValid() const { return m_valid; }
    int GetFaceCount() const { return static_cast<int>(m_faces.size()); }
    int GetPlaneCount() const { return static_cast<int>(m_planes.size()); }
    int GetVertexCount() const { return static_cast<int>(m_vertices.size()); }
    // Planes and faces in list order (head first); vertices in creation order.
    const std::vector<CBrushPlane>& GetPlanes() const { return m_planes; }
    const std::vector<CBrushVertex>& GetVertices() const { return m_vertices; }
    const std::vector<CBrushFace>& GetFaces() const { return m_faces; }
    std::vector<CBrushFace>& GetFaces() { return m_faces; }

private:
    friend class CBrushFace;
    void ClearAll();
    int AddVertexD(const DVector3& position, double epsilon);
    bool AddVertexToFace(CBrushFace& face, int vertex, double limit);

    std::vector<CBrushPlane> m_planes;
    std::vector<CBrushVertex> m_vertices;
    // Double-precision corners while building; empty afterwards.
    std::vector<DVector3> m_build;
    std::vector<CBrushFace> m_faces;
    bool m_valid = false;
};

// Brushes collected for removal; does not own them.
using CBrushRefList = std::vector<const CBrush*>;

// An owning list of brushes; Add inserts at the head, so a parsed entity lists its brushes in reverse
// file order.
class CBrushList {
public:
    CBrushList() = default;
    CBrushList(const CBrushList&) = delete;
    CBrushList& operator=(const CBrushList&) = delete;
    virtual ~CBrushList() = default;

    // Empties the list and parses every brush of an entity's text (from its '{' to its '}'); malformed
    // brushes and patches are skipped. False (list empty) when the text does not start with '{'.
    bool ParseEntity(std::string_view text);

    void Add(std::unique_ptr<CBrush> brush) { m_brushes.push_front(std::move(brush)); }
    std::unique_ptr<CBrush> RemoveHead();
    void Clear() { m_brushes.clear(); }
    int GetCount() const { return static_cast<int>(m_brushes.size()); }
    bool Contains(const CBrush* brush) const;
    bool Remove(const CBrush* brush);
    // Moves every brush, from the head, to the head of other; returns how many.
    int MoveAllTo(CBrushList& other);
    int RemoveReferenced(const CBrushRefList& refs);
    // Releases the display colour of every face.
    void ReleaseColours();

    // Brushes dropped by the last ParseEntity as malformed (for the readers' reports).
    int GetDroppedCount() const { return m_dropped; }

    // Iteration in list order (head first).
    auto begin() const { return m_brushes.begin(); }
    auto end() const { return m_brushes.end(); }
    CBrush& Front() { return *m_brushes.front(); }

private:
    std::deque<std::unique_ptr<CBrush>> m_brushes;
    int m_dropped = 0;
};

// A number of a brush line as ConvertNumber reads it, without its cost for the short decimals maps hold.
double ReadMapNumber(std::string_view token);

// Told each complete brush of an entity's text: its planes in file order (repeated ones once, lines on
// which three points span no plane left out) and the shader of its last line. False counts the brush
// as dropped.
using BrushPlanesVisitor = std::function<bool(std::span<const CBrushPlane> planes, std::string_view shader)>;
// Walks the brushes of an entity's text (from its '{' to its '}') as ParseEntity reads them, without
// building them; patches are skipped. Returns how many brushes were dropped (cut off, too many planes, or
// refused by visit), -1 when the text does not start with '{'.
int ForEachBrushPlanes(std::string_view text, const BrushPlanesVisitor& visit);

// The corners of a terrain brush as BuildFromPlanes finds them, without building it: five planes, three
// upright sides, a top facing up and a bottom facing down, every corner well clear of the other planes.
// top[k] and bottom[k] stand one above the other. False for any other brush (build it then).
bool PrismCorners(std::span<const CBrushPlane> planes, CVector3 top[3], CVector3 bottom[3]);

// Predicates of the brush code (all with the brush tolerance passed in).
bool VectorsEqual(const CVector3& a, const CVector3& b, float epsilon);
bool PlanesEqual(const CBrushPlane& p, const CBrushPlane& q, float epsilon);
bool PlanesOpposite(const CBrushPlane& p, const CBrushPlane& q, float epsilon);
float Determinant3(const CVector3& a, const CVector3& b, const CVector3& c);
// The same test in double precision, as brushes are built.
bool PlanesEqualD(const CBrushPlane& p, const CBrushPlane& q, double epsilon);
bool IntersectThreePlanes(const CBrushPlane& p, const CBrushPlane& q, const CBrushPlane& r, CVector3& point);

} // namespace moraine
