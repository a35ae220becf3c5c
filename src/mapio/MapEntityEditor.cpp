#include "mapio/MapEntityEditor.h"

#include "mapio/TextBlocks.h"

#include <cstring>

namespace {

// The quoted string starting at or after from: [open + 1, close). False when a quote is missing.
bool NextQuoted(const CTextBuffer& text, int from, int& open, int& close) {
    open = text.Find('"', from);
    if (open < 0) return false;
    close = text.Find('"', open + 1);
    return close >= 0;
}

bool Matches(const CTextBuffer& text, int first, int end, const char* what) {
    size_t length = std::strlen(what);
    return static_cast<size_t>(end - first) == length &&
           std::memcmp(text.GetText() + first, what, length) == 0;
}

bool SafeInFile(const char* text) {
    return std::strpbrk(text, "\"\r\n") == nullptr;
}

} // namespace

bool CMapEntityEditor::Open(const std::filesystem::path& path) {
    Close(false);
    m_error.clear();
    std::string bytes;
    if (path.empty() || ReadWholeFile(path, bytes, m_error) < 0) {
        if (m_error.empty()) m_error = "No file name given";
        return false;
    }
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
    m_scanner.SetText("");
    m_path = "";
    m_truncated = false;
    ClearEntity();
    return ok;
}

void CMapEntityEditor::ClearEntity() {
    m_entity = "";
    m_entityStart = m_entityEnd = -1;
}

bool CMapEntityEditor::NextEntity() {
    ClearEntity();
    if (!IsOpen() || m_scanner.IsAtEnd() || !m_scanner.SkipTo('{')) return false;
    int start = m_scanner.GetOffset();
    m_scanner.Next();
    if (!moraine::SkipToMatchingBrace(m_scanner)) return false;
    m_entityStart = start;
    m_entityEnd = m_scanner.GetOffset();
    m_entity.Assign(m_scanner.GetText() + start, m_entityEnd - start);
    return true;
}

int CMapEntityEditor::FindKey(const char* name) const {
    if (!name) return -1;
    int open = 0, close = 0, from = 0;
    while (NextQuoted(m_entity, from, open, close)) {
        if (Matches(m_entity, open + 1, close, name)) return open + 1;
        // Step over the value to the next key.
        if (!NextQuoted(m_entity, close + 1, open, close)) return -1;
        from = close + 1;
    }
    return -1;
}

bool CMapEntityEditor::GetValue(const char* name, CTextBuffer& value) const {
    value = "";
    if (!IsOpen() || m_entity.IsEmpty() || !name || !*name) return false;
    int key = FindKey(name);
    if (key < 0) return false;
    int open = 0, close = 0;
    // The value's quotes follow the key's closing quote.
    if (!NextQuoted(m_entity, key + static_cast<int>(std::strlen(name)) + 1, open, close)) return false;
    value = m_entity.Mid(open + 1, close - open - 1);
    return true;
}

int CMapEntityEditor::FindValue(const char* value, int& keyIndex) const {
    keyIndex = -1;
    if (!value) return -1;
    int keyOpen = 0, keyClose = 0, open = 0, close = 0, from = 0;
    while (NextQuoted(m_entity, from, keyOpen, keyClose) && NextQuoted(m_entity, keyClose + 1, open, close)) {
        if (Matches(m_entity, open + 1, close, value)) {
            keyIndex = keyOpen + 1;
            return open + 1;
        }
        from = close + 1;
    }
    return -1;
}

bool CMapEntityEditor::GetKeyOfValue(const char* value, CTextBuffer& key) const {
    key = "";
    if (!IsOpen() || m_entity.IsEmpty() || !value || !*value) return false;
    int keyIndex = -1;
    if (FindValue(value, keyIndex) < 0) return false;
    int close = m_entity.Find('"', keyIndex);
    key = m_entity.Mid(keyIndex, close - keyIndex);
    return true;
}

bool CMapEntityEditor::SetValue(const char* key, const char* value) {
    if (!IsOpen() || m_entity.IsEmpty() || !key || !*key || !value || !*value) return false;
    if (!SafeInFile(key) || !SafeInFile(value)) return false;
    int keyIndex = FindKey(key);
    if (keyIndex >= 0) {
        int open = 0, close = 0;
        if (!NextQuoted(m_entity, keyIndex + static_cast<int>(std::strlen(key)) + 1, open, close))
            return false;
        m_entity.Delete(open + 1, close - open - 1);
        m_entity.Insert(open + 1, value);
        return true;
    }
    int lineFeed = m_entity.Find('\n', m_entity.Find('{'));
    if (lineFeed < 0) return false;
    const char* lineEnd = lineFeed > 0 && m_entity.GetAt(lineFeed - 1) == '\r' ? "\r\n" : "\n";
    std::string line = std::string("\"") + key + "\" \"" + value + "\"" + lineEnd;
    m_entity.Insert(lineFeed + 1, line.c_str());
    return true;
}

bool CMapEntityEditor::CommitEntity() {
    if (!IsOpen() || m_entity.IsEmpty() || m_entityStart < 0) return false;
    m_scanner.SetOffset(m_entityStart);
    m_scanner.DeleteAtCursor(m_entityEnd - m_entityStart);
    m_scanner.InsertAtCursor(m_entity.GetText(), true);
    m_entityEnd = m_entityStart + m_entity.GetLength();
    return true;
}
