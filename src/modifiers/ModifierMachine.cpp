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

} // namespace moraine

void CModifierScript::LoadCode(const Program& program) {
    m_code = program;
    for (auto& in : m_code)
        if (in.opcode >= OpJmp && in.opcode <= 199 && in.a > MaxInstructions) in.a = MaxInstructions;
    Analyze();
}

bool CModifierScript::Run() {
    // 1/32767 as the nearest float.
    constexpr float kRandScale = 3.0518509e-05f;
    float* const mem = m_memory.data();
    const CModifierInstruction* const code = m_code.data();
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

    while (pc < static_cast<uint32_t>(MaxInstructions)) {
        const CModifierInstruction in = code[pc++];
        float& x = mem[in.a & 255u];
        const float bm = mem[in.b & 255u];
        const float bi = std::bit_cast<float>(in.b);
        switch (in.opcode) {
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
            moraine::SeedWithFloat(m_random, std::bit_cast<float>(in.a));
            break;
        case OpSrandM:
            moraine::SeedWithFloat(m_random, x);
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
        case OpMovI:
            x = bi;
            break;
        case OpMovM:
            x = bm;
            break;
        case OpAddI:
            x = x + bi;
            break;
        case OpAddM:
            x = x + bm;
            break;
        case OpSubI:
            x = x - bi;
            break;
        case OpSubM:
            x = x - bm;
            break;
        case OpMulI:
            x = x * bi;
            break;
        case OpMulM:
            x = x * bm;
            break;
        case OpDivI:
            x = x / bi;
            break;
        case OpDivM:
            x = x / bm;
            break;
        case OpCmpI:
        case OpCmpM: {
            const float d = x - (in.opcode == OpCmpI ? bi : bm);
            flags = (d == 0.0f ? FlagEqual : 0u) | (d < 0.0f ? FlagLess : 0u) | (d > 0.0f ? FlagGreater : 0u);
            break;
        }
        case OpSusqI:
        case OpSusqM: {
            // The difference is squared before it is rounded to a float.
            const double d = static_cast<double>(x) - static_cast<double>(in.opcode == OpSusqI ? bi : bm);
            const double sq = d * d;
            x = sq > FLT_MAX ? HUGE_VALF : static_cast<float>(sq);
            break;
        }
        case OpMaxI:
            if (bi > x) x = bi;
            break;
        case OpMaxM:
            if (bm > x) x = bm;
            break;
        case OpMinI:
            if (bi < x) x = bi;
            break;
        case OpMinM:
            if (bm < x) x = bm;
            break;
        case OpJmp:
            if (!jump(in.a)) goto limit;
            break;
        case OpJe:
            if ((flags & FlagEqual) && !jump(in.a)) goto limit;
            break;
        case OpJl:
            if ((flags & FlagLess) && !jump(in.a)) goto limit;
            break;
        case OpJg:
            if ((flags & FlagGreater) && !jump(in.a)) goto limit;
            break;
        case OpJle:
            if ((flags & (FlagLess | FlagEqual)) && !jump(in.a)) goto limit;
            break;
        case OpJge:
            if ((flags & (FlagGreater | FlagEqual)) && !jump(in.a)) goto limit;
            break;
        default:
            break; // nop and unassigned opcodes do nothing
        }
    }
    goto done;
limit:
    m_runLimitHit = true;
    result = false;
done:
    compareFlags = flags;
    instructionCount = static_cast<int>(pc);
    return result;
}
