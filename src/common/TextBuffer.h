// The owned text string, the list of strings and the whole-file helpers used by every text file reader
// and writer (maps, shader scripts, templates, modifier definitions). Text is single-byte and never holds
// a NUL: whatever follows a NUL in a file or a copied range is not part of the text, as with C strings.
// Files are read and written as raw bytes, so "\r\n" line ends survive untouched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <list>
#include <string>
#include <string_view>

namespace moraine {

#if defined(__GNUC__)
#define MORAINE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MORAINE_PRINTF_FORMAT(fmt, args)
#endif

// Largest text file the readers accept; anything bigger is refused rather than allocated.
inline constexpr int64_t kMaxTextFileBytes = int64_t(256) << 20;

class CTextBuffer {
public:
    CTextBuffer() = default;
    CTextBuffer(const char* text); // NOLINT: converting, like the C strings it stands for
    explicit CTextBuffer(std::string_view text);
    CTextBuffer(const CTextBuffer&) = default;
    CTextBuffer(CTextBuffer&&) noexcept = default;
    virtual ~CTextBuffer() = default;

    CTextBuffer& operator=(const char* text);
    CTextBuffer& operator=(const CTextBuffer&) = default;
    CTextBuffer& operator=(CTextBuffer&&) noexcept = default;

    // Never null: an empty buffer holds an empty string.
    const char* GetText() const { return m_text.c_str(); }
    const std::string& Str() const { return m_text; }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    // The character at pos, or NUL outside the text.
    char GetAt(int pos) const;

    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(const CTextBuffer& other) const { return m_text == other.m_text; }
    bool operator!=(const CTextBuffer& other) const { return m_text != other.m_text; }

    CTextBuffer& operator+=(const char* text);
    CTextBuffer& operator+=(const CTextBuffer& other);
    CTextBuffer& operator+=(char ch);

    // Indices count from the start of the text; -1 means not found.
    int Find(char ch) const;
    int Find(char ch, int start) const;
    int Find(const char* pattern) const;
    int ReverseFind(char ch) const;

    // Ranges are clamped to the text: asking for more than there is gives what there is.
    CTextBuffer Left(int count) const;
    CTextBuffer Right(int count) const;
    CTextBuffer Mid(int pos, int count) const;

    // Inserts before pos (clamped to 0..length); returns the new length.
    int Insert(int pos, const char* text);
    // Removes count characters from pos; a count running past the end stops at the end. False, with
    // nothing changed, when pos lies outside the text or count is negative.
    bool Delete(int pos, int count);

    // Replaces every non-overlapping occurrence of a non-empty pattern; returns the number replaced.
    int Replace(const char* pattern, const char* text);
    int ReplaceChar(char ch, char newCh);
    void MakeLower();
    void TrimLeft();

    // printf-style; the whole result is kept and numbers always use '.' whatever the user's locale.
    void Format(const char* format, ...) MORAINE_PRINTF_FORMAT(2, 3);

    // The whole file (up to its first NUL); on failure the text is empty and the result false.
    bool LoadFromFile(const std::filesystem::path& path);
    // count bytes from first (up to the first NUL among them).
    void Assign(const char* first, int count);

private:
    void SetTruncated(std::string_view text);

    std::string m_text;
};

CTextBuffer operator+(const CTextBuffer& left, const char* right);
CTextBuffer operator+(const char* left, const CTextBuffer& right);
CTextBuffer operator+(const CTextBuffer& left, const CTextBuffer& right);
CTextBuffer operator+(const CTextBuffer& left, char right);

// A list of texts that owns its elements. Element pointers stay valid until the element is removed.
class CTextBufferList {
public:
    CTextBufferList() = default;
    CTextBufferList(const CTextBufferList&) = delete;
    CTextBufferList& operator=(const CTextBufferList&) = delete;
    virtual ~CTextBufferList() = default;

    int GetCount() const { return static_cast<int>(m_elements.size()); }

    // New empty element for the caller to fill.
    CTextBuffer* AddHead();
    CTextBuffer* AddTail();
    // False for null or for an element that is not in this list.
    bool Remove(CTextBuffer* element);
    void RemoveAll();

    // Copy of the i-th text from the head; empty when i is outside the list.
    CTextBuffer GetAt(int i) const;
    // First element whose text equals text exactly (case-sensitive); null if none.
    CTextBuffer* Find(const char* text);
    bool AddUnique(const char* text);

    void Rewind();
    bool GetNext(CTextBuffer& out);

    // Empties the list, then adds the pieces of text between separators ('a;b' and 'a;b;' both give
    // 'a' and 'b'; an empty text gives one empty piece). A null text leaves the list empty.
    void Split(const char* text, char separator);

    std::list<CTextBuffer>::const_iterator begin() const { return m_elements.begin(); }
    std::list<CTextBuffer>::const_iterator end() const { return m_elements.end(); }

private:
    std::list<CTextBuffer> m_elements;
    std::list<CTextBuffer>::iterator m_cursor = m_elements.end();
};

// True when path names a file that can be opened for reading (folders are not files).
bool FileExists(const std::filesystem::path& path);

// Size in bytes of an open file, or -1; the file position is left where it was.
int64_t GetFileLength(std::FILE* file);

// The whole file as raw bytes. Returns the number of bytes read, or -1 (out empty, error set) for an
// empty path, a file that cannot be opened or read, or one larger than maxBytes.
int64_t ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string& error,
                      int64_t maxBytes = kMaxTextFileBytes);
int64_t ReadWholeFile(const std::filesystem::path& path, std::string& out);

// Writes the text's bytes (no terminator) as the whole file, atomically: either the complete new file
// is there or the old one is untouched. False with a message when the path is empty or writing fails.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view text, std::string& error);

// Lower-cases ASCII letters only: names in game files and paths are compared this way, whatever the
// locale, and bytes above 127 stay as they are.
std::string LowerAscii(std::string_view text);

} // namespace moraine
