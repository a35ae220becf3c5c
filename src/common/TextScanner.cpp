/*
 * Walks a private copy of a text with a cursor and pulls numbers and delimited pieces out of it.
 * The searches for a single character share Position, and the moving ones touch m_cursor only
 * after a hit. The cursor is an offset from 0 to the text's length, so edits that reallocate the
 * string do not spoil it. Pointers handed out by the Find methods have no such protection and end
 * with the next edit or SetText.
 */
#include "common/TextScanner.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace moraine {

namespace {

// Longest token ReadFloat converts; longer runs are still skipped as a whole.
constexpr size_t kMaxToken = 255;

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

// Converts the longest leading number of token the way strtod would, but always with '.' as the
// decimal point (the editor may run under a locale that writes a comma).
double ConvertNumber(std::string_view token) {
    // The sign is taken off by hand because from_chars accepts a minus but no plus. A second sign
    // is refused here, since "--5" would otherwise come out as 5.
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
        if (!token.empty() && (token[0] == '+' || token[0] == '-')) return 0.0;
    }
    double value = 0.0;
    // Conversion ends at the first character that does not fit: "1.5.2" gives 1.5 and "3-4" gives
    // 3.
    auto result = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::invalid_argument) return 0.0;
    return negative ? -value : value;
}

void CTextScanner::SetText(const char* text) {
    SetText(text ? std::string_view(text) : std::string_view());
}

void CTextScanner::SetText(std::string_view text) {
    // Without a NUL, find returns npos and min turns that into the full size.
    m_text.assign(text.substr(0, std::min(text.find('\0'), text.size())));
    m_cursor = 0;
}

bool CTextScanner::LoadFromFile(const std::filesystem::path& path) {
    std::string bytes;
    // A byte count of 0 still counts as success, so an empty file loads with true.
    bool ok = FileExists(path) && ReadWholeFile(path, bytes) >= 0;
    SetText(ok ? std::string_view(bytes) : std::string_view());
    return ok;
}

bool CTextScanner::SetCursor(const char* position) {
    const char* start = m_text.c_str();
    // std::less gives a total order even for pointers that do not belong to our text.
    if (!position || std::less<const char*>()(position, start) ||
        std::less<const char*>()(start + m_text.size(), position))
        return false;
    // Subtracting is defined only for pointers into one array, hence the range check first.
    m_cursor = static_cast<size_t>(position - start);
    return true;
}

void CTextScanner::SetOffset(int offset) {
    m_cursor = static_cast<size_t>(std::clamp(offset, 0, GetLength()));
}

char CTextScanner::Next() {
    char c = Peek();
    if (!IsAtEnd()) ++m_cursor;
    return c;
}

size_t CTextScanner::Position(char ch) const {
    return ch == '\0' || IsAtEnd() ? std::string::npos : m_text.find(ch, m_cursor);
}

void CTextScanner::SkipChar(char ch) {
    // Peek also returns NUL at the end, so skipping '\0' would run on past the text.
    while (ch != '\0' && Peek() == ch)
        ++m_cursor;
}

bool CTextScanner::SkipPast(char ch) {
    size_t at = Position(ch);
    if (at == std::string::npos) return false;
    m_cursor = at + 1;
    return true;
}

bool CTextScanner::SkipTo(char ch) {
    size_t at = Position(ch);
    if (at == std::string::npos) return false;
    m_cursor = at;
    return true;
}

bool CTextScanner::SkipToString(const char* pattern) {
    if (!pattern) return false;
    // An empty pattern matches at the cursor itself: true, with no movement.
    size_t at = m_text.find(pattern, m_cursor);
    if (at == std::string::npos) return false;
    m_cursor = at;
    return true;
}

const char* CTextScanner::FindChar(char ch) const {
    size_t at = Position(ch);
    return at == std::string::npos ? nullptr : m_text.c_str() + at;
}

const char* CTextScanner::FindFirstOf(const char* characters) const {
    if (!characters || !*characters || IsAtEnd()) return nullptr;
    size_t at = m_text.find_first_of(characters, m_cursor);
    return at == std::string::npos ? nullptr : m_text.c_str() + at;
}

double CTextScanner::ReadFloat(bool skipSpaces) {
    if (skipSpaces) SkipChar(' ');
    size_t start = m_cursor;
    while (IsNumberChar(Peek()))
        ++m_cursor;
    // Only the conversion is capped; the cursor has already passed the whole run.
    std::string_view token(m_text.data() + start, std::min(m_cursor - start, kMaxToken));
    return ConvertNumber(token);
}

bool CTextScanner::ReadUntil(char ch, CTextBuffer& out) {
    size_t at = Position(ch);
    if (at == std::string::npos) {
        out = "";
        return false;
    }
    out = CTextBuffer(std::string_view(m_text).substr(m_cursor, at - m_cursor));
    // The delimiter is not consumed. A second call with the same ch yields an empty piece until
    // the caller steps over it.
    m_cursor = at;
    return true;
}

std::optional<std::string> CTextScanner::ReadUntil(char ch) {
    size_t at = Position(ch);
    if (at == std::string::npos) return std::nullopt;
    std::string out = m_text.substr(m_cursor, at - m_cursor);
    m_cursor = at;
    return out;
}

void CTextScanner::DeleteAtCursor(int count) {
    if (count <= 0) return;
    m_text.erase(m_cursor, static_cast<size_t>(count));
}

void CTextScanner::InsertAtCursor(const char* text, bool advance) {
    if (!text) return;
    std::string_view piece(text);
    m_text.insert(m_cursor, piece);
    // Without advance, inserting "A" and then "B" leaves "BA".
    if (advance) m_cursor += piece.size();
}

} // namespace moraine
