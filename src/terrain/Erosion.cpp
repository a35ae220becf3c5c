/*
 * Wears down a height field either with water droplets that carve and deposit, or by letting
 * slopes steeper than a talus angle slide. A caller copies the grid's heights out with
 * CopyHeightField, runs Erode on the copy and writes it back with StoreHeightField. Erode works on
 * a further copy and replaces the field only when the run completes, so a cancelled run changes
 * nothing. Both methods can be limited to a disc, whose changes are then faded towards the rim.
 */
#include "terrain/Erosion.h"

#include "common/Random.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace moraine {

namespace {

// Droplet constants, for heights measured as a share of the terrain's relief (lowest 0, highest 1).
constexpr float kInertia = 0.05f;
constexpr float kCapacity = 4.0f;
// Keeps the capacity above zero on level or rising ground, where the drop alone would give none.
constexpr float kMinCapacity = 0.01f;
constexpr float kEvaporation = 0.01f;
constexpr float kGravity = 4.0f;
// The most steps a droplet takes, about one cell each. Whatever it still carries after the last
// one is not put back.
constexpr int kLifetime = 30;
constexpr int kBrushRadius = 3;
constexpr int kProgressEvery = 1024;
constexpr float kFullStrengthSpan = 256.0f; // cells across from which droplets work at full strength

// Parallel arrays: entry i of dx, dy and weight describes one vertex offset and its share of the
// cut.
struct Brush {
    std::vector<int> dx, dy;
    std::vector<float> weight;
};

// The weight falls linearly from 3 at the centre to 0 at distance 3, and is then divided by the
// sum so that the shares add up to 1. An offset such as (1, 1) starts with 3 - 1.41 = 1.59.
Brush MakeBrush() {
    Brush b;
    float sum = 0;
    for (int y = -kBrushRadius; y <= kBrushRadius; ++y)
        for (int x = -kBrushRadius; x <= kBrushRadius; ++x) {
            const float w = float(kBrushRadius) - std::sqrt(float(x * x + y * y));
            // Skips the corners of the square and the offsets exactly on the radius, which would
            // add nothing.
            if (w <= 0) continue;
            b.dx.push_back(x);
            b.dy.push_back(y);
            b.weight.push_back(w);
            sum += w;
        }
    for (float& w : b.weight)
        w /= sum;
    return b;
}

// A uniform value in [0, 1) with 30 bits from the 15-bit generator.
double Uniform(Random& random) {
    // Two separate declarators fix the order of the calls, so a seed repeats the same sequence.
    // The largest value is 2^30 - 1, which keeps the quotient below 1.
    const int hi = random.Next(), lo = random.Next();
    return double(hi * 32768 + lo) / 1073741824.0;
}

// The area the droplets start in and may not leave, in vertex coordinates.
struct Area {
    // When false the area is the whole grid, and the centre and radii are not used.
    bool disc = false;
    double cx = 0, cy = 0, rx = 0, ry = 0; // centre and radii (cells differ in width along X and Y)
    bool Contains(double x, double y) const {
        if (!disc) return true;
        // Dividing by each radius turns the ellipse into a unit circle. Both radii must be above
        // zero here.
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
    }
};

// Converts the disc from world units to vertex coordinates. With origin 200, cell width 100 along
// X and 50 along Y, x = 1000 becomes 8, and a radius of 300 becomes 3 cells along X and 6 along Y.
Area AreaOf(const HeightField& f, const ErosionSettings& s) {
    Area a;
    if (!s.within) return a;
    a.disc = true;
    a.cx = (double(s.x) - f.originX) / f.cellWidthX;
    a.cy = (double(s.y) - f.originY) / f.cellWidthY;
    a.rx = double(s.radius) / f.cellWidthX;
    a.ry = double(s.radius) / f.cellWidthY;
    return a;
}

// Moves single droplets over a height array it does not own. The array must outlive this object
// and hold w * hgt values row by row. Every droplet changes it directly, so later ones run over
// the ground the earlier ones left.
class Droplets {
public:
    Droplets(std::vector<float>& h, int w, int hgt, float strength)
        : m_h(h), m_w(w), m_hgt(hgt), m_erode(0.3f * strength), m_deposit(0.3f * strength),
          m_brush(MakeBrush()) {}

    void Run(double px, double py, const Area& area) {
        float dirX = 0, dirY = 0, speed = 1, water = 1, sediment = 0;
        for (int step = 0; step < kLifetime; ++step) {
            // Positions are never negative here, so the cast rounds down to the cell's corner.
            const int cx = int(px), cy = int(py);
            const float fx = float(px - cx), fy = float(py - cy);
            float gx = 0, gy = 0;
            const float height = Sample(cx, cy, fx, fy, gx, gy);
            // The gradient points uphill, so it is subtracted. Only 5 percent of the previous
            // direction remains, which lets the droplet turn quickly downhill.
            dirX = dirX * kInertia - gx * (1 - kInertia);
            dirY = dirY * kInertia - gy * (1 - kInertia);
            const float len = std::sqrt(dirX * dirX + dirY * dirY);
            // This also keeps the division below away from a zero length.
            if (len < 1e-6f) {
                Deposit(cx, cy, fx, fy, sediment); // resting on flat ground: it drops what it carries
                return;
            }
            dirX /= len;
            dirY /= len;
            px += dirX;
            py += dirY;
            // Sample reads the vertices at cx + 1 and cy + 1, so the last column and row are
            // already out of bounds for a position. A droplet that leaves takes its sediment with
            // it.
            if (px < 0 || py < 0 || px >= m_w - 1 || py >= m_hgt - 1 || !area.Contains(px, py)) return;
            const int nx = int(px), ny = int(py);
            float ignoreX, ignoreY;
            const float dh = Sample(nx, ny, float(px - nx), float(py - ny), ignoreX, ignoreY) - height;
            // A drop is a negative dh, so steeper, faster and fuller droplets can carry more. With
            // dh = -0.1 and speed and water at 1 the capacity is 0.4.
            const float capacity = std::max(-dh * speed * water * kCapacity, kMinCapacity);
            // The ground is changed at the cell the droplet came from, using cx, cy, fx and fy
            // from before the step.
            if (sediment > capacity || dh > 0) {
                // Uphill it fills the hollow behind it; otherwise it drops a share of the surplus.
                const float amount = dh > 0 ? std::min(dh, sediment) : (sediment - capacity) * m_deposit;
                sediment -= amount;
                Deposit(cx, cy, fx, fy, amount);
            } else {
                // The cut is no deeper than the drop, so it does not dig a pit behind the droplet.
                // For a capacity of 0.4, no sediment, m_erode 0.3 and dh = -0.1, the wish is 0.12
                // and the limit makes it 0.1.
                sediment += Erode(cx, cy, std::min((capacity - sediment) * m_erode, -dh));
            }
            // Falling speeds it up and climbing slows it. The clamp keeps the root valid when a
            // climb uses up more than the speed there was.
            speed = std::sqrt(std::max(0.0f, speed * speed - dh * kGravity));
            water *= 1 - kEvaporation;
        }
    }

private:
    float& At(int x, int y) { return m_h[size_t(y) * size_t(m_w) + size_t(x)]; }

    // Bilinear height and gradient inside cell (cx, cy).
    float Sample(int cx, int cy, float fx, float fy, float& gx, float& gy) {
        const float nw = At(cx, cy), ne = At(cx + 1, cy), sw = At(cx, cy + 1), se = At(cx + 1, cy + 1);
        gx = (ne - nw) * (1 - fy) + (se - sw) * fy;
        gy = (sw - nw) * (1 - fx) + (se - ne) * fx;
        return nw * (1 - fx) * (1 - fy) + ne * fx * (1 - fy) + sw * (1 - fx) * fy + se * fx * fy;
    }

    // Spreads the amount over the cell's four corners with the bilinear weights, which add up to
    // 1, so the whole amount lands. At fx = 0.25 and fy = 0.5 the shares are 0.375, 0.125, 0.375
    // and 0.125.
    void Deposit(int cx, int cy, float fx, float fy, float amount) {
        At(cx, cy) += amount * (1 - fx) * (1 - fy);
        At(cx + 1, cy) += amount * fx * (1 - fy);
        At(cx, cy + 1) += amount * (1 - fx) * fy;
        At(cx + 1, cy + 1) += amount * fx * fy;
    }

    // Takes up to amount from the brush around (cx, cy), never below height 0; returns what was taken.
    float Erode(int cx, int cy, float amount) {
        float taken = 0;
        for (size_t i = 0; i < m_brush.weight.size(); ++i) {
            const int x = cx + m_brush.dx[i], y = cy + m_brush.dy[i];
            // Brush parts beyond the edge are skipped, not shared among the others, so less than
            // amount may be taken there.
            if (x < 0 || y < 0 || x >= m_w || y >= m_hgt) continue;
            float& h = At(x, y);
            const float d = std::min(std::max(h, 0.0f), amount * m_brush.weight[i]);
            h -= d;
            // Summing the real cuts keeps the sediment equal to what left the ground, also where a
            // height ran out.
            taken += d;
        }
        return taken;
    }

    std::vector<float>& m_h;
    int m_w, m_hgt;
    float m_erode, m_deposit;
    Brush m_brush;
};

bool Hydraulic(HeightField& f, const ErosionSettings& s, const ErosionProgress& progress) {
    // Heights as a share of the terrain's relief make the droplet constants independent of its scale.
    const auto [lo, hi] = std::minmax_element(f.heights.begin(), f.heights.end());
    // The lower bound of 1 avoids dividing by zero on flat ground. Heights are scaled but not
    // shifted: 100 to 300 gives a unit of 200 and values from 0.5 to 1.5.
    const float unit = std::max(*hi - *lo, 1.0f);
    // A droplet steps a cell at a time and cuts as deep as it drops: on a terrain of few cells each
    // step falls far and its brush covers much of the terrain, so it works more gently there.
    const float span = float(std::max(f.vertsX, f.vertsY) - 1);
    // A terrain 64 cells across works at a quarter of the strength, and from 256 cells on at the
    // full one.
    const float gentler = std::clamp(span / kFullStrengthSpan, 0.0f, 1.0f);
    std::vector<float> h(f.heights.size());
    std::transform(f.heights.begin(), f.heights.end(), h.begin(), [unit](float v) { return v / unit; });
    const Area area = AreaOf(f, s);
    Random random;
    random.Seed(s.seed);
    Droplets droplets(h, f.vertsX, f.vertsY, s.strength * gentler);
    const double spanX = f.vertsX - 1, spanY = f.vertsY - 1;
    for (int i = 0; i < s.iterations; ++i) {
        // Progress is asked at droplet 0 and then every 1024. A false answer stops the run before
        // any height is written back to f.
        if (progress && i % kProgressEvery == 0 && !progress(i, s.iterations)) return false;
        double px, py;
        if (area.disc) {
            // Uniform over the disc: the square root spreads the radius evenly over the area.
            const double r = std::sqrt(Uniform(random)), a = Uniform(random) * 2 * std::numbers::pi;
            px = area.cx + r * area.rx * std::cos(a);
            py = area.cy + r * area.ry * std::sin(a);
            // A disc may reach past the terrain. A start out there is skipped but still counts as
            // an iteration.
            if (px < 0 || py < 0 || px >= spanX || py >= spanY) continue;
        } else {
            px = Uniform(random) * spanX;
            py = Uniform(random) * spanY;
        }
        droplets.Run(px, py, area);
    }
    for (size_t i = 0; i < h.size(); ++i)
        f.heights[i] = std::max(0.0f, h[i] * unit);
    return true;
}

} // namespace

// One droplet per vertex within 1000 to 200000, so 100 by 100 vertices give 10000. The product is
// taken in 64 bits to avoid overflow, and negative sizes count as 0.
int DefaultDroplets(int vertsX, int vertsY) {
    const int64_t vertices = int64_t(std::max(vertsX, 0)) * int64_t(std::max(vertsY, 0));
    return int(std::clamp<int64_t>(vertices, 1000, 200'000));
}

namespace {

// Each pass moves material from a vertex to those of its eight neighbours that lie too far below
// it. The pass gathers all moves in delta and applies them together at its end.
bool Thermal(HeightField& f, const ErosionSettings& s, const ErosionProgress& progress) {
    const float talus = std::tan(s.talusDegrees * float(std::numbers::pi) / 180.0f);
    const float dx = f.cellWidthX, dy = f.cellWidthY, dd = std::sqrt(dx * dx + dy * dy);
    const int nx[8] = {1, -1, 0, 0, 1, 1, -1, -1}, ny[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    const float dist[8] = {dx, dx, dy, dy, dd, dd, dd, dd};
    const Area area = AreaOf(f, s);
    std::vector<float> h = f.heights, delta(h.size());
    const int w = f.vertsX;
    for (int pass = 0; pass < s.iterations; ++pass) {
        if (progress && !progress(pass, s.iterations)) return false;
        std::fill(delta.begin(), delta.end(), 0.0f);
        // Every vertex gives from the heights of the pass's start, so the order of the visit does not matter.
        for (int y = 0; y < f.vertsY; ++y)
            for (int x = 0; x < w; ++x) {
                // Only givers must lie in the area. A neighbour outside it can still receive
                // material, which FadeToRim later takes back.
                if (!area.Contains(x, y)) continue;
                const float hi = h[size_t(y) * size_t(w) + size_t(x)];
                float excess[8], sum = 0, most = 0;
                for (int k = 0; k < 8; ++k) {
                    const int ax = x + nx[k], ay = y + ny[k];
                    excess[k] = 0;
                    if (ax < 0 || ay < 0 || ax >= w || ay >= f.vertsY) continue;
                    // The permitted drop grows with the distance, so diagonal neighbours are held
                    // to the same angle as straight ones.
                    const float e = hi - h[size_t(ay) * size_t(w) + size_t(ax)] - talus * dist[k];
                    if (e <= 0) continue;
                    excess[k] = e;
                    sum += e;
                    most = std::max(most, e);
                }
                if (sum <= 0) continue;
                // Half the largest excess levels a single pair exactly. With a drop of 10, a
                // permitted drop of 4 and strength 1, the excess is 6 and 3 moves, which leaves a
                // drop of 4. Several low neighbours share the amount in proportion to their
                // excess.
                const float moved = s.strength * most / 2;
                delta[size_t(y) * size_t(w) + size_t(x)] -= moved;
                for (int k = 0; k < 8; ++k)
                    if (excess[k] > 0)
                        delta[size_t(y + ny[k]) * size_t(w) + size_t(x + nx[k])] += moved * excess[k] / sum;
            }
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = std::max(0.0f, h[i] + delta[i]);
    }
    f.heights = std::move(h);
    return true;
}

// Within the disc the change fades out towards the rim, so the edited patch meets the untouched ground.
void FadeToRim(HeightField& f, const std::vector<float>& before, const ErosionSettings& s) {
    const Area area = AreaOf(f, s);
    for (int y = 0; y < f.vertsY; ++y)
        for (int x = 0; x < f.vertsX; ++x) {
            const size_t i = size_t(y) * size_t(f.vertsX) + size_t(x);
            const double u = (x - area.cx) / area.rx, v = (y - area.cy) / area.ry;
            const double d2 = u * u + v * v;
            // The share kept is 1 at the centre, 0.5625 at half the radius and 0 from the rim
            // outwards, where the old height returns.
            const float keep = d2 >= 1 ? 0.0f : float((1 - d2) * (1 - d2));
            f.heights[i] = before[i] + (f.heights[i] - before[i]) * keep;
        }
}

} // namespace

// Returns an empty string when the settings are accepted, otherwise the message for the first rule
// broken. The talus angle is checked for both kinds.
std::string CheckErosionSettings(const ErosionSettings& s) {
    const int most = s.kind == ErosionKind::Thermal ? kMaxThermalPasses : kMaxErosionIterations;
    if (s.iterations < 1 || s.iterations > most)
        return "The iterations must lie in 1.." + std::to_string(most) + ".";
    // The negated form also rejects NaN, for which every comparison is false.
    if (!(s.strength >= 0 && s.strength <= 1)) return "The strength must lie in 0..1.";
    if (!(s.talusDegrees > 0 && s.talusDegrees < 90))
        return "The talus angle must lie between 0 and 90 degrees.";
    if (s.within && !(s.radius > 0 && std::isfinite(s.radius) && std::isfinite(s.x) && std::isfinite(s.y)))
        return "The erosion radius must be above 0.";
    return {};
}

HeightField CopyHeightField(const CTerrainGrid& grid) {
    HeightField f;
    f.vertsX = grid.vertsX();
    f.vertsY = grid.vertsY();
    // AreaOf divides by the cell widths, so a width that is not positive is replaced by 1.
    f.cellWidthX = grid.cellWidthX() > 0 ? grid.cellWidthX() : 1.0f;
    f.cellWidthY = grid.cellWidthY() > 0 ? grid.cellWidthY() : 1.0f;
    if (grid.vertexCount() > 0) {
        f.originX = grid.GetColumnX(0);
        f.originY = grid.GetRowY(0);
        f.heights.assign(grid.HeightBuffer(0), grid.HeightBuffer(0) + grid.vertexCount());
    }
    return f;
}

// Returns false and leaves the grid untouched unless the field has exactly its dimensions.
bool StoreHeightField(CTerrainGrid& grid, const HeightField& field) {
    if (field.vertsX != grid.vertsX() || field.vertsY != grid.vertsY() ||
        field.heights.size() != size_t(grid.vertexCount()))
        return false;
    std::copy(field.heights.begin(), field.heights.end(), grid.HeightBuffer(0));
    grid.CopyHeightBuffer(1, 0);
    return true;
}

// Returns false only when progress cancels the run. A field without a full cell, or settings that
// CheckErosionSettings rejects, gives true with the field unchanged.
bool Erode(HeightField& field, const ErosionSettings& settings, const ErosionProgress& progress) {
    if (field.vertsX < 2 || field.vertsY < 2 || !CheckErosionSettings(settings).empty()) return true;
    HeightField work = field;
    const bool done = settings.kind == ErosionKind::Thermal ? Thermal(work, settings, progress)
                                                            : Hydraulic(work, settings, progress);
    if (!done) return false;
    // The field still holds the heights from before the run, which the fade needs, so it may be
    // replaced only afterwards.
    if (settings.within) FadeToRim(work, field.heights, settings);
    // The final report shows completion, and its answer is ignored because the work is done.
    if (progress) progress(settings.iterations, settings.iterations);
    field = std::move(work);
    return true;
}

} // namespace moraine
