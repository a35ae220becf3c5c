/*
 * Implements an owned byte string that holds no NUL, a linked list of such strings with one
 * built-in read cursor, and helpers that read and write whole files. Incoming text is cut at its
 * first NUL on its way into m_text, so searches and lengths agree with what a C string reader
 * sees. Loading runs through FileExists and ReadWholeFile, writing through WriteFileAtomic. List
 * elements live in std::list nodes, so handed-out pointers survive insertions, and a GetNext pass
 * has to start with Rewind.
 */
#include "common/TextBuffer.h"

#include "common/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <locale.h>
#include <system_error>

namespace moraine {

namespace {

// Texts end at their first NUL, as the C strings they mirror.
std::string_view UpToNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Null counts as empty text, since building a string_view from a null pointer is undefined.
// Assignment, comparison, appending, Insert and Replace all rely on this, so a null equals an
// empty buffer.
std::string_view View(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

int ToIndex(size_t pos) {
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

// The "C" locale, so that formatted numbers use '.' even after the GUI adopted the user's locale.
locale_t ClassicLocale() {
    static locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return classic;
}

} // namespace

CTextBuffer::CTextBuffer(const char* text) : m_text(View(text)) {}

CTextBuffer::CTextBuffer(std::string_view text) {
    SetTruncated(text);
}

CTextBuffer& CTextBuffer::operator=(const char* text) {
    m_text.assign(View(text));
    return *this;
}

void CTextBuffer::SetTruncated(std::string_view text) {
    m_text.assign(UpToNul(text));
}

char CTextBuffer::GetAt(int pos) const {
    return pos >= 0 && pos < GetLength() ? m_text[static_cast<size_t>(pos)] : '\0';
}

bool CTextBuffer::operator==(const char* text) const {
    return m_text == View(text);
}

CTextBuffer& CTextBuffer::operator+=(const char* text) {
    m_text.append(View(text));
    return *this;
}

CTextBuffer& CTextBuffer::operator+=(const CTextBuffer& other) {
    m_text.append(other.m_text);
    return *this;
}

CTextBuffer& CTextBuffer::operator+=(char ch) {
    // A NUL is dropped: stored, it would end the text early for readers of GetText while GetLength
    // still counted it.
    if (ch != '\0') m_text.push_back(ch);
    return *this;
}

int CTextBuffer::Find(char ch) const {
    return ch == '\0' ? -1 : ToIndex(m_text.find(ch));
}

int CTextBuffer::Find(char ch, int start) const {
    // A start equal to the length is allowed and finds nothing; a negative one searches from 0.
    if (ch == '\0' || start > GetLength()) return -1;
    return ToIndex(m_text.find(ch, static_cast<size_t>(std::max(start, 0))));
}

int CTextBuffer::Find(const char* pattern) const {
    return pattern ? ToIndex(m_text.find(pattern)) : -1;
}

int CTextBuffer::ReverseFind(char ch) const {
    return ch == '\0' ? -1 : ToIndex(m_text.rfind(ch));
}

CTextBuffer CTextBuffer::Left(int count) const {
    return Mid(0, count);
}

CTextBuffer CTextBuffer::Right(int count) const {
    int n = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - n, n);
}

CTextBuffer CTextBuffer::Mid(int pos, int count) const {
    // The start is settled first because the room left for count depends on it: on "abcde", Mid(3,
    // 10) gives start 3 and n 2, so "de". A negative pos moves to 0 without shortening count, so
    // Mid(-2, 3) gives "abc".
    int start = std::clamp(pos, 0, GetLength());
    int n = std::clamp(count, 0, GetLength() - start);
    return CTextBuffer(std::string_view(m_text).substr(static_cast<size_t>(start), static_cast<size_t>(n)));
}

int CTextBuffer::Insert(int pos, const char* text) {
    size_t at = static_cast<size_t>(std::clamp(pos, 0, GetLength()));
    m_text.insert(at, View(text));
    return GetLength();
}

bool CTextBuffer::Delete(int pos, int count) {
    if (pos < 0 || pos > GetLength() || count < 0) return false;
    // Comparing count with the room left, rather than adding it to pos, cannot overflow for a huge
    // count. A pos equal to the length removes nothing and still returns true.
    m_text.erase(static_cast<size_t>(pos), static_cast<size_t>(std::min(count, GetLength() - pos)));
    return true;
}

// Works in two passes: the first counts the matches and computes the final length, the second
// builds the result in storage reserved once. Inserted text is not searched again, so replacing
// "a" by "aa" ends.
int CTextBuffer::Replace(const char* pattern, const char* text) {
    std::string_view from = View(pattern);
    std::string_view to = View(text);
    // An empty pattern would match without moving forward, and the loops below would not end.
    if (from.empty()) return 0;
    int count = 0;
    size_t length = m_text.size();
    for (size_t at = m_text.find(from); at != std::string::npos; at = m_text.find(from, at + from.size())) {
        ++count;
        // Subtracting first cannot wrap below zero, as length still includes this match. For "aba"
        // with "a" replaced by "aa" it goes 3, 4, 5.
        length = length - from.size() + to.size();
    }
    if (count == 0) return 0;
    std::string result;
    result.reserve(length);
    size_t done = 0;
    for (size_t at = m_text.find(from); at != std::string::npos; at = m_text.find(from, done)) {
        // Copies the stretch between the previous match and this one. done is a position in the
        // old text, and the append after the loop adds what follows the last match.
        result.append(m_text, done, at - done);
        result.append(to);
        done = at + from.size();
    }
    result.append(m_text, done, std::string::npos);
    m_text = std::move(result);
    return count;
}

int CTextBuffer::ReplaceChar(char ch, char newCh) {
    if (ch == '\0') return 0;
    int count = 0;
    for (char& c : m_text) {
        if (c == ch) {
            c = newCh;
            ++count;
        }
    }
    // Replacing by NUL ends the text there, as it would in a C string.
    if (newCh == '\0') SetTruncated(std::string(m_text));
    // The count includes replacements beyond a cut: turning 'b' into NUL in "abcb" leaves "a" but
    // returns 2.
    return count;
}

void CTextBuffer::MakeLower() {
    for (char& c : m_text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

void CTextBuffer::TrimLeft() {
    // Text that is all white space gives npos, which min turns into the full length, so everything
    // is erased.
    m_text.erase(0, std::min(m_text.find_first_not_of(" \t\r\n"), m_text.size()));
}

void CTextBuffer::Format(const char* format, ...) {
    if (!format) {
        m_text.clear();
        return;
    }
    // This switches the locale of the calling thread only. Each path below must reach the
    // restoring call at the end, so do not add an early return in between.
    locale_t previous = uselocale(ClassicLocale());
    char scratch[1024];
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (needed < 0) {
        m_text.clear();
    } else if (static_cast<size_t>(needed) < sizeof scratch) {
        // needed leaves out the terminator, so 1023 characters still fit in scratch and 1024 take
        // the second path.
        SetTruncated(std::string_view(scratch, static_cast<size_t>(needed)));
    } else {
        std::string big(static_cast<size_t>(needed) + 1, '\0');
        // The first vsnprintf used up args, so the list has to be started again.
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        big.resize(static_cast<size_t>(needed));
        SetTruncated(big);
    }
    uselocale(previous);
}

bool CTextBuffer::LoadFromFile(const std::filesystem::path& path) {
    std::string bytes;
    // An empty file returns 0 bytes, not -1, and so loads successfully as empty text.
    if (!FileExists(path) || ReadWholeFile(path, bytes) < 0) {
        m_text.clear();
        return false;
    }
    SetTruncated(bytes);
    return true;
}

void CTextBuffer::Assign(const char* first, int count) {
    if (!first || count <= 0) {
        m_text.clear();
        return;
    }
    // Stop at a NUL without reading past it: the bytes beyond may not belong to the caller's text.
    const void* nul = std::memchr(first, '\0', static_cast<size_t>(count));
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - first) : static_cast<size_t>(count);
    m_text.assign(first, n);
}

CTextBuffer operator+(const CTextBuffer& left, const char* right) {
    CTextBuffer result(left);
    result += right;
    return result;
}

CTextBuffer operator+(const char* left, const CTextBuffer& right) {
    CTextBuffer result(left);
    result += right;
    return result;
}

CTextBuffer operator+(const CTextBuffer& left, const CTextBuffer& right) {
    CTextBuffer result(left);
    result += right;
    return result;
}

CTextBuffer operator+(const CTextBuffer& left, char right) {
    CTextBuffer result(left);
    result += right;
    return result;
}

// ---------------------------------------------------------------------------------------------------

CTextBuffer* CTextBufferList::AddHead() {
    return &m_elements.emplace_front();
}

CTextBuffer* CTextBufferList::AddTail() {
    return &m_elements.emplace_back();
}

bool CTextBufferList::Remove(CTextBuffer* element) {
    if (!element) return false;
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
        // Elements are matched by address, so another one with the same text stays.
        if (&*it != element) continue;
        // Erasing invalidates iterators to the element, so a cursor standing on it steps on first,
        // and GetNext continues with the one after.
        if (m_cursor == it) ++m_cursor;
        m_elements.erase(it);
        return true;
    }
    return false;
}

void CTextBufferList::RemoveAll() {
    m_elements.clear();
    // A cursor on a cleared element would dangle; at the end, GetNext simply returns false.
    m_cursor = m_elements.end();
}

CTextBuffer CTextBufferList::GetAt(int i) const {
    if (i < 0 || i >= GetCount()) return {};
    return *std::next(m_elements.begin(), i);
}

CTextBuffer* CTextBufferList::Find(const char* text) {
    for (CTextBuffer& element : m_elements) {
        if (element == text) return &element;
    }
    return nullptr;
}

bool CTextBufferList::AddUnique(const char* text) {
    // Null compares as empty text, so it is refused when an empty element is already there.
    if (Find(text)) return false;
    *AddTail() = text;
    return true;
}

void CTextBufferList::Rewind() {
    m_cursor = m_elements.begin();
}

bool CTextBufferList::GetNext(CTextBuffer& out) {
    // The cursor starts at the end, so nothing is returned before the first Rewind. Once it is
    // back at the end, elements added at the tail are not seen until the next Rewind.
    if (m_cursor == m_elements.end()) return false;
    out = *m_cursor;
    ++m_cursor;
    return true;
}

void CTextBufferList::Split(const char* text, char separator) {
    // The list is emptied before text is read, so text must not point into one of its own
    // elements.
    RemoveAll();
    if (!text) return;
    std::string_view rest(text);
    // A NUL separator cannot occur inside a C string: the whole text is the one piece.
    if (separator == '\0') {
        *AddTail() = CTextBuffer(rest);
        return;
    }
    while (true) {
        size_t at = rest.find(separator);
        if (at == std::string_view::npos) {
            // The missing final separator is implied; nothing follows a trailing one.
            if (!rest.empty() || m_elements.empty()) *AddTail() = CTextBuffer(rest);
            return;
        }
        *AddTail() = CTextBuffer(rest.substr(0, at));
        rest.remove_prefix(at + 1);
        // A trailing separator ends here: "a;" gives just "a", and ";" gives one empty piece.
        // Inner empty pieces are kept, so "a;;b" gives "a", "" and "b".
        if (rest.empty()) return;
    }
}

// ---------------------------------------------------------------------------------------------------

bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty() || std::filesystem::is_directory(path, ec)) return false;
    std::string ignored;
    // Opening is the test, so a file that is there but cannot be opened counts as missing.
    std::FILE* file = OpenRegularFile(path, ignored);
    if (!file) return false;
    std::fclose(file);
    return true;
}

int64_t GetFileLength(std::FILE* file) {
    if (!file) return -1;
    off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t length = ftello(file);
    fseeko(file, here, SEEK_SET);
    return length;
}

int64_t ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string& error,
                      int64_t maxBytes) {
    // Emptied first so that each failure below leaves it empty; the data is moved in only after a
    // complete read.
    out.clear();
    if (path.empty()) {
        error = "No file name given";
        return -1;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "Cannot open " + path.string() + ": it is a folder";
        return -1;
    }
    std::FILE* file = OpenRegularFile(path, error);
    if (!file) return -1;
    // Read in chunks rather than trusting the reported size: the file may change or be a pipe.
    std::string data;
    // The reported size is only a hint, but reserving it spares the regrowth copies of a large file.
    const auto hint = std::filesystem::file_size(path, ec);
    // Capped at maxBytes, so a huge reported size reserves no more than the limit.
    if (!ec && hint > 0)
        data.reserve(static_cast<size_t>(std::min<uint64_t>(hint, static_cast<uint64_t>(maxBytes))));
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Checked before appending: a file of exactly maxBytes is accepted, one byte more is
        // refused.
        if (static_cast<int64_t>(data.size() + n) > maxBytes) {
            std::fclose(file);
            error = "File too large: " + path.string();
            return -1;
        }
        data.append(chunk, n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the file is closed.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "Cannot read " + path.string();
        return -1;
    }
    out = std::move(data);
    return static_cast<int64_t>(out.size());
}

int64_t ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    std::string error;
    return ReadWholeFile(path, out, error);
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view text, std::string& error) {
    if (path.empty()) {
        error = "No file name given";
        return false;
    }
    // An empty message means success, so a successful write also clears any earlier text in error.
    error = WriteFileAtomic(path, UpToNul(text));
    return error.empty();
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace moraine
