// The document's terrain commands: the Grid tab's edits, the view's edits of single vertices, cells and
// triangles, and the 8-bit heightmaps.
#include "document/Document.h"

#include "alphamap/AlphamapImage.h"
#include "common/Image.h"
#include "common/TextBuffer.h"
#include "mapio/GameShaders.h"
#include "mapio/Metashader.h"
#include "mapio/TerrainExport.h"
#include "project/Heightmap.h"
#include "project/PaletteProject.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"
#include "terrain/GridExtent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

// --- Terrain commands ----------------------------------------------------------------------------

Result Document::RunGridCommand(const std::function<GridCommandResult(CUndoStack&)>& command, bool shape) {
    // The step is this document's: the core's own undo stack is given no room.
    CUndoStack none;
    none.SetCapacity(0);
    // The step holds the models and entities as they were: they follow the terrain and stand on its new
    // ground.
    Transaction edit(*this, (shape ? kUndoGrid : kUndoHeights | kUndoCells) | kUndoModels | kUndoEntities);
    // A command that may rebuild the grid runs with shape set, and the step then keeps the whole
    // grid. Without it only heights and cells are kept, which is enough while the number of
    // vertices stays the same.
    GridCommandResult r;
    try {
        r = command(none);
    } catch (const std::bad_alloc&) {
        // The grid may be half built: put it back as it was.
        if (m_open && m_open->grid) {
            // Moves the kept grid out of the open step and back into place. The step no longer
            // holds a grid after that, so its kUndoGrid bit is cleared to match.
            CUndoStack::Restore(std::move(m_open->grid), m_grid);
            m_open->parts &= ~kUndoGrid;
        }
        // The grid has just been put back from the step, so it is given the selected texture
        // again.
        m_grid.SetTexture(m_selectedTexture);
        return Result::Fail("Not enough memory for a grid of that size.");
    }
    // A refused command returns before Commit and before the models and entities are moved.
    if (!r) return Result::Fail(r.message);
    edit.Commit();
    // The command reports how points move along x and y, and what stands on the terrain follows by
    // the same mapping. Models get their height afterwards from SettleModels.
    for (auto& placed : m_models.placed) {
        placed->position.x = r.moveX.Apply(placed->position.x);
        placed->position.y = r.moveY.Apply(placed->position.y);
    }
    for (CPointEntity& entity : m_entities) {
        entity.position.x = r.moveX.Apply(entity.position.x);
        entity.position.y = r.moveY.Apply(entity.position.y);
    }
    // Has to come after the loop above, since the ground a model stands on depends on its new x
    // and y.
    if (!m_models.placed.empty()) SettleModels();
    // The command's dirty bits decide what is refreshed, so one that reports only colours doesn't
    // trigger the height update.
    if (r.dirty & kPreviewDirty) HeightsChanged(-1, -1);
    if (r.dirty & kColoursDirty) ColoursChanged(-1, -1);
    if (r.dirty & kTextureDirty) textureDirty = true;
    return Result::Ok();
}

// Called after a grid command that may have changed the grid's size. State that refers to rows of
// the old grid is reset, because those numbers may not exist in the new one.
void Document::AfterGridReplaced() {
    m_grid.SetTexture(m_selectedTexture);
    // Goes up with each replacement, so a number noted before it no longer matches.
    ++m_toolRunGeneration;
    m_tool.previewDirty = true;
    coloursDirty = true;
    m_heightRows.SetAll();
    m_colourRows.SetAll();
    textureDirty = true;
    // The preview's row range belonged to the old grid; -1 marks it as empty.
    m_previewFirstRow = m_previewLastRow = -1;
}

Result Document::ApplyDivisions(int cellsX, int cellsY, bool lock, int alignX, int alignY) {
    Result r = RunGridCommand([&](CUndoStack& undo) {
        // The moraine:: prefix is needed: inside the member function the bare name would find
        // Document::ApplyDivisions itself. The other commands here that share a name with their
        // member do the same.
        return moraine::ApplyDivisions(m_grid, undo, cellsX, cellsY, lock, alignX, alignY);
    });
    if (r) {
        // Only a command that succeeded gets here. After a failure the tool state stays valid for
        // the old grid, and no geometry change is announced.
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

Result Document::ApplyWidths(float widthX, float widthY, bool lock, int alignX, int alignY) {
    Result r = RunGridCommand([&](CUndoStack& undo) {
        return moraine::ApplyWidths(m_grid, undo, widthX, widthY, lock, alignX, alignY);
    });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

Result Document::ApplyCellWidths(float cellWidthX, float cellWidthY, bool lock, int alignX, int alignY) {
    Result r = RunGridCommand([&](CUndoStack& undo) {
        return moraine::ApplyCellWidths(m_grid, undo, cellWidthX, cellWidthY, lock, alignX, alignY);
    });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

Result Document::ApplyMaxHeight(float maxHeight) {
    // Passing false keeps heights and cells only, as the grid is not rebuilt. For the same reason
    // a height update follows in place of AfterGridReplaced.
    Result r = RunGridCommand(
        [&](CUndoStack& undo) { return moraine::ApplyMaxHeight(m_grid, undo, maxHeight); }, false);
    if (r) {
        HeightsChanged(-1, -1);
        Notify(kChangeHeights | kChangeColours | kChangeState);
    }
    return r;
}

CVector3 Document::SetOrigin(const CVector3& origin) {
    // No transaction is opened here, so the document is marked dirty by hand. The distance moved
    // is returned to the caller; models and entities are not shifted in this method.
    CVector3 move = SetGridOrigin(m_grid, origin);
    SetDirty(true);
    Notify(kChangeGeometry | kChangeWorld | kChangeState);
    return move;
}

Result Document::EntireFlipMirror(int choice, bool doubleGrid) {
    Result r = RunGridCommand(
        [&](CUndoStack& undo) { return moraine::EntireFlipMirror(m_grid, undo, choice, doubleGrid); });
    if (r) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return r;
}

void Document::ClearExcludedTriangles() {
    // The excluded marks are stored with the cells, so the smaller step made with false is enough
    // to undo this.
    RunGridCommand([&](CUndoStack& undo) { return moraine::ClearExcludedTriangles(m_grid, undo); }, false);
    Notify(kChangeColours | kChangeState);
}

// The three zoom commands change how the texture lies on the grid and open no transaction, so a
// zoom is not an undo step.
void Document::TextureZoomIn() {
    moraine::TextureZoomIn(m_grid);
    textureDirty = true;
    HeightsChanged(-1, -1);
    Notify(kChangeTexCoords | kChangePreview);
}

void Document::TextureZoomOut() {
    moraine::TextureZoomOut(m_grid);
    textureDirty = true;
    HeightsChanged(-1, -1);
    Notify(kChangeTexCoords | kChangePreview);
}

void Document::TextureZoomOneToOne() {
    moraine::TextureZoomOneToOne(m_grid);
    textureDirty = true;
    HeightsChanged(-1, -1);
    Notify(kChangeTexCoords | kChangePreview);
}

// The three show switches affect how the terrain is coloured, not its data. The whole terrain is
// therefore recoloured, and no undo step is made.
void Document::ToggleShowFlat() {
    m_grid.ToggleShowFlat();
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangeState);
}

void Document::ToggleShowSteep() {
    m_grid.ToggleShowSteep();
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangeState);
}

void Document::ToggleShowExcluded() {
    m_grid.ToggleShowExcluded();
    ColoursChanged(-1, -1);
    Notify(kChangeColours | kChangeState);
}

bool Document::SwapDiagonal(int cell) {
    if (cell < 0 || cell >= m_grid.cellCount()) return false;
    // Cells are numbered row by row. With 8 cells to a row, cell 19 is column 3 of row 2, and its
    // corners lie on vertex rows 2 and 3, hence the range from row to row + 1.
    const int col = cell % m_grid.cellsX(), row = cell / m_grid.cellsX();
    Transaction edit(*this, kUndoCells, row, row + 1);
    edit.Commit();
    CGridFace& face = m_grid.GetFace(col, row);
    face.diagonal = face.diagonal ? 0 : 1;
    // No vertex height has changed, but the surface between the corners has, so the rows are
    // refreshed as after a height edit.
    HeightsChanged(row, row + 1);
    Notify(kChangeGeometry | kChangeColours, row, row + 1);
    return true;
}

bool Document::ToggleExcluded(int triangle) {
    if (triangle < 0 || triangle >= m_grid.triangleCount()) return false;
    // Each cell has two triangles, so halving gives the cell and dividing by the row length gives
    // the row. With 8 cells to a row, triangle 37 is in cell 18, which is in row 2.
    const int row = triangle / 2 / m_grid.cellsX();
    Transaction edit(*this, kUndoCells, row, row + 1);
    edit.Commit();
    m_grid.SetExcluded(triangle, !m_grid.IsExcluded(triangle));
    ColoursChanged(row, row + 1);
    Notify(kChangeColours, row, row + 1);
    return true;
}

void Document::SetVertexHeight(int vertex, float height) {
    // Infinite and NaN heights are ignored together with bad indices, so neither reaches the
    // height buffer or the base calculation.
    if (vertex < 0 || vertex >= m_grid.vertexCount() || !std::isfinite(height)) return;
    const int row = vertex / m_grid.vertsX();
    Transaction edit(*this, kUndoHeights, row, row);
    edit.Commit();
    // Below 0 the terrain's base is lowered instead (LiftBase).
    if (height < 0.4f && height >= 0) height = 0.0f;
    // Heights from 0 to just under 0.4 have become 0 by now: 0.3 is stored as 0, while 0.4 and -5
    // are stored as they are. Buffer 0 is written whichever buffer is selected.
    m_grid.HeightBuffer(0)[vertex] = height;
    HeightsChanged(row, row);
    // Follows the write, because it works on the row as it now stands.
    LiftBase(row, row);
    Notify(kChangeHeights | kChangeColours, row, row);
}

void Document::PaintAlpha(int col, int row, int radius, int index) {
    if (index < 0 || index >= m_palette.GetCount()) return;
    // Only the centre has to be on the terrain. The disc may hang over an edge, and the row range
    // below is cut to fit: row 62 with radius 4 on 65 vertex rows gives 58 to 64.
    if (col < 0 || row < 0 || col >= m_grid.vertsX() || row >= m_grid.vertsY()) return;
    const int first = std::max(0, row - std::max(radius, 0)),
              last = std::min(m_grid.vertsY() - 1, row + std::max(radius, 0));
    Transaction edit(*this, kUndoAlpha, first, last);
    edit.Commit();
    m_grid.PaintAlphaDisc(col, row, radius, index);
    ColoursChanged(first, last);
    Notify(kChangeColours, first, last);
}

void Document::SetPlayerPos(const CVector3& pos) {
    // Setting the position it already has makes no undo step and no notification. The comparison
    // is exact, so the smallest move counts.
    if (pos.x == m_playerPos.x && pos.y == m_playerPos.y && pos.z == m_playerPos.z) return;
    // The player position is kept in the same undo part as the point entities.
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_playerPos = pos;
    Notify(kChangeTool | kChangeEntities);
}

// --- Heightmaps ---------------------------------------------------------------------------------

Result Document::ExportHeightmap(const fs::path& path) const {
    std::string error;
    if (!moraine::ExportHeightmap(m_grid, path.string(), error)) return Result::Fail(error, path.string());
    return Result::Ok();
}

// Fills image and info for the caller and leaves the document alone; the terrain changes only when
// ImportHeightmap is called.
Result Document::LoadHeightmapPreview(const fs::path& path, Image& image, std::string& info) const {
    std::string error;
    if (!LoadHeightmapImage(path.string(), image, info, error)) return Result::Fail(error, path.string());
    return Result::Ok();
}

// Shared by the 8-bit and 16-bit imports. It wraps an import that answers with a bool and a text
// as a grid command, so both get the same undo step and the same recovery when memory runs out.
Result Document::ReplaceGridFromHeightmap(const std::function<bool(CUndoStack&, std::string&)>& import) {
    std::string error;
    auto ok = RunGridCommand([&](CUndoStack& undo) {
        GridCommandResult r;
        r.ok = import(undo, error);
        // Copied after the import has run, since the import is what fills in the text.
        r.message = error;
        // An import replaces the whole grid, so heights, colours and texture are all reported as
        // changed.
        r.dirty = kPreviewDirty | kColoursDirty | kTextureDirty;
        return r;
    });
    if (ok) {
        AfterGridReplaced();
        Notify(kChangeGeometry | kChangeHeights | kChangeColours | kChangeTexCoords | kChangeState);
    }
    return ok;
}

Result Document::ImportHeightmap(const Image* image, float terrainHeight) {
    return ReplaceGridFromHeightmap([&](CUndoStack& undo, std::string& error) {
        return moraine::ImportHeightmap(m_grid, undo, image, terrainHeight, error);
    });
}

} // namespace moraine
