#include "mapio/TerrainMerge.h"

#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>

namespace moraine {

namespace {

struct P {
    int x, y; // column and row
};

long long Cross(P o, P a, P b) {
    return static_cast<long long>(a.x - o.x) * (b.y - o.y) - static_cast<long long>(a.y - o.y) * (b.x - o.x);
}

// Grid positions as the brush writer puts them in the map: single-precision sums, rounded as "%1.0f"
// rounds them, heights floored first.
struct WrittenGrid {
    std::vector<double> x, y, z;
    explicit WrittenGrid(const CTerrainGrid& grid) {
        const CVector3 origin = grid.GetOrigin();
        for (int col = 0; col < grid.vertsX(); ++col)
            x.push_back(std::nearbyint(static_cast<double>(grid.GetColumnX(col) + origin.x)));
        for (int row = 0; row < grid.vertsY(); ++row)
            y.push_back(std::nearbyint(static_cast<double>(grid.GetRowY(row) + origin.y)));
        const float* heights = grid.HeightBuffer(0);
        z.resize(static_cast<size_t>(grid.vertexCount()));
        for (size_t i = 0; i < z.size(); ++i)
            z[i] = std::nearbyint(static_cast<double>(std::floor(heights[i]) + origin.z));
    }
};

// The plane through a triangle's written corners, evaluated at grid vertices.
class Plane {
public:
    Plane(const WrittenGrid& w, int vertsX, P a, P b, P c) : m_w(w) {
        const P p[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            m_x[k] = w.x[size_t(p[k].x)];
            m_y[k] = w.y[size_t(p[k].y)];
            m_z[k] = w.z[size_t(p[k].x + p[k].y * vertsX)];
        }
        m_d = (m_x[1] - m_x[0]) * (m_y[2] - m_y[0]) - (m_x[2] - m_x[0]) * (m_y[1] - m_y[0]);
    }
    double At(P p) const {
        const double px = m_w.x[size_t(p.x)] - m_x[0], py = m_w.y[size_t(p.y)] - m_y[0];
        const double l1 = (px * (m_y[2] - m_y[0]) - (m_x[2] - m_x[0]) * py) / m_d;
        const double l2 = ((m_x[1] - m_x[0]) * py - px * (m_y[1] - m_y[0])) / m_d;
        return m_z[0] + l1 * (m_z[1] - m_z[0]) + l2 * (m_z[2] - m_z[0]);
    }

private:
    const WrittenGrid& m_w;
    double m_x[3], m_y[3], m_z[3], m_d;
};

// Calls visit(p) for every lattice point of the closed triangle other than its corners, until it
// returns false; returns false then.
template <typename Visit> bool EachDropped(P a, P b, P c, Visit&& visit) {
    const long long o = Cross(a, b, c);
    if (o == 0) return true;
    const int x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const int y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const P p{x, y};
            const long long s1 = Cross(a, b, p), s2 = Cross(b, c, p), s3 = Cross(c, a, p);
            const bool inside = o > 0 ? (s1 >= 0 && s2 >= 0 && s3 >= 0) : (s1 <= 0 && s2 <= 0 && s3 <= 0);
            if (!inside) continue;
            if ((x == a.x && y == a.y) || (x == b.x && y == b.y) || (x == c.x && y == c.y)) continue;
            if (!visit(p)) return false;
        }
    return true;
}

// Whole-unit heights make exactly planar blocks agree to rounding error only.
constexpr double kPlanarSlack = 1e-6;

class Merger {
public:
    Merger(const CTerrainGrid& grid, double tolerance, const std::vector<uint8_t>& pinned)
        : m_grid(grid), m_w(grid), m_tolerance(std::max(0.0, tolerance)), m_pinned(pinned),
          m_cellsX(grid.cellsX()), m_cellsY(grid.cellsY()) {
        m_side = 1;
        while (m_side < std::max(m_cellsX, m_cellsY))
            m_side *= 2;
        m_stride = m_side + 1;
        m_active.assign(size_t(m_stride) * size_t(m_stride), 0);
        for (int y = 0; y <= m_side; ++y)
            for (int x = 0; x <= m_side; ++x)
                if (!Inside({x, y}) || m_pinned[size_t(x + y * grid.vertsX())]) Active({x, y}) = 1;
        Refine();
    }

    // The leaves of the network, each triangle with its long edge a-b and right-angled corner c.
    template <typename Leaf> void Walk(Leaf&& leaf) const {
        const P a{0, 0}, b{m_side, m_side};
        Descend(a, b, {m_side, 0}, leaf);
        Descend(b, a, {0, m_side}, leaf);
    }

private:
    bool Inside(P p) const { return p.x <= m_cellsX && p.y <= m_cellsY; }
    uint8_t& Active(P p) { return m_active[size_t(p.x + p.y * m_stride)]; }
    uint8_t IsActive(P p) const { return m_active[size_t(p.x + p.y * m_stride)]; }

    // True when the triangle may stand for the ground beneath it.
    bool Fits(P a, P b, P c) const {
        if (!Inside(a) || !Inside(b) || !Inside(c)) return false;
        const int vertsX = m_grid.vertsX();
        const Plane plane(m_w, vertsX, a, b, c);
        return EachDropped(a, b, c, [&](P p) {
            const size_t i = size_t(p.x + p.y * vertsX);
            return !m_pinned[i] && std::fabs(m_w.z[i] - plane.At(p)) <= m_tolerance + kPlanarSlack;
        });
    }

    // Marks the middle points where the network must split, finest level first. A point is the middle
    // of the long edge its two triangles share; it is kept when either triangle does not fit, or when a
    // finer kept point needs its triangles to exist. Squares of side s are cut along one diagonal
    // (both ways alternating), their halves into four triangles around the centre, and those at the
    // middle of each side.
    void Refine() {
        for (int s = 2; s <= m_side; s *= 2) {
            const int h = s / 2;
            for (int along = 0; along < 2; ++along)
                for (int j = 0; j <= m_side; j += s)
                    for (int i = h; i < m_side; i += s) {
                        // The middle of a side of length s, with the centres of the squares on both sides.
                        const P m = along ? P{j, i} : P{i, j};
                        const P a = along ? P{j, i - h} : P{i - h, j};
                        const P b = along ? P{j, i + h} : P{i + h, j};
                        P centres[2];
                        int n = 0;
                        if (j > 0) centres[n++] = along ? P{j - h, i} : P{i, j - h};
                        if (j < m_side) centres[n++] = along ? P{j + h, i} : P{i, j + h};
                        if (!IsActive(m))
                            for (int k = 0; k < n && !IsActive(m); ++k)
                                if (!Fits(a, b, centres[k])) Active(m) = 1;
                        if (IsActive(m))
                            for (int k = 0; k < n; ++k)
                                Active(centres[k]) = 1;
                    }
            for (int y = h; y < m_side; y += s)
                for (int x = h; x < m_side; x += s) {
                    const P m{x, y};
                    P a, b, c1, c2;
                    Diagonal(m, s, a, b, c1, c2);
                    if (!IsActive(m) && (!Fits(a, b, c1) || !Fits(a, b, c2))) Active(m) = 1;
                    // The square's halves come from splitting the two triangles on its off-diagonal corners.
                    if (IsActive(m) && s < m_side) {
                        Active(c1) = 1;
                        Active(c2) = 1;
                    }
                }
        }
    }

    // The diagonal a-b of the square of side s centred on m, and its two other corners.
    void Diagonal(P m, int s, P& a, P& b, P& c1, P& c2) const {
        const int h = s / 2;
        const bool rising = s == m_side || (((m.x - h) / s + (m.y - h) / s) % 2 == 0);
        if (rising) {
            a = {m.x - h, m.y - h};
            b = {m.x + h, m.y + h};
            c1 = {m.x + h, m.y - h};
            c2 = {m.x - h, m.y + h};
        } else {
            a = {m.x - h, m.y + h};
            b = {m.x + h, m.y - h};
            c1 = {m.x - h, m.y - h};
            c2 = {m.x + h, m.y + h};
        }
    }

    template <typename Leaf> void Descend(P a, P b, P c, Leaf& leaf) const {
        if ((a.x + b.x) % 2 == 0 && (a.y + b.y) % 2 == 0) {
            const P m{(a.x + b.x) / 2, (a.y + b.y) / 2};
            if (IsActive(m)) {
                Descend(a, c, m, leaf);
                Descend(c, b, m, leaf);
                return;
            }
        }
        if (Inside(a) && Inside(b) && Inside(c)) leaf(a, b, c);
    }

    const CTerrainGrid& m_grid;
    const WrittenGrid m_w;
    const double m_tolerance;
    const std::vector<uint8_t>& m_pinned;
    const int m_cellsX, m_cellsY;
    int m_side = 1, m_stride = 2;
    std::vector<uint8_t> m_active;
};

CMergedTriangle Counterclockwise(const CTerrainGrid& grid, P a, P b, P c, int source) {
    if (Cross(a, b, c) < 0) std::swap(b, c);
    CMergedTriangle t;
    t.v[0] = grid.VertexIndex(a.x, a.y);
    t.v[1] = grid.VertexIndex(b.x, b.y);
    t.v[2] = grid.VertexIndex(c.x, c.y);
    t.source = source;
    return t;
}

P Lattice(const CTerrainGrid& grid, int vertex) {
    return {vertex % grid.vertsX(), vertex / grid.vertsX()};
}

} // namespace

std::vector<uint8_t> MergePinnedVertices(const CTerrainGrid& grid, bool exportAllTriangles) {
    const int vx = grid.vertsX(), vy = grid.vertsY();
    std::vector<uint8_t> pinned(size_t(std::max(grid.vertexCount(), 0)), 0);
    for (int row = 0; row < vy; ++row)
        for (int col = 0; col < vx; ++col) {
            bool keep = col == 0 || row == 0 || col == vx - 1 || row == vy - 1;
            const int index = grid.GetAlphaIndex(col, row);
            for (int dy = -1; dy <= 1 && !keep; ++dy)
                for (int dx = -1; dx <= 1 && !keep; ++dx) {
                    const int c = col + dx, r = row + dy;
                    if (c >= 0 && r >= 0 && c < vx && r < vy && grid.GetAlphaIndex(c, r) != index)
                        keep = true;
                }
            pinned[size_t(grid.VertexIndex(col, row))] = keep;
        }
    if (!exportAllTriangles)
        for (int t = 0; t < grid.triangleCount(); ++t)
            if (grid.IsExcluded(t)) {
                int v[3];
                grid.TriangleVertices(t, v);
                for (int k : v)
                    pinned[size_t(k)] = 1;
            }
    return pinned;
}

void PinGroundUnder(const CTerrainGrid& grid, const std::vector<CVector3>& points,
                    std::vector<uint8_t>& pinned) {
    if (grid.cellCount() == 0 || pinned.size() < size_t(grid.vertexCount())) return;
    for (const CVector3& p : points) {
        if (!grid.ContainsPoint(p.x, p.y)) continue;
        const int col = std::clamp(grid.ColumnAtOrBelow(p.x), 0, grid.cellsX() - 1);
        const int row = std::clamp(grid.RowAtOrBelow(p.y), 0, grid.cellsY() - 1);
        for (int r = row; r <= row + 1; ++r)
            for (int c = col; c <= col + 1; ++c)
                pinned[size_t(grid.VertexIndex(c, r))] = 1;
    }
}

std::vector<CMergedTriangle> MergeFlatGround(const CTerrainGrid& grid, double tolerance,
                                             bool exportAllTriangles, const std::vector<uint8_t>& pinned) {
    std::vector<CMergedTriangle> result;
    if (grid.cellCount() == 0 || pinned.size() < size_t(grid.vertexCount())) return result;
    const Merger merger(grid, std::isfinite(tolerance) ? tolerance : 0.0, pinned);

    struct Half {
        P a, b, c;
        int cell;
    };
    std::vector<Half> halves;
    std::vector<uint8_t> halvesInCell(size_t(grid.cellCount()), 0);
    // Sorted by (cell, rank): larger triangles come before the cell they start in, which keeps the text
    // of a grid where nothing merges as it was.
    std::vector<std::pair<long long, CMergedTriangle>> out;
    auto add = [&](int cell, int rank, const CMergedTriangle& t) {
        out.emplace_back(static_cast<long long>(cell) * 4 + rank, t);
    };
    merger.Walk([&](P a, P b, P c) {
        const int minX = std::min({a.x, b.x, c.x}), minY = std::min({a.y, b.y, c.y});
        if (std::abs(a.x - b.x) == 1) {
            // Half a cell: its diagonal is the long edge.
            const int cell = minX + minY * grid.cellsX();
            halves.push_back({a, b, c, cell});
            ++halvesInCell[size_t(cell)];
            return;
        }
        const int col = std::min((a.x + b.x + c.x) / 3, grid.cellsX() - 1);
        const int row = std::min((a.y + b.y + c.y) / 3, grid.cellsY() - 1);
        add(col + row * grid.cellsX(), 0, Counterclockwise(grid, a, b, c, -1));
    });
    auto exported = [&](int t) { return exportAllTriangles || !grid.IsExcluded(t); };
    for (const Half& half : halves) {
        int t0 = 0, t1 = 0;
        grid.GetCellTriangles(half.cell % grid.cellsX(), half.cell / grid.cellsX(), t0, t1);
        if (halvesInCell[size_t(half.cell)] == 2) {
            // The whole cell is kept: its own triangles, with its own diagonal.
            if (half.c.y != std::min({half.a.y, half.b.y, half.c.y})) continue; // once per cell
            for (int t : {t0, t1}) {
                if (!exported(t)) continue;
                int v[3];
                grid.TriangleVertices(t, v);
                add(half.cell, 1 + (t & 1), {{v[0], v[1], v[2]}, t});
            }
            continue;
        }
        // Half of a cell whose other half merged: one of the cell's own triangles when the diagonals agree.
        int source = -1;
        for (int t : {t0, t1}) {
            int v[3];
            grid.TriangleVertices(t, v);
            bool same = true;
            for (int k : v) {
                const P p = Lattice(grid, k);
                same = same && ((p.x == half.a.x && p.y == half.a.y) ||
                                (p.x == half.b.x && p.y == half.b.y) || (p.x == half.c.x && p.y == half.c.y));
            }
            if (same) source = t;
        }
        if (source >= 0 && !exported(source)) continue;
        add(half.cell, 1 + (source >= 0 ? (source & 1) : 0),
            Counterclockwise(grid, half.a, half.b, half.c, source));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    result.reserve(out.size());
    for (const auto& item : out)
        result.push_back(item.second);
    return result;
}

double MergedHeightError(const CTerrainGrid& grid, const std::vector<CMergedTriangle>& triangles) {
    const WrittenGrid w(grid);
    double worst = 0;
    for (const CMergedTriangle& t : triangles) {
        const P a = Lattice(grid, t.v[0]), b = Lattice(grid, t.v[1]), c = Lattice(grid, t.v[2]);
        const Plane plane(w, grid.vertsX(), a, b, c);
        EachDropped(a, b, c, [&](P p) {
            worst = std::max(worst, std::fabs(w.z[size_t(grid.VertexIndex(p.x, p.y))] - plane.At(p)));
            return true;
        });
    }
    return worst;
}

} // namespace moraine
