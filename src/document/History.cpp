/*
 * Edits are undone by copying the touched parts of the document into a DocState beforehand and
 * copying them back later. An edit captures with CaptureState, may widen the kept rows with
 * ExtendRows while those rows are still unedited, and can drop unchanged rows with TrimRows once
 * it is done. History moves such states between two deques: Undo and Redo each hand out one step
 * and store the caller's current state on the opposite list, and the caller then applies the step
 * with RestoreState. Heights and alpha are stored per vertex row, faces and excluded flags per
 * cell row, so the two need different offsets.
 */
#include "document/History.h"

#include "alphamap/AlphamapMan.h"
#include "models/ModelMan.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace moraine {

namespace {

// The cell rows that touch vertex rows first..last.
void CellRows(const CTerrainGrid& grid, int first, int last, int& firstCell, int& lastCell) {
    // A vertex row r borders cell rows r - 1 and r. With 8 cell rows (vertex rows 0..8), rows 3..5
    // give cells 2..5, and row 8 alone gives only cell row 7 because of the upper clamp.
    firstCell = std::max(0, first - 1);
    lastCell = std::min(grid.cellsY() - 1, last);
}

// A negative first selects the whole grid and ignores last. Otherwise the range is cut to the
// grid, and false means nothing is left of it, for instance when first lies below the last vertex
// row.
bool ClampRows(const CTerrainGrid& grid, int& first, int& last) {
    if (first < 0) {
        first = 0;
        last = grid.vertsY() - 1;
    }
    first = std::max(first, 0);
    last = std::min(last, grid.vertsY() - 1);
    return first <= last;
}

// Appends the grid's rows first..last of the given parts to rows' arrays.
void AppendRows(GridRows& rows, const CTerrainGrid& grid, unsigned parts, int first, int last) {
    // An empty range must stop here, because CellRows widens its input by one row and could still
    // yield cells.
    if (first > last) return;
    const size_t vx = static_cast<size_t>(grid.vertsX());
    const size_t begin = static_cast<size_t>(first) * vx, end = static_cast<size_t>(last + 1) * vx;
    if (parts & kUndoHeights)
        rows.heights.insert(rows.heights.end(), grid.HeightBuffer(0) + begin, grid.HeightBuffer(0) + end);
    if (parts & kUndoAlpha)
        for (size_t i = begin; i < end; ++i)
            rows.alpha.push_back(grid.GetAlphaIndex(static_cast<int>(i)));
    // Each cell adds one face and two excluded flags, since cell c owns triangles 2c and 2c + 1.
    // On a grid 4 cells wide, cell rows 2..3 are cells 8..15 and triangles 16..31. ExtendRows and
    // RestoreRows rely on this layout.
    if (parts & kUndoCells) {
        int firstCell = 0, lastCell = -1;
        CellRows(grid, first, last, firstCell, lastCell);
        for (int cell = firstCell * grid.cellsX(); cell < (lastCell + 1) * grid.cellsX(); ++cell) {
            rows.faces.push_back(grid.GetFace(cell));
            rows.excluded.push_back(grid.IsExcluded(2 * cell));
            rows.excluded.push_back(grid.IsExcluded(2 * cell + 1));
        }
    }
}

} // namespace

GridRows CaptureRows(const CTerrainGrid& grid, unsigned parts, int first, int last) {
    GridRows rows;
    rows.parts = parts & kUndoRows;
    // A range outside the grid returns with lastRow still -1, so Empty() holds and the other row
    // functions treat it as nothing kept.
    if (!ClampRows(grid, first, last)) return rows;
    rows.firstRow = first;
    rows.lastRow = last;
    AppendRows(rows, grid, rows.parts, first, last);
    return rows;
}

void ExtendRows(GridRows& rows, const CTerrainGrid& grid, unsigned parts, int first, int last) {
    parts &= kUndoRows;
    if (!ClampRows(grid, first, last) || !parts) return;
    // With nothing kept yet there is no older data to protect, so a plain capture does.
    if (rows.Empty() || !rows.parts) {
        rows = CaptureRows(grid, parts, first, last);
        return;
    }
    // The result is one unbroken range: keeping 10..12 and adding 20..21 gives 10..21, with the
    // rows in between captured too.
    const int newFirst = std::min(first, rows.firstRow), newLast = std::max(last, rows.lastRow);
    const unsigned newParts = rows.parts | parts;
    if (newFirst == rows.firstRow && newLast == rows.lastRow && newParts == rows.parts) return;
    // What was kept is older than the grid now: it stays; the rest comes from the grid, unchanged so far.
    GridRows grown = CaptureRows(grid, newParts, newFirst, newLast);
    const size_t vx = static_cast<size_t>(grid.vertsX());
    // Offset of the old first row inside the grown arrays. If rows 10..12 grow to 8..15 on a grid
    // 65 vertices wide, the old values start at 2 * 65 = 130 and overwrite what was just captured
    // there.
    const size_t at = static_cast<size_t>(rows.firstRow - newFirst) * vx;
    std::copy(rows.heights.begin(), rows.heights.end(),
              grown.heights.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(rows.alpha.begin(), rows.alpha.end(), grown.alpha.begin() + static_cast<std::ptrdiff_t>(at));
    // The cell offset can't be taken from the vertex rows, because CellRows clamps at row 0. When
    // rows 3..5 grow to 0..5, the first cell row goes from 2 to 0, a shift of two rows and not
    // three. The excluded flags shift twice as far as the faces.
    if (rows.parts & kUndoCells) {
        int oldCell = 0, oldLast = 0, newCell = 0, newLastCell = 0;
        CellRows(grid, rows.firstRow, rows.lastRow, oldCell, oldLast);
        CellRows(grid, newFirst, newLast, newCell, newLastCell);
        const size_t cellAt = static_cast<size_t>(oldCell - newCell) * static_cast<size_t>(grid.cellsX());
        std::copy(rows.faces.begin(), rows.faces.end(),
                  grown.faces.begin() + static_cast<std::ptrdiff_t>(cellAt));
        std::copy(rows.excluded.begin(), rows.excluded.end(),
                  grown.excluded.begin() + static_cast<std::ptrdiff_t>(2 * cellAt));
    }
    rows = std::move(grown);
}

// Call this after the edit has changed the grid: before that every row still matches, and the
// range would shrink to its last row.
void TrimRows(GridRows& rows, const CTerrainGrid& grid) {
    if (rows.Empty() || rows.lastRow >= grid.vertsY() ||
        rows.parts != (rows.parts & (kUndoHeights | kUndoAlpha)))
        return; // cells are kept whole: a cell row belongs to two vertex rows
    const size_t vx = static_cast<size_t>(grid.vertsX());
    auto same = [&](int row) {
        // k indexes the kept arrays, which begin at firstRow, while g indexes the whole grid.
        // Heights are compared byte by byte, so 0.0 and -0.0 count as different.
        const size_t k = static_cast<size_t>(row - rows.firstRow) * vx, g = static_cast<size_t>(row) * vx;
        if ((rows.parts & kUndoHeights) &&
            std::memcmp(&rows.heights[k], grid.HeightBuffer(0) + g, vx * sizeof(float)) != 0)
            return false;
        if (rows.parts & kUndoAlpha)
            for (size_t i = 0; i < vx; ++i)
                if (rows.alpha[k + i] != grid.GetAlphaIndex(static_cast<int>(g + i))) return false;
        return true;
    };
    // Only the two ends are trimmed, and unchanged rows between changed ones stay. If 4..9 is kept
    // and only 6 and 8 differ, 6..8 remains. The strict comparisons leave at least one row.
    int first = rows.firstRow, last = rows.lastRow;
    while (first < last && same(first))
        ++first;
    while (last > first && same(last))
        --last;
    if (first == rows.firstRow && last == rows.lastRow) return;
    const size_t from = static_cast<size_t>(first - rows.firstRow) * vx,
                 to = static_cast<size_t>(last + 1 - rows.firstRow) * vx;
    // The tail is erased first, because erasing the front would shift the elements that the index
    // to refers to. The spare capacity is released as well, since GridRows::Bytes counts capacity
    // and not size.
    auto cut = [&](auto& v) {
        if (v.empty()) return;
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(to), v.end());
        v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(from));
        v.shrink_to_fit();
    };
    cut(rows.heights);
    cut(rows.alpha);
    rows.firstRow = first;
    rows.lastRow = last;
}

void RestoreRows(const GridRows& rows, CTerrainGrid& grid) {
    if (rows.Empty()) return;
    const size_t vx = static_cast<size_t>(grid.vertsX());
    // The grid may have fewer rows now than when they were captured, so the surplus at the end is
    // left out. An array shorter than the remaining count is skipped as a whole.
    const int last = std::min(rows.lastRow, grid.vertsY() - 1);
    if (last < rows.firstRow) return;
    const size_t begin = static_cast<size_t>(rows.firstRow) * vx,
                 count = static_cast<size_t>(last + 1) * vx - begin;
    if ((rows.parts & kUndoHeights) && rows.heights.size() >= count)
        std::copy(rows.heights.begin(), rows.heights.begin() + static_cast<std::ptrdiff_t>(count),
                  grid.HeightBuffer(0) + begin);
    if ((rows.parts & kUndoAlpha) && rows.alpha.size() >= count)
        for (size_t i = 0; i < count; ++i)
            grid.SetAlphaIndex(static_cast<int>(begin + i), rows.alpha[i]);
    if (rows.parts & kUndoCells) {
        int firstCell = 0, lastCell = -1;
        CellRows(grid, rows.firstRow, last, firstCell, lastCell);
        const size_t cells =
            static_cast<size_t>(std::max(0, lastCell - firstCell + 1)) * static_cast<size_t>(grid.cellsX());
        const int base = firstCell * grid.cellsX();
        // The loop ends with the shorter of the two arrays, each cell needing one face and two
        // flags.
        for (size_t i = 0; i < cells && i < rows.faces.size() && 2 * i + 1 < rows.excluded.size(); ++i) {
            grid.GetFace(base + static_cast<int>(i)) = rows.faces[i];
            grid.SetExcluded(2 * (base + static_cast<int>(i)), rows.excluded[2 * i] != 0);
            grid.SetExcluded(2 * (base + static_cast<int>(i)) + 1, rows.excluded[2 * i + 1] != 0);
        }
    }
}

PaletteState CapturePalette(const CAlphamapMan& palette) {
    PaletteState s;
    for (int i = 0; i < palette.GetCount(); ++i) {
        s.colours.push_back(palette.GetColour(i));
        // Only the pointer is copied. History::Textures reports these pointers so that their owner
        // can keep the textures alive.
        s.textures.push_back(palette.GetTexture(i));
    }
    s.selected = palette.GetSelected();
    return s;
}

void RestorePalette(const PaletteState& state, CAlphamapMan& palette) {
    // The show mode and show colours setting are not part of a step. They are read before the
    // entries are replaced and set again at the end, so undo leaves them as they are now.
    const int showMode = palette.GetShowMode();
    const bool showColours = palette.GetShowColours();
    palette.SetEntries(state.colours);
    for (size_t i = 0; i < state.textures.size(); ++i)
        palette.SetTexture(static_cast<int>(i), state.textures[i]);
    // An index beyond the restored entries becomes -1, the value PaletteState also starts with.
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
    // The placed models are rebuilt from scratch in captured order, not matched against those
    // present.
    models.ClearPlaced();
    for (const PlacedState& p : state) {
        CPlacedModel* placed = models.AddPlaced();
        placed->model = p.model;
        placed->position = p.position;
        placed->keys = p.keys;
    }
}

DocState CaptureState(unsigned parts, const CTerrainGrid& grid, const CAlphamapMan& palette,
                      const CModelMan& models, int firstRow, int lastRow) {
    DocState s;
    // All requested bits are recorded, and RestoreState later goes by them. The row range matters
    // only if a row bit is set.
    s.parts = parts;
    if (parts & kUndoGrid) s.grid = CUndoStack::Take(grid);
    if (parts & kUndoRows) s.rows = CaptureRows(grid, parts, firstRow, lastRow);
    if (parts & kUndoPalette) s.palette = CapturePalette(palette);
    if (parts & kUndoModels) s.models = CaptureModels(models);
    if (parts & kUndoOrigin) s.origin = grid.GetOrigin();
    return s;
}

void RestoreState(DocState state, CTerrainGrid& grid, CAlphamapMan& palette, CModelMan& models) {
    if (state.parts & kUndoGrid && state.grid) {
        // The texture, zoom and origin are read before the snapshot replaces the grid and put back
        // after it, so a grid step by itself keeps the current ones.
        const ITextureSize* texture = grid.GetTexture();
        const int zoom = grid.GetTextureZoom();
        const CVector3 origin = grid.GetOrigin();
        CUndoStack::Restore(std::move(state.grid), grid);
        grid.SetTexture(texture);
        grid.SetTextureZoom(zoom);
        grid.SetOrigin(origin);
    }
    // Rows are older than a whole grid kept with them (taken before the grid changed): they go last.
    if (state.parts & kUndoRows) RestoreRows(state.rows, grid);
    if (state.parts & kUndoPalette) RestorePalette(state.palette, palette);
    if (state.parts & kUndoModels) RestoreModels(state.models, models);
    // This has to follow the grid block, which sets the current origin again and would otherwise
    // undo it.
    if (state.parts & kUndoOrigin) grid.SetOrigin(state.origin);
}

void History::SetCapacity(int n) {
    Clear();
    // Any change of capacity drops all steps, even a larger one. Clear has already raised the
    // generation, so a caller should test it for a difference and not for a step of one.
    ++m_generation;
    m_capacity = n;
}

void History::Clear() {
    ++m_generation;
    m_undo.clear();
    m_redo.clear();
}

DocState* History::Push(DocState state) {
    // A new edit makes the redo steps obsolete, even when the capacity keeps the edit itself from
    // being stored.
    m_redo.clear();
    ++m_generation;
    if (m_capacity < 1) return nullptr;
    // Room is made before adding: with a capacity of 3 and 3 steps held, the oldest goes and the
    // new one makes 3 again. Adding or removing at the ends of a deque leaves pointers to its
    // other elements valid, so earlier results of Push hold until their own step goes.
    while (static_cast<int>(m_undo.size()) >= m_capacity)
        m_undo.pop_front();
    m_undo.push_back(std::move(state));
    return &m_undo.back();
}

// The undo list must not be empty, so check CanUndo first. Capture current before applying the
// returned step, with the same parts and rows, or Redo could not bring back everything the step
// overwrites.
DocState History::Undo(DocState current) {
    ++m_generation;
    DocState step = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back(std::move(current));
    return step;
}

// Mirrors Undo and needs a non-empty redo list. Since a step only changes lists, the two together
// never grow past the capacity here.
DocState History::Redo(DocState current) {
    ++m_generation;
    DocState step = std::move(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back(std::move(current));
    return step;
}

// Redo steps count too, since they can still be restored. Null entries are skipped, and a texture
// used by several steps appears several times.
std::vector<const CTexture*> History::Textures() const {
    std::vector<const CTexture*> textures;
    for (const auto* list : {&m_undo, &m_redo})
        for (const DocState& s : *list)
            for (const CTexture* t : s.palette.textures)
                if (t) textures.push_back(t);
    return textures;
}

// An estimate: rows count by their reserved capacity, models and entities by element size, without
// any memory those elements may point to.
size_t History::MemoryBytes() const {
    size_t total = 0;
    for (const auto* list : {&m_undo, &m_redo})
        for (const DocState& s : *list)
            total += (s.grid ? CUndoStack::Bytes(*s.grid) : 0) + s.rows.Bytes() +
                     s.palette.colours.size() * 12 + s.models.size() * sizeof(PlacedState) +
                     s.entities.size() * sizeof(CPointEntity);
    return total;
}

} // namespace moraine
