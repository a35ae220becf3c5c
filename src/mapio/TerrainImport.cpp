#include "mapio/TerrainImport.h"

#include "mapio/MapEntityEditor.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace moraine {

namespace {

// A face counts as upward when its normal's z is above this. Exported side faces are exactly vertical,
// so a small positive threshold tells them apart from the top even on steep, fine terrain, where the
// top's normal z falls well under a thousandth.
constexpr float kUpwardNormalZ = 1e-6f;

// The first upward face of a brush (its walkable top), or null.
const CBrushFace* TopFace(const CBrush& brush) {
    for (const CBrushFace& face : brush.GetFaces()) {
        CVector3 n;
        if (!face.ComputeNormal(n)) return nullptr;
        if (n.z > kUpwardNormalZ) return &face;
    }
    return nullptr;
}

// Cells along one axis from the positions of the terrain's vertex columns (or rows). Exported positions
// are rounded to whole units, so single cells differ in width when the cell width is not whole; counting
// the gaps between distinct positions, each in units of the typical gap, gives the count back exactly,
// also when whole columns are missing because every triangle touching them was excluded.
double CountCells(const std::vector<float>& positions) {
    std::vector<double> gaps;
    for (size_t i = 1; i < positions.size(); ++i) {
        double gap = static_cast<double>(positions[i]) - positions[i - 1];
        if (gap > 0.5) gaps.push_back(gap);
    }
    if (gaps.empty()) return 0;
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    double typical = sorted[sorted.size() / 2];
    double cells = 0;
    for (double gap : gaps) {
        cells += std::max(1.0, std::floor(gap / typical + 0.5));
        if (cells > kMaxImportCells) break;
    }
    return cells;
}

// The distinct x (axis 0) or y (axis 1) positions of the tops' corners in increasing order. A terrain
// repeats each column's position thousands of times: a small hash set finds the distinct ones without
// sorting them all.
std::vector<float> DistinctPositions(const std::vector<CTerrainBrushSummary::Top>& tops, int axis) {
    constexpr uint32_t kEmpty = 0xffffffffu; // a NaN: corners here are finite
    std::vector<uint32_t> table(4096, kEmpty);
    size_t used = 0;
    int shift = 32 - 12;
    auto insert = [&](uint32_t key) {
        size_t mask = table.size() - 1;
        for (size_t i = (key * 0x9e3779b1u) >> shift;; i = (i + 1) & mask) {
            if (table[i] == key) return false;
            if (table[i] == kEmpty) {
                table[i] = key;
                return true;
            }
        }
    };
    for (const CTerrainBrushSummary::Top& top : tops)
        for (const CVector3& v : top.corner) {
            float f = axis == 0 ? v.x : v.y;
            if (f == 0.0f) f = 0.0f; // one zero, whatever its sign
            uint32_t key;
            std::memcpy(&key, &f, sizeof key);
            if (!insert(key)) continue;
            if (++used * 2 > table.size()) {
                std::vector<uint32_t> old(table.size() * 2, kEmpty);
                old.swap(table);
                --shift;
                for (uint32_t k : old)
                    if (k != kEmpty) insert(k);
            }
        }
    std::vector<float> positions;
    positions.reserve(used);
    for (uint32_t k : table)
        if (k != kEmpty) {
            float f;
            std::memcpy(&f, &k, sizeof f);
            positions.push_back(f);
        }
    std::sort(positions.begin(), positions.end());
    return positions;
}

// The three corners of a top face, in ring order. A steep top can meet the bottom within the brush
// tolerance just beyond the prism and gain a sliver corner next to a true one (within half a unit seen
// from above, and lower); such a pair counts as its higher corner. Tops with more corners than that
// (not written by the export) use the three spanning the largest area seen from above.
bool TopCorners(const CBrushFace& top, CVector3 corner[3]) {
    std::vector<CVector3> kept;
    for (int i = 0; i < top.GetVertexCount(); ++i) {
        const CVector3& v = top.GetRingVertex(i);
        auto near = std::find_if(kept.begin(), kept.end(), [&](const CVector3& k) {
            return std::fabs(k.x - v.x) < 0.5f && std::fabs(k.y - v.y) < 0.5f;
        });
        if (near == kept.end())
            kept.push_back(v);
        else if (v.z > near->z)
            *near = v;
    }
    const size_t n = kept.size();
    if (n < 3) return false;
    size_t best[3] = {0, 1, 2};
    double bestArea = -1;
    for (size_t i = 0; i < n && n > 3; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const CVector3 &a = kept[i], &b = kept[j], &c = kept[k];
                double area = std::fabs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                                        (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x));
                if (area > bestArea) {
                    bestArea = area;
                    best[0] = i;
                    best[1] = j;
                    best[2] = k;
                }
            }
    for (int c = 0; c < 3; ++c)
        corner[c] = kept[best[c]];
    return true;
}

// Three finite numbers and blanks around them ("x y z"), nothing else.
bool ParseVectorKey(const std::string& text, double out[3]) {
    const char* p = text.data();
    const char* const end = p + text.size();
    auto blanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    };
    for (int k = 0; k < 3; ++k) {
        blanks();
        const auto [next, ec] = std::from_chars(p, end, out[k]);
        if (ec != std::errc() || !std::isfinite(out[k])) return false;
        p = next;
        if (p < end && *p != ' ' && *p != '\t') return false;
    }
    blanks();
    return p == end;
}

// The whole cells the keys' span [keyLow, keyHigh] adds to the brushes' span [low, high] along one axis,
// before and after; why not when the keys do not hold the brushes or reach beyond them by part of a cell
// (each corner was rounded to a whole unit, so a unit of slack is allowed).
std::string ExtraCells(double keyLow, double keyHigh, double low, double high, double cellWidth, int& before,
                       int& after) {
    constexpr double kSlack = 0.5;
    if (keyLow > low + kSlack || keyHigh < high - kSlack) return "they do not hold the terrain's brushes";
    auto whole = [&](double extra, int& cells) {
        const double k = std::max(0.0, extra) / cellWidth;
        const double rounded = std::floor(k + 0.5);
        if (rounded > kMaxImportCells) {
            cells = kMaxImportCells + 1; // too many, whatever the fraction
            return true;
        }
        if (std::fabs(k - rounded) * cellWidth > 1.0 + 1e-3) return false;
        cells = static_cast<int>(rounded);
        return true;
    };
    if (!whole(low - keyLow, before) || !whole(keyHigh - high, after))
        return "they do not reach beyond the brushes by whole cells";
    return {};
}

// Applies the entity's "min" and "max" keys to the brushes' bounds and cell counts; why they are passed
// over otherwise.
std::string SpanEntityBounds(const CTerrainBrushSummary& summary, CVector3& mins, CVector3& maxs,
                             double& cellsX, double& cellsY) {
    // As q3map2 reads them: a key left out leaves that side at the brushes' bounds.
    double low[3] = {mins.x, mins.y, mins.z}, high[3] = {maxs.x, maxs.y, maxs.z};
    if ((summary.minKey && !ParseVectorKey(*summary.minKey, low)) ||
        (summary.maxKey && !ParseVectorKey(*summary.maxKey, high)))
        return "they are not three numbers each";
    if (low[2] > mins.z + 0.5 || high[2] < maxs.z - 0.5) return "they do not hold the terrain's brushes";
    int left = 0, right = 0, bottom = 0, top = 0;
    const double widthX = static_cast<double>(maxs.x) - mins.x, widthY = static_cast<double>(maxs.y) - mins.y;
    if (std::string why = ExtraCells(low[0], high[0], mins.x, maxs.x, widthX / cellsX, left, right);
        !why.empty())
        return why;
    if (std::string why = ExtraCells(low[1], high[1], mins.y, maxs.y, widthY / cellsY, bottom, top);
        !why.empty())
        return why;
    if (cellsX + left + right > kMaxImportCells || cellsY + bottom + top > kMaxImportCells)
        return "they span more than " + std::to_string(kMaxImportCells) + " x " +
               std::to_string(kMaxImportCells) + " cells";
    if (left + right + bottom + top == 0) return {};
    cellsX += left + right;
    cellsY += bottom + top;
    // The keys are the rounded corners of the whole grid, as the brushes' bounds are of their part.
    mins.x = static_cast<float>(low[0]);
    maxs.x = static_cast<float>(high[0]);
    mins.y = static_cast<float>(low[1]);
    maxs.y = static_cast<float>(high[1]);
    return {};
}

// A top in grid vertex coordinates, heights above the grid's base.
struct MergedTop {
    int col[3], row[3];
    double z[3];
};

long long LatticeCross(int ax, int ay, int bx, int by, int cx, int cy) {
    return static_cast<long long>(bx - ax) * (cy - ay) - static_cast<long long>(by - ay) * (cx - ax);
}

// A top spanning more than one cell (merged flat ground): every grid vertex under it takes the height of
// its plane, and the cells it covers are not excluded; a cell it covers half of gets the diagonal along its
// edge. False, changing nothing, for a top within one cell or one reaching beyond the grid.
bool FillMergedTop(CTerrainGrid& grid, const MergedTop& t) {
    const int c0 = std::min({t.col[0], t.col[1], t.col[2]}), c1 = std::max({t.col[0], t.col[1], t.col[2]});
    const int r0 = std::min({t.row[0], t.row[1], t.row[2]}), r1 = std::max({t.row[0], t.row[1], t.row[2]});
    if (c1 - c0 <= 1 && r1 - r0 <= 1) return false;
    if (c0 < 0 || r0 < 0 || c1 >= grid.vertsX() || r1 >= grid.vertsY()) return false;
    const long long area = LatticeCross(t.col[0], t.row[0], t.col[1], t.row[1], t.col[2], t.row[2]);
    if (area == 0) return false;
    auto inside = [&](int col, int row, double weight[3]) {
        for (int k = 0; k < 3; ++k) {
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            const long long w = LatticeCross(t.col[a], t.row[a], t.col[b], t.row[b], col, row);
            if ((area > 0 && w < 0) || (area < 0 && w > 0)) return false;
            weight[k] = static_cast<double>(w) / static_cast<double>(area);
        }
        return true;
    };
    double w[3];
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col)
            if (inside(col, row, w))
                grid.SetHeight(col, row, static_cast<float>(w[0] * t.z[0] + w[1] * t.z[1] + w[2] * t.z[2]));
    for (int row = r0; row < r1; ++row)
        for (int col = c0; col < c1; ++col) {
            // Corners south-west, south-east, north-west, north-east.
            const int cc[4] = {col, col + 1, col, col + 1}, rr[4] = {row, row, row + 1, row + 1};
            int in = 0, out = -1;
            for (int k = 0; k < 4; ++k) {
                if (inside(cc[k], rr[k], w))
                    ++in;
                else
                    out = k;
            }
            if (in < 3) continue;
            if (in == 3) grid.GetFace(col, row).diagonal = out == 0 || out == 3 ? 0 : 1;
            int t0 = 0, t1 = 0;
            grid.GetCellTriangles(col, row, t0, t1);
            for (int tri : {t0, t1}) {
                int v[3];
                grid.TriangleVertices(tri, v);
                bool covered = true;
                for (int k : v)
                    covered = covered && inside(k % grid.vertsX(), k / grid.vertsX(), w);
                if (covered) grid.SetExcluded(tri, false);
            }
        }
    return true;
}

bool Finite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool BuildFromBrushes(CTerrainGrid& grid, const CBrushList& brushes, std::string& error,
                      const std::function<void()>& beforeChange) {
    return RebuildGridFromBrushes(grid, brushes, error, beforeChange) == GridRebuild::Built;
}

CTerrainBrushSummary::CTerrainBrushSummary() {
    const float big = std::numeric_limits<float>::max();
    mins = {big, big, big};
    maxs = {-big, -big, -big};
    lowest = std::numeric_limits<double>::infinity();
}

void CTerrainBrushSummary::Add(const CBrush& brush) {
    if (brush.GetFaceCount() != 5) return;
    CVector3 bmin, bmax;
    if (!brush.GetBounds(bmin, bmax)) return;
    if (!Finite(bmin) || !Finite(bmax)) {
        nonFinite = true;
        return;
    }
    ++brushes;
    mins.Set(std::min(mins.x, bmin.x), std::min(mins.y, bmin.y), std::min(mins.z, bmin.z));
    maxs.Set(std::max(maxs.x, bmax.x), std::max(maxs.y, bmax.y), std::max(maxs.z, bmax.z));
    for (const CBrushFace& face : brush.GetFaces()) {
        CVector3 n;
        if (!face.ComputeNormal(n)) break;
        if (!(n.z > kUpwardNormalZ)) continue;
        for (int i = 0; i < face.GetVertexCount(); ++i)
            lowest = std::min<double>(lowest, face.GetRingVertex(i).z);
    }
    Top top;
    if (const CBrushFace* face = TopFace(brush); face && TopCorners(*face, top.corner)) {
        if (tops.size() < kMaxTops)
            tops.push_back(top);
        else
            tooMany = true;
    }
}

void CTerrainBrushSummary::AddPrism(const CVector3 top[3], const CVector3 bottom[3]) {
    ++brushes;
    for (int k = 0; k < 3; ++k)
        for (const CVector3& v : {top[k], bottom[k]}) {
            mins.Set(std::min(mins.x, v.x), std::min(mins.y, v.y), std::min(mins.z, v.z));
            maxs.Set(std::max(maxs.x, v.x), std::max(maxs.y, v.y), std::max(maxs.z, v.z));
        }
    lowest = std::min({lowest, static_cast<double>(top[0].z), static_cast<double>(top[1].z),
                       static_cast<double>(top[2].z)});
    if (tops.size() >= kMaxTops) {
        tooMany = true;
        return;
    }
    tops.push_back({{top[0], top[1], top[2]}});
}

void CTerrainBrushSummary::AddEntity(std::string_view text) {
    const size_t first = tops.size();
    ForEachBrushPlanes(text, [this](std::span<const CBrushPlane> planes, std::string_view) {
        CVector3 top[3], bottom[3];
        if (PrismCorners(planes, top, bottom)) {
            AddPrism(top, bottom);
            return true;
        }
        // Any other brush is built whole, as the world's brushes are.
        CBrush brush;
        for (const CBrushPlane& plane : planes)
            brush.AddPlane(plane);
        if (!brush.BuildFromPlanes(kBrushEpsilon)) return false;
        Add(brush);
        return true;
    });
    // A parsed list holds an entity's brushes last first: the tops keep that order.
    std::reverse(tops.begin() + static_cast<long>(first), tops.end());
}

GridRebuild RebuildGridFromBrushes(CTerrainGrid& grid, const CBrushList& brushes, std::string& error,
                                   const std::function<void()>& beforeChange) {
    CTerrainBrushSummary summary;
    for (const auto& brush : brushes)
        summary.Add(*brush);
    return RebuildGridFromSummary(grid, summary, error, beforeChange);
}

GridRebuild RebuildGridFromSummary(CTerrainGrid& grid, const CTerrainBrushSummary& summary,
                                   std::string& error, const std::function<void()>& beforeChange,
                                   std::vector<std::string>* notes) {
    error.clear();
    if (summary.nonFinite) {
        error = "The terrain brushes of this map have coordinates that are not numbers";
        return GridRebuild::Refused;
    }
    CVector3 mins = summary.mins, maxs = summary.maxs;
    const double lowest = summary.lowest;
    if (summary.brushes == 0) {
        error = "The terrain entity holds no terrain brushes";
        return GridRebuild::NoTerrainBrushes;
    }
    double cellsX = CountCells(DistinctPositions(summary.tops, 0)),
           cellsY = CountCells(DistinctPositions(summary.tops, 1));
    if (summary.tooMany || cellsX > kMaxImportCells || cellsY > kMaxImportCells) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The terrain of this map needs more than %d x %d cells; it cannot be edited in Moraine",
                      kMaxImportCells, kMaxImportCells);
        error = text;
        return GridRebuild::Refused;
    }
    double widthX = static_cast<double>(maxs.x) - mins.x, widthY = static_cast<double>(maxs.y) - mins.y;
    if (cellsX < 1 || cellsY < 1 || !(widthX > 0) || !(widthY > 0) || !std::isfinite(lowest)) {
        error = "The terrain brushes of this map have no walkable top faces to rebuild a grid from";
        return GridRebuild::NoTerrainBrushes;
    }
    if (summary.minKey || summary.maxKey) {
        if (std::string why = SpanEntityBounds(summary, mins, maxs, cellsX, cellsY); !why.empty()) {
            if (notes)
                notes->push_back("The terrain's \"min\" and \"max\" keys were not used (" + why +
                                 "); the grid spans its brushes");
        }
        widthX = static_cast<double>(maxs.x) - mins.x;
        widthY = static_cast<double>(maxs.y) - mins.y;
    }
    if (beforeChange) beforeChange();

    const int nx = static_cast<int>(cellsX), ny = static_cast<int>(cellsY);
    grid.Create(nx, ny, static_cast<float>(widthX), static_cast<float>(widthY));
    for (int t = 0; t < grid.triangleCount(); ++t)
        grid.SetExcluded(t, true);
    // The lowest top, rounded down to a multiple of 64: every height is then 0 or more, also for a
    // terrain below z = 0 (heights under 0 would be flattened by the next edit).
    const float base = static_cast<float>(std::floor(lowest / 64.0) * 64.0);
    grid.SelectHeightBuffer(0);
    const double cellX = widthX / nx, cellY = widthY / ny;
    const CVector3 origin{static_cast<float>((static_cast<double>(mins.x) + maxs.x) / 2),
                          static_cast<float>((static_cast<double>(mins.y) + maxs.y) / 2), base};

    auto latticeOf = [&](const CVector3& v, double& col, double& row) {
        col = std::floor((v.x - static_cast<double>(mins.x)) / cellX + 0.5);
        row = std::floor((v.y - static_cast<double>(mins.y)) / cellY + 0.5);
    };
    // Tops wider than a cell come from merged flat ground: the vertices under them are filled first, so
    // that the corners every top gives as written win.
    std::vector<uint8_t> merged(summary.tops.size(), 0);
    for (size_t i = 0; i < summary.tops.size(); ++i) {
        MergedTop top;
        for (int k = 0; k < 3; ++k) {
            double col = 0, row = 0;
            latticeOf(summary.tops[i].corner[k], col, row);
            top.col[k] = static_cast<int>(std::clamp(col, -1.0, double(grid.vertsX())));
            top.row[k] = static_cast<int>(std::clamp(row, -1.0, double(grid.vertsY())));
            top.z[k] = static_cast<double>(summary.tops[i].corner[k].z) - base;
        }
        merged[i] = FillMergedTop(grid, top);
    }
    for (size_t i = 0; i < summary.tops.size(); ++i) {
        const CTerrainBrushSummary::Top& top = summary.tops[i];
        const CVector3* corner = top.corner;
        for (const CVector3& v : top.corner) {
            double col = 0, row = 0;
            latticeOf(v, col, row);
            if (col < 0 || row < 0 || col >= grid.vertsX() || row >= grid.vertsY()) continue;
            grid.SetHeight(static_cast<int>(col), static_cast<int>(row), v.z - base);
        }
        if (merged[i]) continue;
        const CVector3 centroid = (corner[0] + corner[1] + corner[2]) / 3.0f;
        const float gx = centroid.x - origin.x, gy = centroid.y - origin.y;
        if (!grid.ContainsPoint(gx, gy)) continue;
        const int col = std::min(grid.ColumnAtOrBelow(gx), grid.cellsX() - 1);
        const int row = std::min(grid.RowAtOrBelow(gy), grid.cellsY() - 1);
        // The diagonal is the edge that runs along both axes.
        int k = 0;
        while (k < 3) {
            CVector3 s = corner[k] - corner[(k + 2) % 3];
            if (std::fabs(s.x) > 0.001f && std::fabs(s.y) > 0.001f) break;
            ++k;
        }
        if (k == 3) continue;
        CVector3 s = corner[k] - corner[(k + 2) % 3];
        int diagonal = s.x * s.y > 0 ? 1 : 0;
        grid.GetFace(col, row).diagonal = diagonal;
        // Two points well inside the brush's triangle tell which of the cell's triangles it is.
        CVector3 l = (corner[k] + centroid) / 2.0f - origin;
        CVector3 m = (corner[(k + 2) % 3] + centroid) / 2.0f - origin;
        int t0 = 0, t1 = 0;
        grid.GetCellTriangles(col, row, t0, t1);
        for (int t : {t0, t1}) {
            if (grid.TriangleContainsXY(t, l.x, l.y) && grid.TriangleContainsXY(t, m.x, m.y)) {
                grid.SetExcluded(t, false);
                break;
            }
        }
    }
    grid.SetOrigin(origin);
    return GridRebuild::Built;
}

} // namespace moraine
