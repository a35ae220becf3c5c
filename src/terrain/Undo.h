// The bounded undo history of the terrain mesh. A snapshot restores exactly what CTerrainGrid::CopyFrom
// copies, but is stored compactly: palette indices as bytes when they fit, vertex colours only when set
// by hand, excluded flags as bits. Origin, display switches and texture zoom are not part of it.
#pragma once

#include "terrain/TerrainGrid.h"

#include <memory>
#include <vector>

namespace moraine {

class CUndoStack {
public:
    CUndoStack();
    ~CUndoStack();
    CUndoStack(const CUndoStack&) = delete;
    CUndoStack& operator=(const CUndoStack&) = delete;

    // Empties the stack and sets the number of slots; below 1 nothing is ever stored.
    void SetCapacity(int n);
    int Capacity() const { return m_capacity; }
    int Count() const { return static_cast<int>(m_slots.size()); }
    void Push(const CTerrainGrid& grid);
    // Restores the newest snapshot into grid and discards it; nothing when empty.
    void Pop(CTerrainGrid& grid);
    bool IsEmpty() const { return m_slots.empty(); }
    void Clear();
    // Bytes held by all snapshots.
    size_t MemoryBytes() const;

    struct Snapshot;
    // One snapshot outside the stack, for histories that keep more than the grid (the editor's
    // undo and redo). Restore consumes it; the grid's texture is left as the caller sets it.
    static std::unique_ptr<Snapshot> Take(const CTerrainGrid& grid);
    static void Restore(std::unique_ptr<Snapshot> snapshot, CTerrainGrid& grid);
    static size_t Bytes(const Snapshot& snapshot);
    // Takes the newest snapshot off the stack without restoring it; null when empty.
    std::unique_ptr<Snapshot> ReleaseNewest();

private:
    int m_capacity = 1;
    std::vector<std::unique_ptr<Snapshot>> m_slots; // oldest first
};

struct CUndoStack::Snapshot {
    int cellsX = 0, cellsY = 0;
    float widthX = 0, widthY = 0;
    std::vector<float> columnX, rowY;
    std::vector<float> heights[2];
    std::vector<uint8_t> alphaBytes; // used when every index fits in a byte
    std::vector<int32_t> alphaWide;  // otherwise
    std::vector<float> colour;       // vertex colours set by hand, else empty
    std::vector<CGridFace> faces;
    std::vector<uint8_t> excludedBits;
    const ITextureSize* texture = nullptr;

    size_t Bytes() const {
        return (columnX.capacity() + rowY.capacity() + heights[0].capacity() + heights[1].capacity() +
                colour.capacity()) *
                   sizeof(float) +
               alphaBytes.capacity() + alphaWide.capacity() * sizeof(int32_t) +
               faces.capacity() * sizeof(CGridFace) + excludedBits.capacity();
    }
};

} // namespace moraine
