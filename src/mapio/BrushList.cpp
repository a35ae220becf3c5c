#include "mapio/Brush.h"

#include "common/TextScanner.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

namespace moraine {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNumberByte(char c) {
    return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A read-only cursor over the entity text. It follows the text scanner's rules (ReadFloat reads the
// run of digits, signs and points) but works on the caller's text in place: a terrain entity is tens of
// megabytes, and copying it costs more than parsing it.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}
    bool AtEnd() const { return m_p >= m_end; }
    char Peek() const { return AtEnd() ? '\0' : *m_p; }
    char Next() { return AtEnd() ? '\0' : *m_p++; }
    bool SkipPast(char c) {
        const void* at = AtEnd() ? nullptr : std::memchr(m_p, c, static_cast<size_t>(m_end - m_p));
        if (!at) return false;
        m_p = static_cast<const char*>(at) + 1;
        return true;
    }
    // The first of a or b at or after the cursor, or null.
    const char* FindEither(char a, char b) const {
        for (const char* q = m_p; q < m_end; ++q)
            if (*q == a || *q == b) return q;
        return nullptr;
    }
    void Set(const char* p) { m_p = p; }
    // ReadMapNumber of the run (cut at 255 bytes), read in the same pass that finds the run's end for
    // the short decimals nearly every number of a map is.
    double ReadFloat() {
        while (Peek() == ' ')
            ++m_p;
        const char* const start = m_p;
        const char* p = m_p;
        bool negative = false;
        if (p < m_end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        uint64_t digits = 0;
        int count = 0, fraction = 0;
        for (; p < m_end && IsDigit(*p) && count < 16; ++p, ++count)
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        if (p < m_end && *p == '.' && count < 16)
            for (++p; p < m_end && IsDigit(*p) && count < 16; ++p, ++count, ++fraction)
                digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        m_p = p;
        while (m_p < m_end && IsNumberByte(*m_p))
            ++m_p;
        const std::string_view token(start, std::min<size_t>(static_cast<size_t>(m_p - start), 255));
        // What ReadMapNumber's own short path reads: it stops where these digits stop too.
        if (count == 0 || count > 15) return ReadMapNumber(token);
        const double value = static_cast<double>(digits) / kPowers[fraction];
        return negative ? -value : value;
    }
    const char* Position() const { return m_p; }

private:
    const char* m_p;
    const char* m_end;
};

// Puts the cursor on the next '(' when one comes before the next '}', else on that '}'. False when the
// text holds neither: the brush is cut off.
bool MoveToNextLine(Cursor& cursor) {
    const char* next = cursor.FindEither('(', '}');
    if (!next) return false;
    cursor.Set(next);
    return true;
}

DVector3 ReadPoint(Cursor& cursor) {
    DVector3 p;
    p.x = cursor.ReadFloat();
    p.y = cursor.ReadFloat();
    p.z = cursor.ReadFloat();
    return p;
}

} // namespace

double ReadMapNumber(std::string_view token) {
    // Most numbers of a map are short decimals: with at most 15 digits the digits are exact as an integer
    // and one division by an exact power of ten rounds correctly, giving what ConvertNumber gives.
    const char* p = token.data();
    const char* const end = p + token.size();
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t digits = 0;
    int count = 0, fraction = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count)
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++count, ++fraction)
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (count == 0 || count > 15) return ConvertNumber(token);
    const double value = static_cast<double>(digits) / kPowers[fraction];
    return negative ? -value : value;
}

int ForEachBrushPlanes(std::string_view text, const BrushPlanesVisitor& visit) {
    // Like every text of the editor, the entity ends at a NUL.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    if (text.empty() || text.front() != '{') return -1;
    Cursor cursor(text);
    cursor.Next();

    int dropped = 0;
    // One more than a brush may hold: the plane that makes it too big is kept to tell it so.
    CBrushPlane planes[kMaxBrushPlanes + 1];
    while (cursor.SkipPast('{')) {
        const char* brace = cursor.FindEither('{', '}');
        if (brace && *brace == '{') {
            // A patch or another nested definition: skip it whole, make no brush.
            cursor.SkipPast('{');
            cursor.SkipPast('}');
            cursor.SkipPast('}');
            continue;
        }
        // The planes in file order, each equal one (as CBrush::AddPlane finds it) counted once.
        int count = 0;
        std::string_view shader;
        bool complete = false, tooBig = false;
        while (MoveToNextLine(cursor)) {
            if (cursor.Peek() == '}') {
                cursor.Next();
                complete = true;
                break;
            }
            cursor.Next(); // '('
            DVector3 p1 = ReadPoint(cursor);
            cursor.SkipPast('(');
            DVector3 p2 = ReadPoint(cursor);
            cursor.SkipPast('(');
            DVector3 p3 = ReadPoint(cursor);
            cursor.SkipPast(')');
            while (cursor.Peek() == ' ' || cursor.Peek() == '\t')
                cursor.Next();
            // The shader name runs to the next blank (the line's texture fields follow it).
            const char* name = cursor.Position();
            while (!cursor.AtEnd() && !IsBlank(cursor.Peek()) && cursor.Peek() != '}')
                cursor.Next();
            shader = std::string_view(name, static_cast<size_t>(cursor.Position() - name));
            // Three points on one line span no plane: that line is left out, as the map compiler does.
            CBrushPlane plane;
            if (!tooBig && CBrushPlane::FromPoints(p1, p2, p3, plane)) {
                const bool known = std::any_of(planes, planes + count, [&](const CBrushPlane& q) {
                    return PlanesEqualD(q, plane, kBrushEpsilon);
                });
                if (!known) planes[count++] = plane;
                tooBig = count > kMaxBrushPlanes;
            }
        }
        if (!complete || tooBig ||
            !visit(std::span<const CBrushPlane>(planes, static_cast<size_t>(count)), shader))
            ++dropped;
        if (!complete) break;
    }
    return dropped;
}

bool CBrushList::ParseEntity(std::string_view text) {
    Clear();
    m_dropped = 0;
    const int dropped =
        ForEachBrushPlanes(text, [this](std::span<const CBrushPlane> planes, std::string_view shader) {
            auto brush = std::make_unique<CBrush>();
            // In file order, as the lines came: the brush keeps them head first.
            for (const CBrushPlane& plane : planes)
                brush->AddPlane(plane);
            if (!brush->BuildFromPlanes(kBrushEpsilon)) return false;
            brush->SetShaderName(shader);
            Add(std::move(brush));
            return true;
        });
    if (dropped < 0) return false;
    m_dropped = dropped;
    return true;
}

std::unique_ptr<CBrush> CBrushList::RemoveHead() {
    if (m_brushes.empty()) return nullptr;
    std::unique_ptr<CBrush> head = std::move(m_brushes.front());
    m_brushes.pop_front();
    return head;
}

bool CBrushList::Contains(const CBrush* brush) const {
    return std::any_of(m_brushes.begin(), m_brushes.end(), [&](const auto& b) { return b.get() == brush; });
}

bool CBrushList::Remove(const CBrush* brush) {
    auto it =
        std::find_if(m_brushes.begin(), m_brushes.end(), [&](const auto& b) { return b.get() == brush; });
    if (it == m_brushes.end()) return false;
    m_brushes.erase(it);
    return true;
}

int CBrushList::MoveAllTo(CBrushList& other) {
    int moved = 0;
    while (auto brush = RemoveHead()) {
        other.Add(std::move(brush));
        ++moved;
    }
    return moved;
}

int CBrushList::RemoveReferenced(const CBrushRefList& refs) {
    std::unordered_set<const CBrush*> doomed(refs.begin(), refs.end());
    size_t before = m_brushes.size();
    std::erase_if(m_brushes, [&](const auto& b) { return doomed.count(b.get()) != 0; });
    return static_cast<int>(before - m_brushes.size());
}

void CBrushList::ReleaseColours() {
    for (auto& brush : m_brushes)
        for (CBrushFace& face : brush->GetFaces())
            face.ReleaseColour();
}

} // namespace moraine
