// A text held in memory with a read position, for the readers of maps, shader scripts, modifier
// definitions and templates. The cursor is kept as an offset so that it survives edits at the cursor,
// and it never leaves the text: it stops at the terminating NUL.
#pragma once

#include "common/TextBuffer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moraine {

// Converts the longest leading number of token as strtod would, but always with '.' as the decimal
// point, whatever the process locale; 0 when the token holds no number.
double ConvertNumber(std::string_view token);

class CTextScanner {
public:
    CTextScanner() = default;
    explicit CTextScanner(const char* text) { SetText(text); }

    // Replaces the text by a copy (up to its first NUL) and puts the cursor at its start.
    void SetText(const char* text);
    void SetText(std::string_view text);
    // True with the whole file as text; otherwise the text is empty. The cursor is at the start.
    bool LoadFromFile(const std::filesystem::path& path);

    // Never null: the start of the text, an empty string before anything is loaded.
    const char* GetText() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }

    const char* GetCursor() const { return m_text.c_str() + m_cursor; }
    // Moves the cursor to a position inside this scanner's text (its NUL included); a pointer outside
    // the text is refused with false and the cursor stays.
    bool SetCursor(const char* position);
    int GetOffset() const { return static_cast<int>(m_cursor); }
    // Offsets beyond the text are clamped to its end.
    void SetOffset(int offset);
    void Rewind() { m_cursor = 0; }

    bool IsAtEnd() const { return m_cursor >= m_text.size(); }
    char Peek() const { return IsAtEnd() ? '\0' : m_text[m_cursor]; }
    // The character at the cursor, then one step on (no step at the end).
    char Next();

    void SkipChar(char ch);
    // Just past the next ch at or after the cursor; false with the cursor unchanged when there is none.
    bool SkipPast(char ch);
    // Onto the next ch / pattern; false with the cursor unchanged when there is none.
    bool SkipTo(char ch);
    bool SkipToString(const char* pattern);

    // Pointers into the text, or null; the cursor does not move.
    const char* FindChar(char ch) const;
    const char* FindFirstOf(const char* characters) const;

    // Optionally skips spaces, then reads the run of digits, '+', '-' and '.' at the cursor and converts
    // its longest leading number (0 when there is none). Exponents are not part of a token.
    double ReadFloat(bool skipSpaces);

    // When ch occurs at or after the cursor: out gets the text up to it, the cursor moves onto it, true.
    // Otherwise out is empty, the cursor stays and the result is false.
    bool ReadUntil(char ch, CTextBuffer& out);
    std::optional<std::string> ReadUntil(char ch);

    // Removes up to count characters at the cursor (fewer when the text ends first); the cursor keeps
    // its offset.
    void DeleteAtCursor(int count);
    // Inserts text at the cursor; advance moves the cursor past it, otherwise it stays on its start.
    void InsertAtCursor(const char* text, bool advance);

private:
    size_t Position(char ch) const;

    std::string m_text;
    size_t m_cursor = 0;
};

} // namespace moraine
