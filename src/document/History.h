// The editor's undo and redo: bounded lists of steps, each holding the parts of the document an edit
// changed, so that every edit undoes and redoes whole. A step keeps only what its edit touched: the
// rows of the terrain it changed (heights, palette indices, cells) and the small parts whole (palette,
// models, entities, origin); the whole grid only when its shape changed.
// Palette steps refer to textures owned by the texture list; the list keeps whatever a step still
// refers to (see Textures()).
#pragma once

#include "common/Vector.h"
#include "models/ModelKeys.h"
#include "models/PointEntities.h"
#include "terrain/Undo.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace moraine {

class CAlphamapMan;
class CModelMan;
class CMd3Model;
class CTexture;
class CTerrainGrid;

enum UndoPart : unsigned {
    kUndoGrid = 1u,
    kUndoPalette = 2u,
    kUndoModels = 4u,
    kUndoEntities = 8u, // the point entities and the player start
    kUndoAll = 15u,
    // The terrain's origin: only the steps of edits that lowered the terrain's base hold it.
    kUndoOrigin = 16u,
    // Rows of the grid (see GridRows): committed heights, palette indices, cells (diagonals, texture
    // rectangles and excluded flags).
    kUndoHeights = 32u,
    kUndoAlpha = 64u,
    kUndoCells = 128u,
    kUndoRows = kUndoHeights | kUndoAlpha | kUndoCells,
};

// Vertex rows firstRow..lastRow of the grid as they were: the committed heights and palette indices of
// those rows, and the cells of the rows that touch them (one row of cells below firstRow as well).
struct GridRows {
    unsigned parts = 0; // of kUndoRows
    int firstRow = 0, lastRow = -1;
    std::vector<float> heights;
    std::vector<int32_t> alpha;
    std::vector<CGridFace> faces;
    std::vector<uint8_t> excluded; // one per triangle
    bool Empty() const { return lastRow < firstRow; }
    size_t Bytes() const {
        return heights.capacity() * sizeof(float) + alpha.capacity() * sizeof(int32_t) +
               faces.capacity() * sizeof(CGridFace) + excluded.capacity();
    }
};

// The rows first..last (clamped to the grid; -1 for first means every row) of the given parts, now.
GridRows CaptureRows(const CTerrainGrid& grid, unsigned parts, int first, int last);
// Adds parts and rows to what is kept; what was kept stays, the rest is taken from the grid now.
void ExtendRows(GridRows& rows, const CTerrainGrid& grid, unsigned parts, int first, int last);
// Shrinks the range to the rows that differ from the grid now (the rows an edit changed); keeps one row
// when none differs.
void TrimRows(GridRows& rows, const CTerrainGrid& grid);
// Puts the rows back (rows beyond the grid are skipped).
void RestoreRows(const GridRows& rows, CTerrainGrid& grid);

struct PaletteState {
    std::vector<uint32_t> colours; // count entries
    std::vector<CTexture*> textures;
    int selected = -1;
};

struct PlacedState {
    const CMd3Model* model = nullptr;
    CVector3 position{0, 0, 0};
    CModelKeys keys;
};

// The parts of the document a step can hold.
struct DocState {
    unsigned parts = 0;
    std::unique_ptr<CUndoStack::Snapshot> grid;
    GridRows rows;
    PaletteState palette;
    std::vector<PlacedState> models;
    CVector3 origin{0, 0, 0};
    std::vector<CPointEntity> entities;
    CVector3 playerPos{0, 0, 0};
};

PaletteState CapturePalette(const CAlphamapMan& palette);
void RestorePalette(const PaletteState& state, CAlphamapMan& palette);
std::vector<PlacedState> CaptureModels(const CModelMan& models);
void RestoreModels(const std::vector<PlacedState>& state, CModelMan& models);

class History {
public:
    // Steps kept; below 1 nothing is kept.
    void SetCapacity(int n);
    int Capacity() const { return m_capacity; }
    void Clear();

    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    int UndoCount() const { return static_cast<int>(m_undo.size()); }
    int RedoCount() const { return static_cast<int>(m_redo.size()); }

    // A new step (the state before an edit); clears the redo list. Returns the step as kept (null when
    // nothing is kept); it stays valid until the step leaves the list.
    DocState* Push(DocState state);
    // The newest undo step (null when none).
    DocState* Newest() { return m_undo.empty() ? nullptr : &m_undo.back(); }
    const DocState* Newest() const { return m_undo.empty() ? nullptr : &m_undo.back(); }
    const DocState* NewestRedo() const { return m_redo.empty() ? nullptr : &m_redo.back(); }
    // Counts every change that can drop steps (Clear, capacity, pushes that drop the oldest), so that a
    // pointer from Push can be checked before use.
    uint64_t Generation() const { return m_generation; }
    // Undo: the newest step comes back; current is the state it replaces, kept for Redo (capture it
    // with the same parts as the step, see PartsOfUndo).
    unsigned PartsOfUndo() const { return m_undo.empty() ? 0 : m_undo.back().parts; }
    unsigned PartsOfRedo() const { return m_redo.empty() ? 0 : m_redo.back().parts; }
    DocState Undo(DocState current);
    DocState Redo(DocState current);

    // Every texture a step refers to.
    std::vector<const CTexture*> Textures() const;
    size_t MemoryBytes() const;

private:
    int m_capacity = 100;
    uint64_t m_generation = 0;
    std::deque<DocState> m_undo, m_redo; // oldest first
};

// The state of the given parts, now (rows first..last for the row parts, see CaptureRows).
DocState CaptureState(unsigned parts, const CTerrainGrid& grid, const CAlphamapMan& palette,
                      const CModelMan& models, int firstRow = -1, int lastRow = -1);
// Puts a step back. The grid's texture is left to the caller.
void RestoreState(DocState state, CTerrainGrid& grid, CAlphamapMan& palette, CModelMan& models);

} // namespace moraine
