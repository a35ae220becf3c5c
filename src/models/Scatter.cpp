/*
 * Makes a fixed number of random tries over the terrain's rectangle and keeps those that pass the
 * rules. Scatter has CheckScatterRules refuse unusable settings, then asks GroundAt for the height
 * and slope at each try and a SpacingIndex whether there is room. The index starts with the
 * existing positions and takes in each kept point, so an earlier try wins over a later one that is
 * too close.
 */
#include "models/Scatter.h"

#include "common/Random.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace moraine {

namespace {

// Joins two generator values of 15 bits into one of 30 and divides by 2^30: hi 16384 with lo 0
// gives 0.5. Drawing them in declaration order fixes which one is the high half, so a seed repeats
// its points.
double Uniform(Random& random) {
    const int hi = random.Next(), lo = random.Next();
    return double(hi * 32768 + lo) / 1073741824.0;
}

// Draws even when lo equals hi, so a fixed angle or scale uses up as many values as a range.
float Between(Random& random, float lo, float hi) {
    return lo + float(Uniform(random)) * (hi - lo);
}

// Points already kept, bucketed by the spacing so each test looks at nine buckets only.
class SpacingIndex {
public:
    explicit SpacingIndex(float spacing) : m_spacing(spacing) {}
    // Buckets are as wide as the spacing, so a point that is too close can only be in the same
    // bucket or a neighbour. With spacing 100, x = 250 is in bucket 2 and buckets 1 to 3 cover 100
    // to 400. A distance of exactly the spacing is allowed.
    bool Free(float x, float y) const {
        if (m_spacing <= 0) return true;
        const int64_t bx = Bucket(x), by = Bucket(y);
        for (int64_t j = by - 1; j <= by + 1; ++j)
            for (int64_t i = bx - 1; i <= bx + 1; ++i) {
                auto it = m_buckets.find(Key(i, j));
                if (it == m_buckets.end()) continue;
                for (const auto& p : it->second)
                    if ((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) < m_spacing * m_spacing) return false;
            }
        return true;
    }
    void Add(float x, float y) {
        if (m_spacing > 0) m_buckets[Key(Bucket(x), Bucket(y))].push_back({x, y});
    }

private:
    // floor keeps buckets equally wide below zero; a plain cast would put -50 and 50 into the same
    // bucket 0 at spacing 100.
    int64_t Bucket(float v) const { return int64_t(std::floor(v / m_spacing)); }
    // i fills the high half and j the low one; the mask stops a negative j from overwriting i with
    // its sign bits.
    static int64_t Key(int64_t i, int64_t j) { return (i << 32) ^ (j & 0xFFFFFFFF); }
    float m_spacing;
    std::unordered_map<int64_t, std::vector<CVector2>> m_buckets;
};

} // namespace

// Many tests are written as a negated comparison so that NaN, for which every comparison is false,
// is refused too.
std::string CheckScatterRules(const CTerrainGrid& grid, const ScatterRules& r) {
    if (grid.cellsX() < 1 || grid.cellsY() < 1) return "The terrain has no cells to scatter on.";
    if (!(r.density > 0) || !std::isfinite(r.density)) return "The density must be above 0.";
    // Density counts tries per million square units: 10 on 4000 by 2000 units makes 80.
    const double tries = double(r.density) * grid.widthX() * grid.widthY() / 1e6;
    if (tries > double(kMaxScatterTries))
        return "This density makes " + std::to_string(int64_t(tries)) + " tries on this terrain; at most " +
               std::to_string(kMaxScatterTries) + " are made at once.";
    if (!(r.maxSlope >= 0 && r.maxSlope <= 90)) return "The largest slope must lie in 0..90 degrees.";
    if (r.limitHeight && !(r.minHeight <= r.maxHeight)) return "The height range is empty.";
    if (!(r.minAngle <= r.maxAngle) || !std::isfinite(r.minAngle) || !std::isfinite(r.maxAngle))
        return "The angle range is empty.";
    if (!(r.minScale > 0 && r.minScale <= r.maxScale) || !std::isfinite(r.maxScale))
        return "The scale range must be above 0 and not empty.";
    if (!(r.spacing >= 0) || !std::isfinite(r.spacing)) return "The spacing must be 0 or more.";
    for (int i : r.indices)
        if (i < 0 || i > 255) return "Palette indices lie in 0..255.";
    return {};
}

// height and slopeDegrees are set only when the result is true.
bool GroundAt(const CTerrainGrid& grid, float x, float y, float& height, float& slopeDegrees) {
    if (grid.cellsX() < 1 || grid.cellsY() < 1) return false;
    const float x0 = grid.GetColumnX(0), y0 = grid.GetRowY(0);
    const float cw = grid.cellWidthX(), ch = grid.cellWidthY();
    const float gx = (x - x0) / cw, gy = (y - y0) / ch;
    if (!(gx >= 0 && gy >= 0 && gx <= float(grid.cellsX()) && gy <= float(grid.cellsY()))) return false;
    // A point on the far edge would fall in a cell past the last; it is taken as the last cell
    // with a fraction of 1.
    const int col = std::min(int(gx), grid.cellsX() - 1), row = std::min(int(gy), grid.cellsY() - 1);
    const float fx = gx - float(col), fy = gy - float(row);
    const float* h = grid.HeightBuffer(0);
    const float sw = h[grid.VertexIndex(col, row)], se = h[grid.VertexIndex(col + 1, row)];
    const float nw = h[grid.VertexIndex(col, row + 1)], ne = h[grid.VertexIndex(col + 1, row + 1)];
    // The plane of the cell's triangle under the point (diagonal 1: south-west to north-east).
    float dzx, dzy;
    if (grid.GetFace(col, row).diagonal == 1) {
        // At or below the diagonal the triangle is sw, se, ne. With heights 0, 10 and 30, fx 0.75
        // and fy 0.5 the result is 0 + 7.5 + 10 = 17.5.
        if (fx >= fy) {
            dzx = se - sw, dzy = ne - se;
            height = sw + fx * dzx + fy * dzy;
        } else {
            dzx = ne - nw, dzy = nw - sw;
            height = sw + fy * dzy + fx * dzx;
        }
    } else if (fx + fy <= 1) {
        dzx = se - sw, dzy = nw - sw;
        height = sw + fx * dzx + fy * dzy;
    } else {
        // This triangle does not contain sw, so the height is worked back from ne.
        dzx = ne - nw, dzy = ne - se;
        height = ne - (1 - fx) * dzx - (1 - fy) * dzy;
    }
    // Height differences per cell become rise per unit: 64 up across a cell 64 wide is 1, or 45
    // degrees.
    const float slope = std::hypot(dzx / cw, dzy / ch);
    slopeDegrees = std::atan(slope) * 180.0f / std::numbers::pi_v<float>;
    return true;
}

std::vector<ScatterPoint> Scatter(const CTerrainGrid& grid, const ScatterRules& rules,
                                  const std::vector<CVector3>& existing, std::string& error) {
    std::vector<ScatterPoint> points;
    error = CheckScatterRules(grid, rules);
    if (!error.empty()) return points;
    SpacingIndex taken(rules.spacing);
    for (const CVector3& p : existing)
        taken.Add(p.x, p.y);
    Random random;
    random.Seed(rules.seed);
    const int64_t tries = std::llround(double(rules.density) * grid.widthX() * grid.widthY() / 1e6);
    const float x0 = grid.GetColumnX(0), y0 = grid.GetRowY(0);
    for (int64_t t = 0; t < tries; ++t) {
        // Every try draws the same four values, kept or not, so a rule change moves no other point.
        const float x = x0 + float(Uniform(random)) * grid.widthX();
        const float y = y0 + float(Uniform(random)) * grid.widthY();
        const float angle = Between(random, rules.minAngle, rules.maxAngle);
        const float scale = Between(random, rules.minScale, rules.maxScale);
        float z = 0, slope = 0;
        if (!GroundAt(grid, x, y, z, slope) || slope > rules.maxSlope) continue;
        if (rules.limitHeight && (z < rules.minHeight || z > rules.maxHeight)) continue;
        if (!rules.indices.empty()) {
            // Rounds to the nearest vertex, where the palette index is stored, rather than down to
            // the cell.
            const int col = std::clamp(int(std::lround((x - x0) / grid.cellWidthX())), 0, grid.vertsX() - 1);
            const int row = std::clamp(int(std::lround((y - y0) / grid.cellWidthY())), 0, grid.vertsY() - 1);
            const int index = grid.GetAlphaIndex(col, row);
            if (std::find(rules.indices.begin(), rules.indices.end(), index) == rules.indices.end()) continue;
        }
        // Tested last, so a try refused by another rule takes no room from later ones.
        if (!taken.Free(x, y)) continue;
        taken.Add(x, y);
        points.push_back({CVector3(x, y, z), angle, scale});
    }
    return points;
}

} // namespace moraine
