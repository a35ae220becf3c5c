// A plain INI text file with the profile semantics the settings rely on: section and key names match
// without regard to case, the first occurrence wins, values are trimmed (and lose one pair of enclosing
// quotes), a replaced key keeps its place, a new key goes to the end of its section, and every other
// line (comments, unknown keys, other sections) is kept as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

class IniFile {
public:
    // Longest value a reader gets back; the rest of a longer value is cut off.
    static constexpr size_t kMaxValue = 254;

    void Parse(std::string_view text);
    // The value of key in section, or nothing when the section or key is absent.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Replaces the key's line in place, or appends it to the section (adding the section when absent).
    // Line breaks in the value are dropped: a value is one line.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // The whole file with "\r\n" line ends.
    std::string Text() const;

private:
    struct Span {
        size_t first = 0, end = 0; // lines of the section body
    };
    std::optional<Span> FindSection(std::string_view section) const;
    std::optional<size_t> FindKey(const Span& span, std::string_view key) const;

    std::vector<std::string> m_lines;
};

} // namespace moraine
