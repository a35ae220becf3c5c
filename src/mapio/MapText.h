// Fast text output for map files. The numbers come out exactly as printf's "%1.0f" and "%d" print them
// (round half to even, "-0" for a negative value that rounds to zero, "inf"/"nan" as glibc spells
// them), without printf's per-call parsing cost: a 1024 x 1024 terrain writes millions of numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace moraine {

class MapTextWriter {
public:
    // Receives the text in pieces; returns an error text, empty when the piece was taken.
    using Sink = std::function<std::string(std::string_view)>;

    // From now on the text goes to the sink whenever it has grown past threshold bytes at a FlushPoint,
    // so a huge map never has to fit in memory whole.
    void SetSink(Sink sink, size_t threshold) {
        m_sink = std::move(sink);
        m_threshold = threshold;
    }
    bool HasSink() const { return static_cast<bool>(m_sink); }
    size_t Threshold() const { return m_threshold; }
    // Hands the text to the sink when it has grown past the threshold.
    void FlushPoint() {
        if (m_sink && m_text.size() >= m_threshold) Flush();
    }
    // Hands the rest to the sink; returns the first error the sink gave.
    std::string Finish() {
        if (m_sink) Flush();
        return m_sinkError;
    }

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
    void Flush();

    std::string m_text;
    Sink m_sink;
    size_t m_threshold = 0;
    std::string m_sinkError;
};

// Room WriteFixed0 needs: "%1.0f" of the largest float is 39 digits and a sign.
inline constexpr size_t kFixed0FloatChars = 48;

// Writes a float as printf("%1.0f") of it at out (kFixed0FloatChars of room) and returns the end.
char* WriteFixed0(char* out, float value);

// The same formatting into a fresh string (for tests and small callers).
std::string FormatFixed0(double value);

} // namespace moraine
