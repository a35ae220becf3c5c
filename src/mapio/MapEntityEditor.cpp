/*
 * Walks through the entities of a .map text and edits them one at a time. Open loads the file into
 * the scanner, NextEntity marks the next brace block by its offsets, and the lookups read that
 * block in place. SetValue works on a copy of the block, CommitEntity puts the copy back into the
 * scanner's text, and only Close(true) writes that text to disk. NextEntity and Close drop a copy
 * that was not committed, so the commit has to come before either.
 */
#include "mapio/MapEntityEditor.h"

#include "mapio/TextBlocks.h"

#include <cstring>

namespace moraine {

namespace {

int FindQuote(std::string_view text, int from) {
    // Running off the end is an ordinary case, as callers search from close + 1; it gives -1, like
    // a missing quote.
    if (from < 0 || static_cast<size_t>(from) >= text.size()) return -1;
    size_t at = text.find('"', static_cast<size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The quoted string starting at or after from: [open + 1, close). False when a quote is missing.
bool NextQuoted(std::string_view text, int from, int& open, int& close) {
    open = FindQuote(text, from);
    if (open < 0) return false;
    close = FindQuote(text, open + 1);
    return close >= 0;
}

// The whole string must match, case included.
bool Matches(std::string_view text, int first, int end, const char* what) {
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(end - first)) == what;
}

bool SafeInFile(const char* text) {
    // Strings have no escapes here, so a quote would end the string early and shift every pair
    // after it.
    return std::strpbrk(text, "\"\r\n") == nullptr;
}

} // namespace

bool CMapEntityEditor::Open(const std::filesystem::path& path) {
    // A file still open is closed without saving.
    Close(false);
    m_error.clear();
    std::string bytes;
    if (path.empty() || ReadWholeFile(path, bytes, m_error) < 0) {
        if (m_error.empty()) m_error = "No file name given";
        return false;
    }
    // Remembered so that Close refuses to write such a file back.
    m_truncated = bytes.find('\0') != std::string::npos;
    m_scanner.SetText(std::string_view(bytes));
    m_path = path.string().c_str();
    return true;
}

bool CMapEntityEditor::Close(bool save) {
    if (!IsOpen()) return true;
    bool ok = true;
    if (save) {
        if (m_truncated) {
            m_error = "Cannot save " + m_path.Str() + ": the file holds a NUL byte and would be cut short";
            ok = false;
        } else {
            ok = WriteWholeFile(
                std::filesystem::path(m_path.Str()),
                std::string_view(m_scanner.GetText(), static_cast<size_t>(m_scanner.GetLength())), m_error);
        }
    }
    // The text is dropped even when saving failed; the caller learns of it from the result and
    // m_error.
    m_scanner.SetText("");
    m_path = "";
    m_truncated = false;
    ClearEntity();
    return ok;
}

void CMapEntityEditor::ClearEntity() {
    m_entity = "";
    m_entityCopied = false;
    m_entityStart = m_entityEnd = -1;
}

std::string_view CMapEntityEditor::GetEntityView() const {
    if (m_entityCopied) return m_entity.Str();
    if (!HasEntity()) return {};
    return std::string_view(m_scanner.GetText() + m_entityStart,
                            static_cast<size_t>(m_entityEnd - m_entityStart));
}

CTextBuffer& CMapEntityEditor::EntityCopy() const {
    // The copy is made once per entity: filling it again would overwrite earlier SetValue changes.
    if (!m_entityCopied && HasEntity()) {
        m_entity.Assign(m_scanner.GetText() + m_entityStart, m_entityEnd - m_entityStart);
        m_entityCopied = true;
    }
    return m_entity;
}

const CTextBuffer& CMapEntityEditor::GetEntityText() const {
    return EntityCopy();
}

bool CMapEntityEditor::NextEntity() {
    ClearEntity();
    if (!IsOpen() || m_scanner.IsAtEnd() || !m_scanner.SkipTo('{')) return false;
    int start = m_scanner.GetOffset();
    m_scanner.Next();
    // Brushes nest their own braces inside the entity, so the first closing brace need not be its
    // end.
    if (!SkipToMatchingBrace(m_scanner)) return false;
    m_entityStart = start;
    m_entityEnd = m_scanner.GetOffset();
    return true;
}

int CMapEntityEditor::FindKey(const char* name) const {
    if (!name) return -1;
    const std::string_view entity = GetEntityView();
    int open = 0, close = 0, from = 0;
    // Strings are read in pairs, so a value that equals the name is not taken for a key. The first
    // of duplicate keys wins.
    while (NextQuoted(entity, from, open, close)) {
        if (Matches(entity, open + 1, close, name)) return open + 1;
        // Step over the value to the next key.
        if (!NextQuoted(entity, close + 1, open, close)) return -1;
        from = close + 1;
    }
    return -1;
}

bool CMapEntityEditor::GetValue(const char* name, CTextBuffer& value) const {
    value = "";
    if (!IsOpen() || !HasEntity() || !name || !*name) return false;
    // FindKey gives the offset behind the key's opening quote. In "angle" "90" that is 1, so 1 + 5
    // + 1 = 7 lies just past the key's closing quote and the next quoted string is the value.
    int key = FindKey(name);
    if (key < 0) return false;
    const std::string_view entity = GetEntityView();
    int open = 0, close = 0;
    // The value's quotes follow the key's closing quote.
    if (!NextQuoted(entity, key + static_cast<int>(std::strlen(name)) + 1, open, close)) return false;
    value = CTextBuffer(entity.substr(static_cast<size_t>(open + 1), static_cast<size_t>(close - open - 1)));
    return true;
}

int CMapEntityEditor::FindValue(const char* value, int& keyIndex) const {
    keyIndex = -1;
    if (!value) return -1;
    const std::string_view entity = GetEntityView();
    int keyOpen = 0, keyClose = 0, open = 0, close = 0, from = 0;
    while (NextQuoted(entity, from, keyOpen, keyClose) && NextQuoted(entity, keyClose + 1, open, close)) {
        if (Matches(entity, open + 1, close, value)) {
            keyIndex = keyOpen + 1;
            return open + 1;
        }
        from = close + 1;
    }
    return -1;
}

bool CMapEntityEditor::GetKeyOfValue(const char* value, CTextBuffer& key) const {
    key = "";
    if (!IsOpen() || !HasEntity() || !value || !*value) return false;
    int keyIndex = -1;
    if (FindValue(value, keyIndex) < 0) return false;
    const std::string_view entity = GetEntityView();
    int close = FindQuote(entity, keyIndex);
    key = CTextBuffer(entity.substr(static_cast<size_t>(keyIndex), static_cast<size_t>(close - keyIndex)));
    return true;
}

bool CMapEntityEditor::SetValue(const char* key, const char* value) {
    if (!IsOpen() || !HasEntity() || !key || !*key || !value || !*value) return false;
    if (!SafeInFile(key) || !SafeInFile(value)) return false;
    // The edits below change m_entity, which is empty until the copy is made.
    EntityCopy();
    int keyIndex = FindKey(key);
    if (keyIndex >= 0) {
        int open = 0, close = 0;
        if (!NextQuoted(m_entity.Str(), keyIndex + static_cast<int>(std::strlen(key)) + 1, open, close))
            return false;
        m_entity.Delete(open + 1, close - open - 1);
        m_entity.Insert(open + 1, value);
        return true;
    }
    // A new pair goes on its own line below the opening brace, with that line's kind of line end.
    // An entity without a line feed after the brace is refused.
    int lineFeed = m_entity.Find('\n', m_entity.Find('{'));
    if (lineFeed < 0) return false;
    const char* lineEnd = lineFeed > 0 && m_entity.GetAt(lineFeed - 1) == '\r' ? "\r\n" : "\n";
    std::string line = std::string("\"") + key + "\" \"" + value + "\"" + lineEnd;
    m_entity.Insert(lineFeed + 1, line.c_str());
    return true;
}

bool CMapEntityEditor::CommitEntity() {
    if (!IsOpen() || !HasEntity()) return false;
    // An entity never changed is already in the file text as it is.
    if (!m_entityCopied) {
        // The cursor still moves behind the entity, where the next NextEntity goes on.
        m_scanner.SetOffset(m_entityEnd);
        return true;
    }
    m_scanner.SetOffset(m_entityStart);
    m_scanner.DeleteAtCursor(m_entityEnd - m_entityStart);
    m_scanner.InsertAtCursor(m_entity.GetText(), true);
    // The copy may have another length than the text it replaced; with the new end, a second
    // commit replaces exactly the text this one inserted.
    m_entityEnd = m_entityStart + m_entity.GetLength();
    return true;
}

} // namespace moraine
