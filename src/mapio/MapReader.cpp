#include "mapio/MapReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moraine {

namespace {

constexpr size_t kBufferBytes = size_t(1) << 20;
// The keys of one entity: far beyond any real map, small beside the blocks we never hold.
constexpr size_t kMaxKeyBytes = size_t(64) << 20;
// One block (a brush, a patch) is held whole while it is read: real ones take kilobytes.
constexpr size_t kMaxBlockBytes = size_t(64) << 20;

int FindQuote(std::string_view text, size_t from) {
    if (from >= text.size()) return -1;
    const size_t at = text.find('"', from);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool NextQuoted(std::string_view text, size_t from, int& open, int& close) {
    open = FindQuote(text, from);
    if (open < 0) return false;
    close = FindQuote(text, static_cast<size_t>(open) + 1);
    return close >= 0;
}

// The first '{', '}' or NUL in [p, end), or end. Eight bytes at a time: a brace is 0x7B or 0x7D, so a
// byte matching 0x79 with bits 1 and 2 cleared may be one (and 'y' or 0x7F give a closer look for
// nothing).
const char* FindBraceOrNul(const char* p, const char* const end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has it (every x86-64 does).
    const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'), nul = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                                         _mm_cmpeq_epi8(v, nul));
        if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (!hasZero(word) && !hasZero((word & 0xF9F9F9F9F9F9F9F9ull) ^ 0x7979797979797979ull)) {
                p += 8;
                continue;
            }
        }
        for (const char* const stop = std::min(end, p + 8); p < stop; ++p)
            if (*p == '{' || *p == '}' || *p == '\0') return p;
    }
    return end;
}

} // namespace

CMapReader::~CMapReader() {
    Close();
}

void CMapReader::FailAt(uint64_t offset, std::string message) {
    m_error = std::move(message);
    m_errorLine = m_errorColumn = 0;
    // Lines are counted from the start of the file up to the offset; a file that cannot be read again
    // leaves the error without its place.
    std::vector<char> chunk(std::min<uint64_t>(kBufferBytes, std::max<uint64_t>(offset, 1)));
    uint64_t at = 0, lineStart = 0, lines = 1;
    while (at < offset) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), offset - at));
        ssize_t n;
        do
            n = ::pread(m_fd, chunk.data(), want, static_cast<off_t>(at));
        while (n < 0 && errno == EINTR);
        if (n <= 0) return;
        for (const char *p = chunk.data(), *const end = p + n;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
            ++lines;
            lineStart = at + static_cast<uint64_t>(p - chunk.data()) + 1;
        }
        at += static_cast<uint64_t>(n);
    }
    constexpr uint64_t kMaxCount = static_cast<uint64_t>(std::numeric_limits<int>::max());
    m_errorLine = static_cast<int>(std::min(lines, kMaxCount));
    m_errorColumn = static_cast<int>(std::min(offset - lineStart + 1, kMaxCount));
    m_error += " at line " + std::to_string(m_errorLine);
}

void CMapReader::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_pos = m_len = 0;
    m_bufferOffset = 0;
    m_end = false;
    m_keys.clear();
    m_hasEntity = false;
}

bool CMapReader::Open(const std::filesystem::path& path) {
    Close();
    m_error.clear();
    m_errorLine = m_errorColumn = 0;
    if (path.empty()) {
        m_error = "No file name given";
        return false;
    }
    // Non-blocking so that a FIFO does not hang the open; only a regular file is read.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = "Cannot open " + path.string() + ": " +
                  (m_fd < 0 ? std::string(std::strerror(errno)) : std::string("not a regular file"));
        Close();
        return false;
    }
    m_path = path.string();
    m_fileBytes = static_cast<uint64_t>(info.st_size);
    m_bytesRead = 0;
    m_cancelled = false;
    m_buffer.resize(kBufferBytes);
    return true;
}

int CMapReader::Get() {
    if (m_pos == m_len) {
        if (m_end || m_fd < 0 || m_cancelled) return -1;
        m_bufferOffset += m_len;
        m_pos = m_len = 0;
        ssize_t n;
        do
            n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) m_error = "Cannot read " + m_path + ": " + std::strerror(errno);
        if (n <= 0) {
            m_end = true;
            return -1;
        }
        m_len = static_cast<size_t>(n);
        m_bytesRead += m_len;
        if (m_progress && !m_progress(m_bytesRead, m_fileBytes)) {
            m_cancelled = true;
            m_error = "The reading of " + m_path + " was cancelled";
            m_end = true;
            m_len = 0;
            return -1;
        }
    }
    const char c = m_buffer[m_pos];
    if (c == '\0') {
        m_end = true;
        return -1;
    }
    ++m_pos;
    return static_cast<unsigned char>(c);
}

bool CMapReader::Seek(uint64_t offset) {
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        m_error = "Cannot read " + m_path + ": " + std::strerror(errno);
        return false;
    }
    m_bufferOffset = offset;
    m_pos = m_len = 0;
    m_end = false;
    return true;
}

bool CMapReader::Fill() {
    if (m_pos < m_len) return true;
    if (Get() < 0) return false;
    --m_pos; // Get took the byte; leave it in the buffer
    return true;
}

bool CMapReader::NextEntity() {
    m_keys.clear();
    m_hasEntity = false;
    m_passed = false;
    // The blocks as ForEachPiece passes them, while they are handed over in this pass.
    std::string text;
    size_t blockStart = 0;
    uint64_t blockOffset = 0; // file offset of the current block's '{'
    bool asked = false;
    auto tooLarge = [this, &blockOffset] {
        FailAt(blockOffset, "Cannot read " + m_path + ": a block of an entity holds more than " +
                                std::to_string(kMaxBlockBytes >> 20) + " MiB");
        m_passed = false;
        return false;
    };
    int c;
    while ((c = Get()) >= 0 && c != '{') {
    }
    if (c < 0) return false;
    m_entityStart = m_bufferOffset + m_pos;
    m_keys = "{";
    // Every brace counts for where the entity ends; one inside a quoted value at the key level belongs to
    // the value, not to a block.
    int depth = 1, blocks = 0;
    bool quoted = false;
    while (Fill()) {
        // Inside a block only braces and the NUL that ends the text matter: the bulk of a map (its
        // brushes) is passed over without looking at each byte twice.
        if (blocks > 0) {
            const char* const end = m_buffer.data() + m_len;
            const char* const start = m_buffer.data() + m_pos;
            const char* const p = FindBraceOrNul(start, end);
            if (m_passed && p > start) {
                const size_t run = static_cast<size_t>(p - start);
                if (depth >= 2 && text.size() - blockStart + run > kMaxBlockBytes) return tooLarge();
                text.append(start, run);
            }
            m_pos = static_cast<size_t>(p - m_buffer.data());
            if (p == end) continue;
        }
        if ((c = Get()) < 0) break;
        if (c == '{' && ++depth == 2) blockOffset = m_bufferOffset + m_pos - 1;
        if (c == '}' && --depth == 0) {
            m_keys += '}';
            m_hasEntity = true;
            if (m_passed) {
                text += '}';
                m_piece(text);
            }
            return true;
        }
        if (blocks == 0 && c == '"') quoted = !quoted;
        const bool keyLevel = blocks == 0 && (quoted || (c != '{' && c != '}'));
        if (!quoted && c == '{' && blocks == 0 && !asked && m_wants && m_piece) {
            // The first block: the keys so far decide whether the blocks are wanted in this pass.
            asked = true;
            m_hasEntity = true;
            m_passed = m_wants();
            m_hasEntity = false;
            // ForEachPiece's text holds the key level too: up to here it is the keys read so far, cut
            // where a brace in a value closed as ForEachPiece cuts it.
            if (m_passed) {
                text = "{";
                int level = 1;
                for (size_t i = 1; i < m_keys.size(); ++i) {
                    const char k = m_keys[i];
                    level += k == '{' ? 1 : k == '}' ? -1 : 0;
                    text += k;
                    if (k == '}' && level == 1 && text.size() >= m_pieceBytes) {
                        text += '}';
                        m_piece(text);
                        text = "{";
                    }
                }
            }
        }
        if (m_passed) {
            if (c == '{' && depth == 2) blockStart = text.size();
            if (depth >= 2 && text.size() - blockStart >= kMaxBlockBytes) return tooLarge();
            text += static_cast<char>(c);
            // A block just closed: the piece may end here.
            if (c == '}' && depth == 1 && text.size() >= m_pieceBytes) {
                text += '}';
                m_piece(text);
                text = "{";
            }
        }
        if (!quoted && c == '{') ++blocks;
        if (!quoted && c == '}' && blocks > 0) --blocks;
        if (keyLevel) {
            if (m_keys.size() >= kMaxKeyBytes) {
                FailAt(m_entityStart - 1, "Cannot read " + m_path + ": an entity holds more than " +
                                              std::to_string(kMaxKeyBytes >> 20) + " MiB of keys");
                return false;
            }
            m_keys += static_cast<char>(c);
        }
    }
    // The text ended inside the entity: the map was cut off (or a NUL cut it).
    if (m_error.empty())
        FailAt(m_entityStart - 1, "Cannot read " + m_path + ": an entity's braces never close");
    m_keys.clear();
    m_passed = false;
    return false;
}

bool CMapReader::GetValue(const char* name, CTextBuffer& value) const {
    value = "";
    if (!m_hasEntity || !name || !*name) return false;
    const std::string_view text = m_keys;
    int open = 0, close = 0;
    size_t from = 0;
    while (NextQuoted(text, from, open, close)) {
        const bool match =
            text.substr(static_cast<size_t>(open) + 1, static_cast<size_t>(close - open - 1)) == name;
        // The value follows its key.
        if (!NextQuoted(text, static_cast<size_t>(close) + 1, open, close)) return false;
        if (match) {
            value = CTextBuffer(
                text.substr(static_cast<size_t>(open) + 1, static_cast<size_t>(close - open - 1)));
            return true;
        }
        from = static_cast<size_t>(close) + 1;
    }
    return false;
}

bool CMapReader::ForEachPiece(const std::function<void(std::string_view)>& piece, size_t pieceBytes) {
    if (!m_hasEntity) return true;
    // Where the walk of the file stands, to come back to it after the entity was read again.
    const uint64_t resume = m_bufferOffset + m_pos;
    if (!Seek(m_entityStart)) return false;
    std::string text = "{";
    size_t blockStart = 0;
    uint64_t blockOffset = 0;
    int depth = 1, c;
    auto tooLarge = [&] {
        FailAt(blockOffset, "Cannot read " + m_path + ": a block of an entity holds more than " +
                                std::to_string(kMaxBlockBytes >> 20) + " MiB");
        Seek(resume);
        return false;
    };
    while (depth > 0 && Fill()) {
        // The bytes up to the next brace (or NUL) go over as one run.
        const char* const start = m_buffer.data() + m_pos;
        const char* const end = m_buffer.data() + m_len;
        const char* const p = FindBraceOrNul(start, end);
        if (p > start) {
            const size_t run = static_cast<size_t>(p - start);
            if (depth >= 2 && text.size() - blockStart + run > kMaxBlockBytes) return tooLarge();
            text.append(start, run);
            m_pos += run;
            continue;
        }
        if ((c = Get()) < 0) break;
        if (c == '{' && ++depth == 2) {
            blockStart = text.size();
            blockOffset = m_bufferOffset + m_pos - 1;
        }
        if (c == '}') --depth;
        if (depth == 0) break;
        if (depth >= 2 && text.size() - blockStart >= kMaxBlockBytes) return tooLarge();
        text += static_cast<char>(c);
        // A block just closed: the piece may end here.
        if (c == '}' && depth == 1 && text.size() >= pieceBytes) {
            text += '}';
            piece(text);
            text = "{";
        }
    }
    text += '}';
    piece(text);
    return m_error.empty() && Seek(resume);
}

} // namespace moraine
