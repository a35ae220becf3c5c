// The editor's undo and redo: bounded lists of steps, each holding the parts of the document an edit
// changed (the terrain, the palette, the placed models), so that every edit undoes and redoes whole.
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
};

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

    // A new step (the state before an edit); clears the redo list.
    void Push(DocState state);
    // The newest undo step (null when none), so an edit can add a part it turned out to change.
    DocState* Newest() { return m_undo.empty() ? nullptr : &m_undo.back(); }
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
    int m_capacity = 4;
    std::deque<DocState> m_undo, m_redo; // oldest first
};

// The state of the given parts, now.
DocState CaptureState(unsigned parts, const CTerrainGrid& grid, const CAlphamapMan& palette,
                      const CModelMan& models);
// Puts a step back. The grid's texture is left to the caller.
void RestoreState(DocState state, CTerrainGrid& grid, CAlphamapMan& palette, CModelMan& models);

} // namespace moraine
