/*
 * Holds an INI text as a plain list of lines and searches it afresh on every lookup, with no index
 * to keep in step. Get and Set both go through FindSection and then FindKey, so Set replaces the
 * very line that Get would read. The spans and line numbers passed between them are positions in
 * m_lines and go stale once a line is inserted.
 */
#include "common/IniFile.h"

#include <algorithm>

namespace moraine {

namespace {

std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The name of a "[section]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    // A missing bracket is tolerated: "[general" names the section general. With a bracket,
    // whatever follows it is ignored.
    if (close == std::string_view::npos) return Trim(line.substr(1));
    return Trim(line.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
    // Comments get no special case: "; Fov=90" yields the key "; Fov", which does not match Fov.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, equals));
}

} // namespace

// Drops the lines held before. "a=1\r\nb=2" and the same text with a final line end both give two
// lines, since the loop stops once nothing is left.
void IniFile::Parse(std::string_view text) {
    m_lines.clear();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        m_lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::optional<IniFile::Span> IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = SectionName(m_lines[i]);
        if (!name || !SameName(*name, section)) continue;
        // The body starts after the header and may be empty (first == end). A later section of the
        // same name is not searched.
        Span span{i + 1, i + 1};
        while (span.end < m_lines.size() && !SectionName(m_lines[span.end]))
            ++span.end;
        return span;
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::FindKey(const Span& span, std::string_view key) const {
    for (size_t i = span.first; i < span.end; ++i) {
        auto name = KeyName(m_lines[i]);
        if (name && SameName(*name, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    auto span = FindSection(section);
    if (!span) return std::nullopt;
    auto line = FindKey(*span, key);
    if (!line) return std::nullopt;
    std::string_view text = m_lines[*line];
    // FindKey returns only lines with an '=', so the find succeeds. Splitting at the first one
    // lets a value contain others.
    std::string_view value = Trim(text.substr(text.find('=') + 1));
    // The size check keeps a lone quote from being taken as its own pair. Blanks inside the quotes
    // survive, as trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    value = value.substr(0, std::min(value.find('\0'), value.size()));
    return std::string(value.substr(0, kMaxValue));
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    for (char c : value) {
        if (c != '\r' && c != '\n') line += c;
    }
    auto span = FindSection(section);
    if (!span) {
        // Sets the new section off with one blank line, unless the text is empty or already ends
        // in one.
        if (!m_lines.empty() && !Trim(m_lines.back()).empty()) m_lines.emplace_back();
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::move(line));
        return;
    }
    if (auto existing = FindKey(*span, key)) {
        m_lines[*existing] = std::move(line);
        return;
    }
    // After the last non-blank line of the section, so the blank line before the next section stays.
    size_t at = span->end;
    // Stopping at span->first puts the key right below the header when the body is all blank.
    while (at > span->first && Trim(m_lines[at - 1]).empty())
        --at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string IniFile::Text() const {
    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace moraine
