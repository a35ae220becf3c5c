// The one way binary files are read: every read is bounds-checked against the bytes really present,
// and counts are checked against what is left before anything is allocated on them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace moraine {

class BinaryReader {
public:
    BinaryReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit BinaryReader(const std::vector<uint8_t>& bytes) : BinaryReader(bytes.data(), bytes.size()) {}

    size_t Position() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Seek(size_t pos) {
        if (pos > m_size) return false;
        m_pos = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (n > Remaining()) return false;
        m_pos += n;
        return true;
    }
    // True when count items of itemSize bytes each still fit in what is left.
    bool CanHold(uint64_t count, uint64_t itemSize) const {
        return itemSize == 0 || count <= Remaining() / itemSize;
    }

    bool Bytes(void* out, size_t n) {
        if (n > Remaining()) return false;
        if (n) std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    // Little-endian values, as every format we read stores them.
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }
    bool I16(int16_t& v) {
        uint16_t u;
        if (!U16(u)) return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    // A fixed-size text field; the text ends at the first NUL. False when no NUL is inside the field
    // and requireNul is set.
    bool FixedString(size_t fieldSize, std::string& out, bool requireNul = true) {
        if (fieldSize > Remaining()) return false;
        const char* p = reinterpret_cast<const char*>(m_data + m_pos);
        const void* nul = std::memchr(p, 0, fieldSize);
        if (!nul && requireNul) return false;
        out.assign(p, nul ? static_cast<const char*>(nul) - p : fieldSize);
        m_pos += fieldSize;
        return true;
    }
    const uint8_t* Data() const { return m_data; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The matching writer: little-endian values appended to a byte vector.
class BinaryWriter {
public:
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    // A fixed-size text field, NUL padded; text longer than fieldSize - 1 is cut to keep the NUL.
    void FixedString(const std::string& text, size_t fieldSize) {
        size_t n = std::min(text.size(), fieldSize - 1);
        Append(text.data(), n);
        m_bytes.insert(m_bytes.end(), fieldSize - n, 0);
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace moraine
