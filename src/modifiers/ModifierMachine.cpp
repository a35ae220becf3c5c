// The machine half of CModifierScript: one flat fetch-execute loop over the instruction array.
#include "modifiers/ModifierScript.h"

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>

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

void CModifierScript::Decode() {
    for (size_t i = 0; i < m_code.size(); ++i) {
        const CModifierInstruction& in = m_code[i];
        Decoded& d = m_exec[i];
        d = Decoded{};
        d.op = in.opcode;
        d.a = &m_memory[in.a & 255u];
        d.b = &m_memory[in.b & 255u];
        if (in.opcode >= OpMovI && in.opcode <= OpMinM && in.opcode % 2 == 1) {
            // The immediate form becomes the cell form reading the instruction's own value.
            d.op = static_cast<uint8_t>(in.opcode + 1);
            d.imm = std::bit_cast<float>(in.b);
            d.b = &d.imm;
        } else if (in.opcode == OpSrandI) {
            d.imm = std::bit_cast<float>(in.a);
        } else if (in.opcode >= OpJmp && in.opcode <= OpJge) {
            d.target = in.a > MaxInstructions ? MaxInstructions : in.a;
        } else if (in.opcode > OpJge && in.opcode <= 199) {
            d.op = OpNop; // unassigned: does nothing
        }
    }
    m_exec[MaxInstructions] = Decoded{};
    m_exec[MaxInstructions].a = m_memory.data();
    m_exec[MaxInstructions].b = m_memory.data();
}

bool CModifierScript::Run() {
    // 1/32767 as the nearest float.
    constexpr float kRandScale = 3.0518509e-05f;
    const Decoded* const code = m_exec.data();
    uint32_t flags = compareFlags;
    uint32_t pc = 0;
    // Steps are counted at taken jumps only: a stretch without a jump is at most 512 instructions.
    uint32_t stretchStart = 0;
    int steps = 0;
    bool result = true;
    m_runLimitHit = false;

    auto jump = [&](uint32_t target) {
        steps += static_cast<int>(pc - stretchStart);
        pc = target;
        stretchStart = target;
        return steps <= MaxStepsPerRun;
    };

    // Index 512 holds a hlt, and jump targets are at most 512: the loop always meets an end.
    for (;;) {
        const Decoded& in = code[pc++];
        float& x = *in.a;
        switch (in.op) {
        case OpHlt:
            goto done;
        case OpAbort:
            result = false;
            goto done;
        case OpAbs:
            x = std::fabs(x);
            break;
        case OpSqr:
            x = x * x;
            break;
        case OpSqrt:
            x = std::sqrt(x);
            break;
        case OpSrandI:
            SeedWithFloat(m_random, in.imm);
            break;
        case OpSrandM:
            SeedWithFloat(m_random, x);
            break;
        case OpRand:
            x = static_cast<float>(m_random.Next()) * kRandScale;
            break;
        case OpInv:
            x = 1.0f / x;
            break;
        case OpOpp:
            x = -x;
            break;
        case OpSin:
            x = std::sin(x);
            break;
        case OpCos:
            x = std::cos(x);
            break;
        case OpAcos:
            x = std::acos(x);
            break;
        case OpMovM:
            x = *in.b;
            break;
        case OpAddM:
            x = x + *in.b;
            break;
        case OpSubM:
            x = x - *in.b;
            break;
        case OpMulM:
            x = x * *in.b;
            break;
        case OpDivM:
            x = x / *in.b;
            break;
        case OpCmpM: {
            const float d = x - *in.b;
            flags = (d == 0.0f ? FlagEqual : 0u) | (d < 0.0f ? FlagLess : 0u) | (d > 0.0f ? FlagGreater : 0u);
            break;
        }
        case OpSusqM: {
            // The difference is squared before it is rounded to a float.
            const double d = static_cast<double>(x) - static_cast<double>(*in.b);
            const double sq = d * d;
            x = sq > FLT_MAX ? HUGE_VALF : static_cast<float>(sq);
            break;
        }
        case OpMaxM:
            if (*in.b > x) x = *in.b;
            break;
        case OpMinM:
            if (*in.b < x) x = *in.b;
            break;
        case OpJmp:
            if (!jump(in.target)) goto limit;
            break;
        case OpJe:
            if ((flags & FlagEqual) && !jump(in.target)) goto limit;
            break;
        case OpJl:
            if ((flags & FlagLess) && !jump(in.target)) goto limit;
            break;
        case OpJg:
            if ((flags & FlagGreater) && !jump(in.target)) goto limit;
            break;
        case OpJle:
            if ((flags & (FlagLess | FlagEqual)) && !jump(in.target)) goto limit;
            break;
        case OpJge:
            if ((flags & (FlagGreater | FlagEqual)) && !jump(in.target)) goto limit;
            break;
        default:
            break; // nop and unassigned opcodes do nothing
        }
    }
limit:
    m_runLimitHit = true;
    result = false;
done:
    compareFlags = flags;
    instructionCount = static_cast<int>(pc > static_cast<uint32_t>(MaxInstructions) ? MaxInstructions : pc);
    return result;
}

} // namespace moraine
