#include "common/TextScanner.h"
#include "mapio/Brush.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Puts the cursor on the next '(' when one comes before the next '}', else on that '}'. False when the
// text holds neither: the brush is cut off.
bool MoveToNextLine(CTextScanner& scanner) {
    const char* next = scanner.FindFirstOf("(}");
    if (!next) return false;
    scanner.SetCursor(next);
    return true;
}

moraine::DVector3 ReadPoint(CTextScanner& scanner) {
    moraine::DVector3 p;
    p.x = scanner.ReadFloat(true);
    p.y = scanner.ReadFloat(true);
    p.z = scanner.ReadFloat(true);
    return p;
}

} // namespace

bool CBrushList::ParseEntity(std::string_view text) {
    Clear();
    m_dropped = 0;
    if (text.empty() || text.front() != '{') return false;
    CTextScanner scanner;
    scanner.SetText(text);
    scanner.Next();

    while (scanner.SkipPast('{')) {
        const char* brace = scanner.FindFirstOf("{}");
        if (brace && *brace == '{') {
            // A patch or another nested definition: skip it whole, make no brush.
            scanner.SkipPast('{');
            scanner.SkipPast('}');
            scanner.SkipPast('}');
            continue;
        }
        auto brush = std::make_unique<CBrush>();
        std::string shader;
        bool complete = false, tooBig = false;
        while (MoveToNextLine(scanner)) {
            if (scanner.Peek() == '}') {
                scanner.Next();
                complete = true;
                break;
            }
            scanner.Next(); // '('
            moraine::DVector3 p1 = ReadPoint(scanner);
            scanner.SkipPast('(');
            moraine::DVector3 p2 = ReadPoint(scanner);
            scanner.SkipPast('(');
            moraine::DVector3 p3 = ReadPoint(scanner);
            scanner.SkipPast(')');
            while (scanner.Peek() == ' ' || scanner.Peek() == '\t')
                scanner.Next();
            // The shader name runs to the next blank (the line's texture fields follow it).
            shader.clear();
            while (!scanner.IsAtEnd() && !IsBlank(scanner.Peek()) && scanner.Peek() != '}')
                shader += scanner.Next();
            // Three points on one line span no plane: that line is left out, as the map compiler does.
            CBrushPlane plane;
            if (!tooBig && CBrushPlane::FromPoints(p1, p2, p3, plane)) {
                brush->AddPlane(plane);
                tooBig = brush->GetPlaneCount() > kMaxBrushPlanes;
            }
        }
        if (complete && !tooBig && brush->BuildFromPlanes(kBrushEpsilon)) {
            brush->SetShaderName(shader);
            Add(std::move(brush));
        } else {
            ++m_dropped;
        }
        if (!complete) break;
    }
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
