#include "document/History.h"

#include "alphamap/AlphamapMan.h"
#include "models/ModelMan.h"
#include "terrain/TerrainGrid.h"

namespace moraine {

PaletteState CapturePalette(const CAlphamapMan& palette) {
    PaletteState s;
    for (int i = 0; i < palette.GetCount(); ++i) {
        s.colours.push_back(palette.GetColour(i));
        s.textures.push_back(palette.GetTexture(i));
    }
    s.selected = palette.GetSelected();
    return s;
}

void RestorePalette(const PaletteState& state, CAlphamapMan& palette) {
    const int showMode = palette.GetShowMode();
    const bool showColours = palette.GetShowColours();
    palette.SetEntries(state.colours);
    for (size_t i = 0; i < state.textures.size(); ++i)
        palette.SetTexture(static_cast<int>(i), state.textures[i]);
    palette.SetSelected(state.selected < palette.GetCount() ? state.selected : -1);
    palette.SetShowMode(showMode);
    palette.SetShowColours(showColours);
}

std::vector<PlacedState> CaptureModels(const CModelMan& models) {
    std::vector<PlacedState> s;
    for (const auto& placed : models.placed)
        s.push_back({placed->model, placed->position, placed->keys});
    return s;
}

void RestoreModels(const std::vector<PlacedState>& state, CModelMan& models) {
    models.ClearPlaced();
    for (const PlacedState& p : state) {
        CPlacedModel* placed = models.AddPlaced();
        placed->model = p.model;
        placed->position = p.position;
        placed->keys = p.keys;
    }
}

DocState CaptureState(unsigned parts, const CTerrainGrid& grid, const CAlphamapMan& palette,
                      const CModelMan& models) {
    DocState s;
    s.parts = parts;
    if (parts & kUndoGrid) s.grid = CUndoStack::Take(grid);
    if (parts & kUndoPalette) s.palette = CapturePalette(palette);
    if (parts & kUndoModels) s.models = CaptureModels(models);
    if (parts & kUndoOrigin) s.origin = grid.GetOrigin();
    return s;
}

void RestoreState(DocState state, CTerrainGrid& grid, CAlphamapMan& palette, CModelMan& models) {
    if (state.parts & kUndoGrid && state.grid) {
        const ITextureSize* texture = grid.GetTexture();
        const int zoom = grid.GetTextureZoom();
        const CVector3 origin = grid.GetOrigin();
        CUndoStack::Restore(std::move(state.grid), grid);
        grid.SetTexture(texture);
        grid.SetTextureZoom(zoom);
        grid.SetOrigin(origin);
    }
    if (state.parts & kUndoPalette) RestorePalette(state.palette, palette);
    if (state.parts & kUndoModels) RestoreModels(state.models, models);
    if (state.parts & kUndoOrigin) grid.SetOrigin(state.origin);
}

void History::SetCapacity(int n) {
    Clear();
    m_capacity = n;
}

void History::Clear() {
    m_undo.clear();
    m_redo.clear();
}

void History::Push(DocState state) {
    m_redo.clear();
    if (m_capacity < 1) return;
    while (static_cast<int>(m_undo.size()) >= m_capacity)
        m_undo.pop_front();
    m_undo.push_back(std::move(state));
}

DocState History::Undo(DocState current) {
    DocState step = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back(std::move(current));
    return step;
}

DocState History::Redo(DocState current) {
    DocState step = std::move(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back(std::move(current));
    return step;
}

std::vector<const CTexture*> History::Textures() const {
    std::vector<const CTexture*> textures;
    for (const auto* list : {&m_undo, &m_redo})
        for (const DocState& s : *list)
            for (const CTexture* t : s.palette.textures)
                if (t) textures.push_back(t);
    return textures;
}

size_t History::MemoryBytes() const {
    size_t total = 0;
    for (const auto* list : {&m_undo, &m_redo})
        for (const DocState& s : *list)
            total += (s.grid ? CUndoStack::Bytes(*s.grid) : 0) + s.palette.colours.size() * 12 +
                     s.models.size() * sizeof(PlacedState) + s.entities.size() * sizeof(CPointEntity);
    return total;
}

} // namespace moraine
