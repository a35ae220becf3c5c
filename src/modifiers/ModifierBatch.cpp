// Running many vertices as lanes of one pass: which programs may, and the lanes' inputs and memory
// around the interpreter loop (ModifierMachine.cpp), which fetches each instruction once for every lane
// whose program counter is at it.
#include "modifiers/ModifierScript.h"

#include <algorithm>
#include <bit>
#include <bitset>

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

} // namespace

void CModifierScript::RunBatch(int n, uint8_t* ok) {
    n = std::clamp(n, 0, N);
    float* const L = m_lanes.data();
    auto lane = [L](size_t cell) { return L + cell * N; };
    // The shared inputs are spread over the lanes only when they changed or the program may write them.
    bool same = n <= m_sharedLanes;
    for (size_t k = 0; k < m_shared.size(); ++k) {
        const auto c = static_cast<size_t>(kSharedCells[k]);
        same = same && m_shared[k] == std::bit_cast<uint32_t>(m_memory[c]);
        for (uint8_t w : m_writtenCells)
            same = same && w != c;
    }
    if (!same) {
        for (size_t k = 0; k < m_shared.size(); ++k) {
            const auto c = static_cast<size_t>(kSharedCells[k]);
            std::fill_n(lane(c), N, m_memory[c]);
            m_shared[k] = std::bit_cast<uint32_t>(m_memory[c]);
        }
        m_sharedLanes = N;
    }

    LaneEnd end;
    Execute<N>(L, n, end);

    std::copy_n(end.ok, n, ok);
    // Memory as the one-vertex machine leaves it: the caller's cells from the last lane's run, every
    // other cell from the last lane that wrote it.
    if (n > 0) {
        for (int c : kInputCells)
            m_memory[static_cast<size_t>(c)] = lane(static_cast<size_t>(c))[n - 1];
        for (uint8_t c : m_writtenCells) {
            bool input = false;
            for (int k : kInputCells)
                input = input || k == c;
            if (!input && end.lastWriter[c] >= 0) m_memory[c] = lane(c)[end.lastWriter[c]];
        }
        if (end.lastCmp >= 0) compareFlags = end.flags[end.lastCmp];
    }
}

} // namespace moraine
