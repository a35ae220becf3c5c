// The bounded undo history of the terrain mesh. A snapshot restores exactly what CTerrainGrid::CopyFrom
// copies, but is stored compactly: palette indices as bytes when they fit, grey vertex colours as one
// float, excluded flags as bits. Origin, display switches and texture zoom are not part of it.
#pragma once

#include "terrain/TerrainGrid.h"

#include <memory>
#include <vector>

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

private:
    int m_capacity = 1;
    std::vector<std::unique_ptr<Snapshot>> m_slots; // oldest first
};
