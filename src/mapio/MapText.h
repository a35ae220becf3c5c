// Fast text output for map files. The numbers come out exactly as printf's "%1.0f" and "%d" print them
// (round half to even, "-0" for a negative value that rounds to zero, "inf"/"nan" as glibc spells
// them), without printf's per-call parsing cost: a 1024 x 1024 terrain writes millions of numbers.
#pragma once

#include <string>
#include <string_view>

namespace moraine {

class MapTextWriter {
public:
    void Reserve(size_t bytes) { m_text.reserve(bytes); }
    void Put(std::string_view text) { m_text.append(text); }
    void PutChar(char c) { m_text.push_back(c); }
    // As printf("%d").
    void PutInt(long long value);
    // As printf("%1.0f") of the value.
    void PutFixed0(double value);

    const std::string& Text() const { return m_text; }
    std::string& Text() { return m_text; }
    size_t Size() const { return m_text.size(); }

private:
    std::string m_text;
};

// Room WriteFixed0 needs: "%1.0f" of the largest float is 39 digits and a sign.
inline constexpr size_t kFixed0FloatChars = 48;

// Writes a float as printf("%1.0f") of it at out (kFixed0FloatChars of room) and returns the end.
char* WriteFixed0(char* out, float value);

// The same formatting into a fresh string (for tests and small callers).
std::string FormatFixed0(double value);

} // namespace moraine
