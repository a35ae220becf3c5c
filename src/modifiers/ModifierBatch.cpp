// Running many vertices as lanes of one pass: each instruction is fetched once and applied to every
// lane whose program counter is at it, in tight loops the compiler turns into vector code.
#include "modifiers/ModifierScript.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cfloat>
#include <cmath>

namespace moraine {

namespace {

using CellSet = std::bitset<CModifierScript::MemoryCells>;

using Cell = CModifierScript::Cell;
// Cells the caller sets before every run: those shared by every vertex, and all of them.
constexpr int kSharedCells[] = {Cell::CellMX,   Cell::CellMY,   Cell::CellMH, Cell::CellMR,
                                Cell::CellMaxZ, Cell::CellMinZ, Cell::CellPi};
constexpr int kInputCells[] = {Cell::CellPX, Cell::CellPY, Cell::CellPZ,   Cell::CellMX,   Cell::CellMY,
                               Cell::CellMH, Cell::CellMR, Cell::CellMaxZ, Cell::CellMinZ, Cell::CellPi};
constexpr int kNewZ = Cell::CellNewZ;

bool IsUnary(uint8_t op) {
    return op >= CModifierScript::OpAbs && op <= CModifierScript::OpAcos;
}
bool IsBinary(uint8_t op) {
    return op >= CModifierScript::OpMovI && op <= CModifierScript::OpMinM;
}
// Opcodes 186..199 are no jumps: like every unassigned opcode they do nothing.
bool IsJump(uint8_t op) {
    return op >= CModifierScript::OpJmp && op <= CModifierScript::OpJge;
}
// 102, 104, ... take a cell source.
bool IsMemoryForm(uint8_t op) {
    return op % 2 == 0;
}

} // namespace

void CModifierScript::Analyze() {
    m_batchable = false;
    m_writtenCells.clear();
    struct Entry {
        bool reached = false, flags = false;
        CellSet cells;
    };
    std::vector<Entry> at(MaxInstructions + 1);
    at[0].reached = true;
    for (int c : kInputCells)
        at[0].cells.set(static_cast<size_t>(c));
    auto merge = [&](uint32_t target, const CellSet& cells, bool flags) {
        Entry& e = at[target];
        if (!e.reached)
            e = {true, flags, cells};
        else
            e.cells &= cells, e.flags = e.flags && flags;
    };
    CellSet written;
    for (uint32_t i = 0; i < static_cast<uint32_t>(MaxInstructions); ++i) {
        if (!at[i].reached) continue;
        const CModifierInstruction& in = m_code[i];
        const uint8_t op = in.opcode;
        CellSet cells = at[i].cells;
        bool flags = at[i].flags;
        const size_t a = in.a & 255u, b = in.b & 255u;
        if (op == OpRand || op == OpSrandI || op == OpSrandM) return;
        if (IsUnary(op)) {
            if (!cells.test(a)) return;
        } else if (IsBinary(op)) {
            const bool readsA = op != OpMovI && op != OpMovM;
            if ((readsA && !cells.test(a)) || (IsMemoryForm(op) && !cells.test(b))) return;
        }
        if (IsUnary(op) || (IsBinary(op) && op != OpCmpI && op != OpCmpM)) {
            cells.set(a);
            written.set(a);
        }
        if (op == OpCmpI || op == OpCmpM) flags = true;
        if (op == OpHlt) {
            if (!cells.test(kNewZ)) return; // the caller would read a NEWZ of an earlier run
            continue;
        }
        if (op == OpAbort) continue;
        if (IsJump(op)) {
            if (in.a <= i) return; // loops stay on the one-vertex machine, with its step bound
            if (op != OpJmp && !flags) return;
            merge(in.a, cells, flags);
            if (op == OpJmp) continue;
        }
        merge(i + 1, cells, flags);
    }
    if (at[MaxInstructions].reached && !at[MaxInstructions].cells.test(kNewZ)) return;
    for (size_t c = 0; c < written.size(); ++c)
        if (written.test(c)) m_writtenCells.push_back(static_cast<uint8_t>(c));
    m_batchable = true;
}

namespace {

constexpr int N = CModifierScript::BatchLanes;

// x = f(x) or x = f(x, b) over the active lanes; "full" when every lane 0..n-1 is active, which lets
// the loop run without a mask.
template <class F> void Lanes1(float* x, const uint8_t* act, int n, bool full, F f) {
    if (full)
        for (int l = 0; l < n; ++l)
            x[l] = f(x[l]);
    else
        for (int l = 0; l < n; ++l)
            x[l] = act[l] ? f(x[l]) : x[l];
}

template <class F> void Lanes2(float* x, const float* b, const uint8_t* act, int n, bool full, F f) {
    if (full)
        for (int l = 0; l < n; ++l)
            x[l] = f(x[l], b[l]);
    else
        for (int l = 0; l < n; ++l)
            x[l] = act[l] ? f(x[l], b[l]) : x[l];
}

// Library calls are only made for active lanes.
template <class F> void LanesCall(float* x, const uint8_t* act, int n, F f) {
    for (int l = 0; l < n; ++l)
        if (act[l]) x[l] = f(x[l]);
}

} // namespace

void CModifierScript::RunBatch(int n, const float* px, const float* py, const float* pz, float* newZ,
                               uint8_t* ok) {
    constexpr uint32_t kDone = 0xFFFFFFFFu;
    float* const L = m_lanes.data();
    auto lane = [L](size_t cell) { return L + cell * N; };
    for (int l = 0; l < n; ++l) {
        lane(Cell::CellPX)[l] = px[l];
        lane(Cell::CellPY)[l] = py[l];
        lane(Cell::CellPZ)[l] = pz[l];
        ok[l] = 0;
    }
    for (int c : kSharedCells)
        for (int l = 0; l < n; ++l)
            lane(static_cast<size_t>(c))[l] = m_memory[static_cast<size_t>(c)];

    uint32_t pc[N];
    uint32_t flags[N] = {};
    uint8_t act[N];
    float imm[N];
    int lastWriter[MemoryCells];
    for (uint8_t c : m_writtenCells)
        lastWriter[c] = -1;
    int lastCmp = -1;
    for (int l = 0; l < n; ++l)
        act[l] = 1;
    // While allAt holds, every live lane is at instruction i and act marks exactly the live lanes.
    bool allAt = true;
    int live = n, active = n, lastActive = n - 1;
    uint32_t i = 0;
    while (live > 0) {
        if (!allAt) {
            active = 0;
            lastActive = -1;
            uint32_t next = kDone;
            for (int l = 0; l < n; ++l) {
                act[l] = pc[l] == i;
                active += act[l];
                if (act[l]) lastActive = l;
                if (pc[l] > i && pc[l] < next) next = pc[l];
            }
            if (active == 0) {
                if (next == kDone) break;
                i = next;
                continue;
            }
            allAt = active == live;
        }
        if (i >= static_cast<uint32_t>(MaxInstructions)) { // ran past the last instruction
            for (int l = 0; l < n; ++l)
                ok[l] = act[l] ? 1 : ok[l];
            break;
        }
        const CModifierInstruction in = m_code[i];
        const uint8_t op = in.opcode;
        const bool full = active == n;
        float* x = lane(in.a & 255u);
        const float* b = lane(in.b & 255u);
        if (IsBinary(op) && !IsMemoryForm(op)) {
            const float value = std::bit_cast<float>(in.b);
            for (int l = 0; l < n; ++l)
                imm[l] = value;
            b = imm;
        }
        switch (op) {
        case OpAbs:
            Lanes1(x, act, n, full, [](float v) { return std::fabs(v); });
            break;
        case OpSqr:
            Lanes1(x, act, n, full, [](float v) { return v * v; });
            break;
        case OpSqrt:
            Lanes1(x, act, n, full, [](float v) { return std::sqrt(v); });
            break;
        case OpInv:
            Lanes1(x, act, n, full, [](float v) { return 1.0f / v; });
            break;
        case OpOpp:
            Lanes1(x, act, n, full, [](float v) { return -v; });
            break;
        case OpSin:
            LanesCall(x, act, n, [](float v) { return std::sin(v); });
            break;
        case OpCos:
            LanesCall(x, act, n, [](float v) { return std::cos(v); });
            break;
        case OpAcos:
            LanesCall(x, act, n, [](float v) { return std::acos(v); });
            break;
        case OpMovI:
        case OpMovM:
            Lanes2(x, b, act, n, full, [](float, float w) { return w; });
            break;
        case OpAddI:
        case OpAddM:
            Lanes2(x, b, act, n, full, [](float v, float w) { return v + w; });
            break;
        case OpSubI:
        case OpSubM:
            Lanes2(x, b, act, n, full, [](float v, float w) { return v - w; });
            break;
        case OpMulI:
        case OpMulM:
            Lanes2(x, b, act, n, full, [](float v, float w) { return v * w; });
            break;
        case OpDivI:
        case OpDivM:
            Lanes2(x, b, act, n, full, [](float v, float w) { return v / w; });
            break;
        case OpSusqI:
        case OpSusqM:
            Lanes2(x, b, act, n, full, [](float v, float w) {
                const double d = static_cast<double>(v) - static_cast<double>(w);
                const double sq = d * d;
                return sq > FLT_MAX ? HUGE_VALF : static_cast<float>(sq);
            });
            break;
        case OpMaxI:
        case OpMaxM:
            Lanes2(x, b, act, n, full, [](float v, float w) { return w > v ? w : v; });
            break;
        case OpMinI:
        case OpMinM:
            Lanes2(x, b, act, n, full, [](float v, float w) { return w < v ? w : v; });
            break;
        case OpCmpI:
        case OpCmpM:
            for (int l = 0; l < n; ++l) {
                const float d = x[l] - b[l];
                const uint32_t f =
                    (d == 0.0f ? FlagEqual : 0u) | (d < 0.0f ? FlagLess : 0u) | (d > 0.0f ? FlagGreater : 0u);
                flags[l] = act[l] ? f : flags[l];
            }
            lastCmp = std::max(lastCmp, lastActive);
            break;
        default:
            break;
        }
        if (IsUnary(op) || (IsBinary(op) && op != OpCmpI && op != OpCmpM))
            lastWriter[in.a & 255u] = std::max(lastWriter[in.a & 255u], lastActive);

        if (op == OpHlt || op == OpAbort) {
            for (int l = 0; l < n; ++l) {
                if (!act[l]) continue;
                ok[l] = op == OpHlt;
                pc[l] = kDone;
            }
            live -= active;
            allAt = false;
            ++i;
            continue;
        }
        if (IsJump(op)) {
            uint32_t mask = 0;
            switch (op) {
            case OpJe:
                mask = FlagEqual;
                break;
            case OpJl:
                mask = FlagLess;
                break;
            case OpJg:
                mask = FlagGreater;
                break;
            case OpJle:
                mask = FlagLess | FlagEqual;
                break;
            case OpJge:
                mask = FlagGreater | FlagEqual;
                break;
            default:
                break;
            }
            int taken = 0;
            if (op == OpJmp)
                taken = active;
            else
                for (int l = 0; l < n; ++l)
                    taken += act[l] && (flags[l] & mask) ? 1 : 0;
            if (allAt && taken == active) {
                i = in.a;
                continue;
            }
            if (allAt && taken == 0) {
                ++i;
                continue;
            }
            for (int l = 0; l < n; ++l) {
                if (!act[l]) continue;
                const bool jump = op == OpJmp || (flags[l] & mask) != 0;
                pc[l] = jump ? in.a : i + 1;
            }
            allAt = false;
            ++i;
            continue;
        }
        if (!allAt)
            for (int l = 0; l < n; ++l)
                pc[l] = act[l] ? i + 1 : pc[l];
        ++i;
    }

    for (int l = 0; l < n; ++l)
        newZ[l] = lane(kNewZ)[l];
    // Memory as the one-vertex machine leaves it: the caller's cells from the last lane's run, every
    // other cell from the last lane that wrote it.
    if (n > 0) {
        for (int c : kInputCells)
            m_memory[static_cast<size_t>(c)] = lane(static_cast<size_t>(c))[n - 1];
        for (uint8_t c : m_writtenCells) {
            bool input = false;
            for (int k : kInputCells)
                input = input || k == c;
            if (!input && lastWriter[c] >= 0) m_memory[c] = lane(c)[lastWriter[c]];
        }
        if (lastCmp >= 0) compareFlags = flags[lastCmp];
    }
}

} // namespace moraine
