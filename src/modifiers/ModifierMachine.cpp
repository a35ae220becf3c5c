// The machine half of CModifierScript: one fetch-execute loop over the decoded program, run either for
// one vertex or for many vertices as lanes side by side.
#include "modifiers/ModifierScript.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moraine {

void SeedWithFloat(Random& random, float value) {
    int seed = 0;
    if (value >= 2147483647.0f)
        seed = INT_MAX;
    else if (value <= -2147483648.0f)
        seed = INT_MIN;
    else if (value == value)
        seed = static_cast<int>(value); // NaN seeds 0
    random.Seed(static_cast<uint32_t>(seed));
}

void CModifierScript::LoadCode(const Program& program) {
    m_code = program;
    for (auto& in : m_code)
        if (in.opcode >= OpJmp && in.opcode <= 199 && in.a > MaxInstructions) in.a = MaxInstructions;
    Decode();
    Analyze();
}

namespace {

bool Assigned(uint8_t op) {
    return (op >= CModifierScript::OpHlt && op <= CModifierScript::OpAbort) ||
           (op >= CModifierScript::OpAbs && op <= CModifierScript::OpAcos) ||
           (op >= CModifierScript::OpMovI && op <= CModifierScript::OpMinM) ||
           (op >= CModifierScript::OpJmp && op <= CModifierScript::OpJge);
}

} // namespace

void CModifierScript::Decode() {
    // Immediates get slots of their own after the cells, one per distinct value, so every operand of
    // the loop is a slot and the immediate and cell forms of an operation are one case.
    int constants = 0;
    m_named.reset();
    auto constantSlot = [&](uint32_t bits) {
        const float value = std::bit_cast<float>(bits);
        for (int k = 0; k < constants; ++k)
            if (std::bit_cast<uint32_t>(m_memory[static_cast<size_t>(MemoryCells + k)]) == bits)
                return static_cast<uint16_t>(MemoryCells + k);
        m_memory[static_cast<size_t>(MemoryCells + constants)] = value;
        return static_cast<uint16_t>(MemoryCells + constants++);
    };
    for (size_t i = 0; i < m_code.size(); ++i) {
        const CModifierInstruction& in = m_code[i];
        Decoded& d = m_exec[i];
        d = Decoded{};
        d.op = Assigned(in.opcode) ? in.opcode : static_cast<uint8_t>(OpNop);
        d.a = static_cast<uint16_t>(in.a & 255u);
        d.b = static_cast<uint16_t>(in.b & 255u);
        if (in.opcode >= OpMovI && in.opcode <= OpMinM && in.opcode % 2 == 1) {
            d.op = static_cast<uint8_t>(in.opcode + 1);
            d.b = constantSlot(in.b);
        } else if (in.opcode == OpSrandI) {
            // Seeding reads its operand and writes nothing, so it may read a constant slot.
            d.op = OpSrandM;
            d.a = constantSlot(in.a);
        } else if (in.opcode >= OpJmp && in.opcode <= OpJge) {
            d.target = static_cast<uint16_t>(in.a > MaxInstructions ? MaxInstructions : in.a);
        }
        const bool unary = d.op >= OpAbs && d.op <= OpAcos, binary = d.op >= OpMovI && d.op <= OpMinM;
        if ((unary || binary) && d.a < MemoryCells) m_named.set(d.a);
        if (binary && d.b < MemoryCells) m_named.set(d.b);
    }
    m_exec[MaxInstructions] = Decoded{};
    m_sharedLanes = 0;
    // The lanes read the constants like any other slot: every lane holds the value.
    for (int k = 0; k < constants; ++k)
        std::fill_n(m_lanes.begin() + static_cast<std::ptrdiff_t>((MemoryCells + k) * BatchLanes), BatchLanes,
                    m_memory[static_cast<size_t>(MemoryCells + k)]);
}

namespace {

// x = f(x) or x = f(x, b) over the active lanes. With all lanes 0..n-1 active the loop needs no mask,
// and with all W of them it has a fixed length the compiler turns into straight vector code.
template <int W, class F> inline void Lanes1(float* x, const uint8_t* act, int n, bool full, F f) {
    if (full && n == W)
        for (int l = 0; l < W; ++l)
            x[l] = f(x[l]);
    else if (full)
        for (int l = 0; l < n; ++l)
            x[l] = f(x[l]);
    else
        for (int l = 0; l < n; ++l)
            x[l] = act[l] ? f(x[l]) : x[l];
}

template <int W, class F>
inline void Lanes2(float* x, const float* b, const uint8_t* act, int n, bool full, F f) {
    if (full && n == W)
        for (int l = 0; l < W; ++l)
            x[l] = f(x[l], b[l]);
    else if (full)
        for (int l = 0; l < n; ++l)
            x[l] = f(x[l], b[l]);
    else
        for (int l = 0; l < n; ++l)
            x[l] = act[l] ? f(x[l], b[l]) : x[l];
}

// Library calls and the generator only for the lanes that are at the instruction, in lane order.
template <class F> inline void LanesEach(float* x, const uint8_t* act, int n, F f) {
    for (int l = 0; l < n; ++l)
        if (act[l]) x[l] = f(x[l]);
}

// Square roots of whole lanes: the instruction is correctly rounded like std::sqrt and gives the same
// NaN for a negative, but the library call is made one lane at a time for the sake of errno.
template <int W> inline void LanesSqrt(float* x, const uint8_t* act, int n, bool full) {
#if defined(__SSE2__)
    if constexpr (W % 4 == 0) {
        if (full && n == W) {
            for (int l = 0; l < W; l += 4)
                _mm_storeu_ps(x + l, _mm_sqrt_ps(_mm_loadu_ps(x + l)));
            return;
        }
    }
#endif
    Lanes1<W>(x, act, n, full, [](float v) { return std::sqrt(v); });
}

uint32_t CompareFlags(float x, float b) {
    const float d = x - b;
    return static_cast<uint32_t>(d == 0.0f) * CModifierScript::FlagEqual |
           static_cast<uint32_t>(d < 0.0f) * CModifierScript::FlagLess |
           static_cast<uint32_t>(d > 0.0f) * CModifierScript::FlagGreater;
}

uint32_t JumpMask(uint8_t op) {
    switch (op) {
    case CModifierScript::OpJe:
        return CModifierScript::FlagEqual;
    case CModifierScript::OpJl:
        return CModifierScript::FlagLess;
    case CModifierScript::OpJg:
        return CModifierScript::FlagGreater;
    case CModifierScript::OpJle:
        return CModifierScript::FlagLess | CModifierScript::FlagEqual;
    case CModifierScript::OpJge:
        return CModifierScript::FlagGreater | CModifierScript::FlagEqual;
    default:
        return 0; // jmp needs no flag
    }
}

} // namespace

template <int W> void CModifierScript::Execute(float* const mem, const int lanes, LaneEnd& end) {
    static_assert(W >= 1 && W <= BatchLanes);
    // Known at compile time for one lane, so its loops fold away.
    const int n = W == 1 ? 1 : lanes;
    // 1/32767 as the nearest float.
    constexpr float kRandScale = 3.0518509e-05f;
    constexpr uint32_t kDone = 0xFFFFFFFFu;
    const Decoded* const code = m_exec.data();
    uint32_t pc[W];
    uint32_t flags[W];
    uint8_t act[W];
    for (int l = 0; l < n; ++l) {
        pc[l] = 0;
        flags[l] = compareFlags;
        act[l] = 1;
        end.ok[l] = 0;
    }
    if constexpr (W > 1) {
        std::memset(end.lastWriter, -1, sizeof end.lastWriter);
        end.lastCmp = -1;
    }
    end.limitHit = false;
    // While allAt holds, every live lane is at instruction i and act marks exactly the live lanes
    // (always so for one lane).
    bool allAt = true;
    int live = n, active = n, lastActive = n - 1;
    uint32_t i = 0;
    // Steps are counted at jumps taken by every live lane: a stretch without one is at most 512
    // instructions, and lanes that part only ever jump forward (see CanRunBatch).
    uint32_t stretchStart = 0;
    int steps = 0;
    // Index 512 holds a hlt, and jump targets are at most 512: every lane meets an end.
    while (live > 0) {
        if constexpr (W > 1) {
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
                    if (next == kDone) break; // only lanes sent backward are left: they never end
                    i = next;
                    continue;
                }
                allAt = active == live;
            }
        }
        const Decoded in = code[i];
        float* const x = mem + static_cast<size_t>(in.a) * W;
        const float* const b = mem + static_cast<size_t>(in.b) * W;
        const bool full = W == 1 || active == n;
        auto wrote = [&] {
            if constexpr (W > 1)
                end.lastWriter[in.a] = static_cast<int8_t>(std::max<int>(end.lastWriter[in.a], lastActive));
        };
        switch (in.op) {
        case OpHlt:
        case OpAbort:
            for (int l = 0; l < n; ++l) {
                end.ok[l] = act[l] ? in.op == OpHlt : end.ok[l];
                pc[l] = act[l] ? kDone : pc[l];
            }
            end.pc = i + 1;
            live -= active;
            allAt = false;
            ++i;
            continue;
        case OpAbs:
            Lanes1<W>(x, act, n, full, [](float v) { return std::fabs(v); });
            wrote();
            break;
        case OpSqr:
            Lanes1<W>(x, act, n, full, [](float v) { return v * v; });
            wrote();
            break;
        case OpSqrt:
            LanesSqrt<W>(x, act, n, full);
            wrote();
            break;
        case OpInv:
            Lanes1<W>(x, act, n, full, [](float v) { return 1.0f / v; });
            wrote();
            break;
        case OpOpp:
            Lanes1<W>(x, act, n, full, [](float v) { return -v; });
            wrote();
            break;
        case OpSin:
            LanesEach(x, act, n, [](float v) { return std::sin(v); });
            wrote();
            break;
        case OpCos:
            LanesEach(x, act, n, [](float v) { return std::cos(v); });
            wrote();
            break;
        case OpAcos:
            LanesEach(x, act, n, [](float v) { return std::acos(v); });
            wrote();
            break;
        case OpSrandM:
            for (int l = 0; l < n; ++l)
                if (act[l]) SeedWithFloat(m_random, x[l]);
            break;
        case OpRand:
            LanesEach(x, act, n, [this](float) { return static_cast<float>(m_random.Next()) * kRandScale; });
            wrote();
            break;
        case OpMovM:
            Lanes2<W>(x, b, act, n, full, [](float, float w) { return w; });
            wrote();
            break;
        case OpAddM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) { return v + w; });
            wrote();
            break;
        case OpSubM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) { return v - w; });
            wrote();
            break;
        case OpMulM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) { return v * w; });
            wrote();
            break;
        case OpDivM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) { return v / w; });
            wrote();
            break;
        case OpSusqM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) {
                // The difference is squared before it is rounded to a float.
                const double d = static_cast<double>(v) - static_cast<double>(w);
                const double sq = d * d;
                return sq > FLT_MAX ? HUGE_VALF : static_cast<float>(sq);
            });
            wrote();
            break;
        case OpMaxM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) { return w > v ? w : v; });
            wrote();
            break;
        case OpMinM:
            Lanes2<W>(x, b, act, n, full, [](float v, float w) { return w < v ? w : v; });
            wrote();
            break;
        case OpCmpM:
            if (full && n == W)
                for (int l = 0; l < W; ++l)
                    flags[l] = CompareFlags(x[l], b[l]);
            else
                for (int l = 0; l < n; ++l)
                    flags[l] = act[l] ? CompareFlags(x[l], b[l]) : flags[l];
            if constexpr (W > 1) end.lastCmp = std::max(end.lastCmp, lastActive);
            break;
        case OpJmp:
        case OpJe:
        case OpJl:
        case OpJg:
        case OpJle:
        case OpJge: {
            const uint32_t mask = JumpMask(in.op);
            int taken = active;
            if (in.op != OpJmp) {
                taken = 0;
                for (int l = 0; l < n; ++l)
                    taken += act[l] && (flags[l] & mask) ? 1 : 0;
            }
            if (allAt && taken == active) {
                steps += static_cast<int>(i + 1 - stretchStart);
                i = in.target;
                stretchStart = i;
                if (steps > MaxStepsPerRun) {
                    for (int l = 0; l < n; ++l)
                        pc[l] = act[l] ? kDone : pc[l];
                    end.pc = i;
                    end.limitHit = true;
                    live = 0;
                }
                continue;
            }
            if (allAt && taken == 0) {
                ++i;
                continue;
            }
            if constexpr (W > 1) {
                for (int l = 0; l < n; ++l)
                    if (act[l]) pc[l] = in.op == OpJmp || (flags[l] & mask) != 0 ? in.target : i + 1;
                allAt = false;
            }
            ++i;
            continue;
        }
        default:
            break; // nop and unassigned opcodes do nothing
        }
        if constexpr (W > 1)
            if (!allAt)
                for (int l = 0; l < n; ++l)
                    pc[l] = act[l] ? i + 1 : pc[l];
        ++i;
    }
    for (int l = 0; l < n; ++l)
        end.flags[l] = flags[l];
}

template void CModifierScript::Execute<1>(float*, int, LaneEnd&);
template void CModifierScript::Execute<CModifierScript::BatchLanes>(float*, int, LaneEnd&);

bool CModifierScript::Run() {
    LaneEnd end;
    Execute<1>(m_memory.data(), 1, end);
    m_runLimitHit = end.limitHit;
    compareFlags = end.flags[0];
    instructionCount = static_cast<int>(std::min<uint32_t>(end.pc, MaxInstructions));
    return end.ok[0] != 0;
}

} // namespace moraine
