// Walks a Radiant .map file entity by entity at the text level: reads key values, adds or changes keys
// and writes the file back, without parsing brushes. Braces are counted wherever they stand (inside
// quoted values and comments too), and the text keeps its own line ends byte for byte.
#pragma once

#include "common/TextBuffer.h"
#include "common/TextScanner.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace moraine {

class CMapEntityEditor {
public:
    CMapEntityEditor() = default;
    CMapEntityEditor(const CMapEntityEditor&) = delete;
    CMapEntityEditor& operator=(const CMapEntityEditor&) = delete;
    virtual ~CMapEntityEditor() = default;

    // Closes a file still open (without saving) and loads the whole file. False with GetError() set when
    // it cannot be read; the editor is then closed.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return !m_path.IsEmpty(); }
    // With save, writes the whole text back atomically: the old file stays whole until the new one is
    // complete. False with GetError() set when saving fails. The editor is closed either way.
    bool Close(bool save);
    const std::string& GetError() const { return m_error; }

    // Moves to the next entity; false at the end or when its braces never close.
    bool NextEntity();
    const CTextBuffer& GetEntityText() const;
    // The current entity's text without copying it (valid until the file text changes).
    std::string_view GetEntityView() const;

    // Index in the entity text of the first character of the key's name, or -1.
    int FindKey(const char* name) const;
    bool GetValue(const char* name, CTextBuffer& value) const;
    // Index of the first character of the first value equal to value, or -1; keyIndex gets its key's.
    int FindValue(const char* value, int& keyIndex) const;
    bool GetKeyOfValue(const char* value, CTextBuffer& key) const;
    // Changes the key's value, or adds the key on the line after the entity's opening brace. Keys and
    // values holding a double quote or a line break are refused: they would break the file.
    bool SetValue(const char* key, const char* value);
    // Writes the (changed) entity back into the file text; the walk continues after it.
    bool CommitEntity();

private:
    void ClearEntity();
    bool HasEntity() const { return m_entityStart >= 0; }
    // The entity is copied out of the file text only when asked for or first changed: a terrain entity
    // runs to tens of megabytes and the import only reads it.
    CTextBuffer& EntityCopy() const;

    CTextScanner m_scanner;
    CTextBuffer m_path;
    mutable CTextBuffer m_entity;
    mutable bool m_entityCopied = false;
    int m_entityStart = -1;
    int m_entityEnd = -1;
    // The file held a NUL byte: the text stops there, so writing it back would lose the rest.
    bool m_truncated = false;
    std::string m_error;
};

} // namespace moraine
