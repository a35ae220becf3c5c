// Running the selected definition over the vertices of a grid.
#include "modifiers/ModifierMan.h"

#include "common/Vector.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

namespace moraine {

namespace {

// The float nearest to pi.
constexpr float kPi = 3.14159274f;

using Cell = CModifierScript::Cell;

// A batch's results over a stretch of consecutive vertices, by the rules of combine() in Apply, in a
// loop without branches the compiler can turn into vector code. Returns how many were not finite.
template <int Mode>
int CombineStretch(float* z, const float* newZ, const uint8_t* ok, int n, bool keepNegative) {
    int nonFinite = 0;
    for (int l = 0; l < n; ++l) {
        const float old = z[l], v = newZ[l];
        const float result = Mode == ModeAdd ? old + v : Mode == ModeCompare ? (v >= old ? v : old) : v;
        const bool finite = std::fabs(result) <= FLT_MAX && std::fabs(v) <= FLT_MAX;
        const float kept = result < 0.4f && !(keepNegative && result < 0) ? 0.0f : result;
        nonFinite += ok[l] != 0 && !finite ? 1 : 0;
        z[l] = ok[l] != 0 && finite ? kept : old;
    }
    return nonFinite;
}

} // namespace

void CModifierMan::Apply(CTerrainGrid& grid, int mode) {
    cutShort = false;
    if (selected < 0 || grid.vertexCount() == 0) return;
    const uint32_t flags = GetSelectedFlags();
    // The height range takes two passes over the whole grid: only for a script that names it, and not
    // when the caller already knows it.
    const bool range = script.NamesCell(Cell::CellMaxZ) || script.NamesCell(Cell::CellMinZ);
    const float maxZ = !range ? 0.0f : heightRangeKnown ? knownMaxZ : grid.GetMaxHeight();
    const float minZ = !range ? 0.0f : heightRangeKnown ? knownMinZ : grid.GetMinHeight();
    heightRangeKnown = false;
    m_random.Seed(static_cast<uint32_t>(SeedForPosition(posX, posY)));

    const bool turned = std::isfinite(angle) && std::fmod(angle, 360.0f) != 0.0f;
    const float turn = turned ? -angle * (kPi / 180.0f) : 0.0f;
    const float cosA = std::cos(turn), sinA = std::sin(turn);
    int c0 = 0, c1 = grid.vertsX() - 1, r0 = 0, r1 = grid.vertsY() - 1;
    const bool disc = (flags & fl_Radius) != 0;
    // A turned square reaches its corners in every direction.
    const bool square = !disc && (flags & fl_squareRadius) && turned;
    const float reach = square ? radius * 1.41422f : radius;
    if (flags & (fl_Radius | fl_squareRadius))
        grid.GetVertexRange(CVector2(posX - reach, posY - reach), CVector2(posX + reach, posY + reach), r0,
                            r1, c0, c1);

    float* const heights = grid.HeightBuffer(grid.SelectedHeightBuffer());
    float* const cells = script.Cells();
    auto setPlacement = [&] {
        cells[Cell::CellMX] = posX;
        cells[Cell::CellMY] = posY;
        cells[Cell::CellMH] = height;
        cells[Cell::CellMR] = radius;
        if (range) {
            cells[Cell::CellMaxZ] = maxZ;
            cells[Cell::CellMinZ] = minZ;
        }
        cells[Cell::CellPi] = kPi;
    };
    // A result that is not a finite number (NaN, or an overflow of the sum) counts as the script's
    // abort: the vertex keeps its height, so no "nan" ever reaches a project or a map.
    int nonFinite = 0;
    const bool keepNegative = keepBelowZero;
    auto combine = [mode, keepNegative, &nonFinite](float& z, float n) {
        float result = n;
        if (mode == ModeAdd)
            result = z + n;
        else if (mode == ModeCompare)
            result = n >= z ? n : z;
        if (!std::isfinite(result) || !std::isfinite(n)) {
            ++nonFinite;
            return;
        }
        z = result < 0.4f && !(keepNegative && result < 0) ? 0 : result;
    };

    const int vx = grid.vertsX();
    const bool batch = allowBatch && script.CanRunBatch();
    constexpr int N = CModifierScript::BatchLanes;
    // The vertices are written straight into the machine's lanes.
    float* const px = script.LaneCell(Cell::CellPX);
    float* const py = script.LaneCell(Cell::CellPY);
    float* const pz = script.LaneCell(Cell::CellPZ);
    const float* const newZ = script.LaneCell(Cell::CellNewZ);
    int index[N];
    uint8_t ok[N];
    int lanes = 0;
    auto flush = [&] {
        setPlacement(); // a previous batch may have left its own values in these cells
        script.RunBatch(lanes, ok);
        if (index[lanes - 1] - index[0] == lanes - 1) { // one stretch of a row, as without a turn or disc
            float* const z = heights + index[0];
            if (mode == ModeAdd)
                nonFinite += CombineStretch<ModeAdd>(z, newZ, ok, lanes, keepNegative);
            else if (mode == ModeCompare)
                nonFinite += CombineStretch<ModeCompare>(z, newZ, ok, lanes, keepNegative);
            else
                nonFinite += CombineStretch<ModeReplace>(z, newZ, ok, lanes, keepNegative);
        } else {
            for (int l = 0; l < lanes; ++l)
                if (ok[l]) combine(heights[index[l]], newZ[l]);
        }
        lanes = 0;
    };
    int stopped = 0;
    const bool timed = deadline != std::chrono::steady_clock::time_point{};
    for (int row = r0; row <= r1; ++row) {
        if ((timed && std::chrono::steady_clock::now() > deadline) ||
            (rowProgress && !rowProgress(row - r0, r1 - r0 + 1))) {
            cutShort = true;
            break;
        }
        const float gy = grid.GetRowY(row);
        for (int col = c0; col <= c1; ++col) {
            float x = grid.GetColumnX(col), y = gy;
            if (disc) {
                const float dx = x - posX, dy = y - posY;
                if (std::sqrt(dx * dx + dy * dy) > radius) continue;
            }
            if (turned) {
                const float dx = x - posX, dy = y - posY;
                x = posX + dx * cosA - dy * sinA;
                y = posY + dx * sinA + dy * cosA;
                if (square && (std::fabs(x - posX) > radius || std::fabs(y - posY) > radius)) continue;
            }
            float& z = heights[row * vx + col];
            if (batch) {
                px[lanes] = x;
                py[lanes] = y;
                pz[lanes] = z;
                index[lanes] = row * vx + col;
                if (++lanes == N) flush();
                continue;
            }
            // The script may overwrite any cell, so every input is set again before each run.
            cells[Cell::CellPX] = x;
            cells[Cell::CellPY] = y;
            cells[Cell::CellPZ] = z;
            setPlacement();
            if (script.Run())
                combine(z, cells[Cell::CellNewZ]);
            else
                stopped += script.RunLimitHit() ? 1 : 0;
        }
    }
    if (lanes > 0) flush();
    if (nonFinite > 0)
        m_log.LogLine("Script gave no finite height at " + std::to_string(nonFinite) +
                          " vertices, left unchanged : ",
                      GetSelectedDefinition().name);
    if (stopped > 0) NoteRunaway(GetSelectedDefinition().name);
    if (stopped > 0)
        m_log.LogLine("Script stopped after " + std::to_string(CModifierScript::MaxStepsPerRun) +
                          " steps at " + std::to_string(stopped) + " vertices, left unchanged : ",
                      GetSelectedDefinition().name);
    m_log.Flush();
}

void CModifierMan::NoteRunaway(const std::string& name) {
    if (std::find(m_runaway.begin(), m_runaway.end(), name) == m_runaway.end()) m_runaway.push_back(name);
}

} // namespace moraine
