// The shared pseudo-random generator of the modifier machine and the edit tools: the classic 15-bit
// linear congruential generator, so the same seed gives the same values on every platform.
#pragma once

#include <cstdint>

namespace moraine {

class Random {
public:
    static constexpr int MaxValue = 32767;

    void Seed(uint32_t seed) { m_state = seed; }
    // Next value in 0..32767.
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }
    uint32_t State() const { return m_state; }

private:
    uint32_t m_state = 1; // the C run-time's state before any seeding
};

} // namespace moraine
