#include "mapio/MapText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace moraine {

void MapTextWriter::Flush() {
    // After a failure the rest is dropped: the output is lost anyway and must not pile up in memory.
    if (m_sinkError.empty() && !m_text.empty()) m_sinkError = m_sink(m_text);
    m_text.clear();
}

void MapTextWriter::PutInt(long long value) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
    (void)ec; // 24 characters hold every long long
    m_text.append(digits, end);
}

void MapTextWriter::PutFixed0(double value) {
    // Below 2^52 every double rounds to an integer that a long long holds exactly; rint rounds in
    // the current rounding mode, as printf does. Anything larger, infinite or NaN goes to printf itself.
    if (std::fabs(value) < 4503599627370496.0) {
        double rounded = std::rint(value);
        if (rounded == 0 && std::signbit(rounded)) {
            m_text.append("-0");
            return;
        }
        PutInt(static_cast<long long>(rounded));
        return;
    }
    char text[512];
    int length = std::snprintf(text, sizeof(text), "%1.0f", value);
    if (length > 0) m_text.append(text, static_cast<size_t>(length));
}

char* WriteFixed0(char* out, float value) {
    const double v = value;
    if (std::fabs(v) < 4503599627370496.0) {
        const double rounded = std::rint(v);
        if (rounded == 0 && std::signbit(rounded)) {
            out[0] = '-';
            out[1] = '0';
            return out + 2;
        }
        return std::to_chars(out, out + kFixed0FloatChars, static_cast<long long>(rounded)).ptr;
    }
    const int length = std::snprintf(out, kFixed0FloatChars, "%1.0f", v);
    return out + (length > 0 ? std::min<size_t>(size_t(length), kFixed0FloatChars - 1) : 0);
}

std::string FormatFixed0(double value) {
    MapTextWriter writer;
    writer.PutFixed0(value);
    return writer.Text();
}

} // namespace moraine
