/*
 * Keeps a bounded list of compact terrain snapshots and puts them back. Push copies the grid
 * through Take, and Pop hands the newest copy to Restore, which rebuilds the grid with Create and
 * moves the saved arrays in. Restore empties the snapshot, so each can be restored only once.
 */
#include "terrain/Undo.h"

#include <algorithm>

namespace moraine {

CUndoStack::CUndoStack() = default;
CUndoStack::~CUndoStack() = default;

void CUndoStack::Clear() {
    m_slots.clear();
}

void CUndoStack::SetCapacity(int n) {
    Clear();
    m_capacity = n;
}

void CUndoStack::Push(const CTerrainGrid& grid) {
    if (m_capacity < 1) return;
    // At capacity 3 with 3 stored, slot 0 is dropped and the push brings the count back to 3.
    if (Count() >= m_capacity) m_slots.erase(m_slots.begin());
    m_slots.push_back(Take(grid));
}

std::unique_ptr<CUndoStack::Snapshot> CUndoStack::Take(const CTerrainGrid& grid) {
    auto s = std::make_unique<Snapshot>();
    s->cellsX = grid.m_cellsX;
    s->cellsY = grid.m_cellsY;
    s->widthX = grid.m_widthX;
    s->widthY = grid.m_widthY;
    s->columnX = grid.m_columnX;
    s->rowY = grid.m_rowY;
    s->heights[0] = grid.m_heightBuffer[0];
    s->heights[1] = grid.m_heightBuffer[1];

    const auto& alpha = grid.m_alphaIndex;
    // True for an empty grid too, so alphaWide has items only when some index lies outside 0..255;
    // Restore tells the two forms apart by that.
    if (std::all_of(alpha.begin(), alpha.end(), [](int32_t a) { return a >= 0 && a <= 255; }))
        s->alphaBytes.assign(alpha.begin(), alpha.end());
    else
        s->alphaWide = alpha;

    // Grey vertex colours follow from the heights; only colours set by hand are kept.
    s->colour = grid.m_vertexColour;
    s->faces = grid.m_faces;
    const std::vector<uint8_t>& excluded = grid.m_excluded;
    // Rounded up to whole bytes: 10 flags take 17 / 8 = 2 bytes, and flag 9 is bit 1 of byte 1.
    s->excludedBits.assign((excluded.size() + 7) / 8, 0);
    for (size_t i = 0; i < excluded.size(); ++i)
        if (excluded[i]) s->excludedBits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    s->texture = grid.m_texture;
    return s;
}

void CUndoStack::Pop(CTerrainGrid& grid) {
    if (m_slots.empty()) return;
    std::unique_ptr<Snapshot> s = std::move(m_slots.back());
    m_slots.pop_back();
    Restore(std::move(s), grid);
}

std::unique_ptr<CUndoStack::Snapshot> CUndoStack::ReleaseNewest() {
    if (m_slots.empty()) return nullptr;
    std::unique_ptr<Snapshot> s = std::move(m_slots.back());
    m_slots.pop_back();
    return s;
}

size_t CUndoStack::Bytes(const Snapshot& snapshot) {
    return snapshot.Bytes();
}

void CUndoStack::Restore(std::unique_ptr<Snapshot> s, CTerrainGrid& grid) {
    // Must come first: it sizes the palette and excluded arrays that are filled in place below.
    grid.Create(s->cellsX, s->cellsY, s->widthX, s->widthY);
    grid.m_columnX = std::move(s->columnX);
    grid.m_rowY = std::move(s->rowY);
    grid.m_heightBuffer[0] = std::move(s->heights[0]);
    grid.m_heightBuffer[1] = std::move(s->heights[1]);
    if (!s->alphaWide.empty())
        grid.m_alphaIndex = std::move(s->alphaWide);
    else
        std::copy(s->alphaBytes.begin(), s->alphaBytes.end(), grid.m_alphaIndex.begin());
    grid.m_vertexColour = std::move(s->colour);
    grid.m_faces = std::move(s->faces);
    // The moves above replaced the buffers' storage, so the pointer to the selected heights has to
    // be set again.
    grid.SelectHeightBuffer(0);
    for (size_t i = 0; i < grid.m_excluded.size(); ++i)
        grid.m_excluded[i] = (s->excludedBits[i / 8] >> (i % 8)) & 1u;
    grid.m_texture = s->texture;
    grid.ComputeSearchReach();
}

size_t CUndoStack::MemoryBytes() const {
    size_t total = 0;
    for (const auto& s : m_slots)
        total += s->Bytes();
    return total;
}

} // namespace moraine
