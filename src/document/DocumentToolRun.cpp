// Scripted tools run on copies, so a slow or runaway definition never holds the interface thread.
#include "document/Document.h"
#include "terrain/Erosion.h"

#include <algorithm>
#include <cstring>

namespace moraine {

void DocToolRun::Build(const DocProgress& progress) {
    finished = false;
    if (eroding) {
        if (!Erode(field, erosion, progress)) return;
        const size_t vx = static_cast<size_t>(vertsX), from = static_cast<size_t>(first) * vx;
        const size_t count = static_cast<size_t>(last - first + 1) * vx;
        if (field.heights.size() < from + count || rows.vertexCount() != static_cast<int>(count)) return;
        std::copy_n(field.heights.begin() + static_cast<std::ptrdiff_t>(from), count, rows.HeightBuffer(0));
        field = {}; // the rows are what the document takes
        finished = true;
        return;
    }
    modifiers.rowProgress = progress;
    rows.SelectHeightBuffer(0);
    ApplyTool(tool, modifiers, rows);
    modifiers.rowProgress = nullptr;
    finished = !modifiers.cutShort;
}

std::unique_ptr<DocToolRun> Document::BeginToolRun(bool preview) {
    if (m_grid.vertexCount() == 0) return nullptr;
    const bool eroding = m_tool.toolKind == ToolErode;
    if (!eroding && (m_tool.toolKind < ToolFirstModifier || m_modifiers.selected < 0 ||
                     !m_modifiers.GetSelectedDefinition().code))
        return nullptr;
    auto run = std::make_unique<DocToolRun>();
    run->preview = preview;
    run->tool = m_tool;
    if (eroding) {
        run->eroding = true;
        run->erosion = erosionSettings();
        run->field = CopyHeightField(m_grid);
    } else {
        const CModifierDef& def = m_modifiers.GetSelectedDefinition();
        // The copy holds the one definition, as definition 0.
        run->tool.toolKind = ToolFirstModifier;
        CModifierMan& m = run->modifiers;
        CModifierDef* copy = m.AddDefinition(def.name, *def.code);
        copy->flags = def.flags;
        m.SelectDefinition(0);
        m.radius = m_modifiers.radius;
        m.height = m_modifiers.height;
        m.posX = m_modifiers.posX;
        m.posY = m_modifiers.posY;
        m.angle = m_modifiers.angle;
        m.allowBatch = m_modifiers.allowBatch;
        // The scripts' MinZ and MaxZ are of the whole terrain, not of the rows copied.
        const float* heights = m_grid.HeightBuffer(0);
        const auto [low, high] = std::minmax_element(heights, heights + m_grid.vertexCount());
        m.heightRangeKnown = true;
        m.knownMinZ = *low;
        m.knownMaxZ = *high;
    }
    // The committed heights of the rows the tool reaches, and the generation the run must still match.
    const DocNotice reach = ToolRows();
    run->first = reach.firstRow < 0 ? 0 : reach.firstRow;
    run->last = reach.firstRow < 0 ? m_grid.vertsY() - 1 : reach.lastRow;
    run->rows.CopyHeightRowsFrom(m_grid, run->first, run->last);
    run->vertsX = m_grid.vertsX();
    run->vertsY = m_grid.vertsY();
    run->generation = m_toolRunGeneration;
    if (preview) m_previewWanted = false;
    return run;
}

DocNotice Document::ApplyToolPreview(DocToolRun& run) {
    DocNotice n;
    if (!run.preview || !run.finished || run.generation != m_toolRunGeneration ||
        run.vertsX != m_grid.vertsX() || run.vertsY != m_grid.vertsY() || m_tool.previewHeld)
        return n;
    // Where the last preview differed from the committed heights goes back to them; the run's rows
    // take its result.
    RowSpan rows;
    if (m_previewFirstRow == -1)
        rows.SetAll();
    else if (m_previewFirstRow >= 0)
        rows.Add(m_previewFirstRow, m_previewLastRow);
    rows.Add(run.first, run.last);
    const int first = rows.All() ? 0 : rows.first, last = rows.All() ? m_grid.vertsY() - 1 : rows.last;
    m_grid.CopyHeightRows(1, 0, first, last);
    const size_t vx = static_cast<size_t>(m_grid.vertsX());
    std::memcpy(m_grid.HeightBuffer(1) + static_cast<size_t>(run.first) * vx, run.rows.HeightBuffer(0),
                static_cast<size_t>(run.last - run.first + 1) * vx * sizeof(float));
    m_previewFirstRow = run.first;
    m_previewLastRow = run.last;
    m_previewFirstCol = m_previewLastCol = -1; // the run's rows were copied whole
    m_previewCutShort = false;
    if (!run.eroding) {
        m_modifiers.radius = run.modifiers.radius;
        m_modifiers.height = run.modifiers.height;
    }
    for (const std::string& name : run.modifiers.Runaway()) {
        const size_t before = m_modifiers.Runaway().size();
        m_modifiers.NoteRunaway(name);
        if (m_modifiers.Runaway().size() != before) n.changes |= kChangeModifiers;
    }
    m_colourRows.Add(first, last);
    n.changes |= kChangePreview;
    n.firstRow = first;
    n.lastRow = last;
    return n;
}

Result Document::ApplyToolRun(DocToolRun& run) {
    if (run.preview || !run.finished) return Result::Ok();
    if (run.generation != m_toolRunGeneration || run.vertsX != m_grid.vertsX() ||
        run.vertsY != m_grid.vertsY())
        return Result::Fail("The terrain or the tool changed while the modifier ran; nothing was changed.");
    Transaction edit(*this, kUndoHeights, run.first, run.last);
    // The placed models stand on the eroded ground in the same step.
    const bool settle = run.eroding && !m_models.placed.empty();
    if (settle) edit.Keep(kUndoModels);
    edit.Commit();
    const size_t vx = static_cast<size_t>(m_grid.vertsX());
    std::memcpy(m_grid.HeightBuffer(0) + static_cast<size_t>(run.first) * vx, run.rows.HeightBuffer(0),
                static_cast<size_t>(run.last - run.first + 1) * vx * sizeof(float));
    if (!run.eroding) {
        m_modifiers.radius = run.modifiers.radius;
        m_modifiers.height = run.modifiers.height;
    }
    for (const std::string& name : run.modifiers.Runaway())
        m_modifiers.NoteRunaway(name);
    HeightsChanged(run.first, run.last);
    // Until the tool moves, the preview shows the terrain as applied, not a second application on top.
    m_tool.previewHeld = true;
    LiftBase(run.first, run.last);
    if (settle) SettleModels();
    Notify(kChangeHeights | kChangeColours | kChangeTool | kChangePreview, run.first, run.last);
    return Result::Ok();
}

bool Document::paintPending() const {
    return textureDirty || coloursDirty || m_tool.previewDirty || !m_heightRows.None() ||
           !m_colourRows.None() || m_grid.vertsX() != m_paintedVertsX || m_grid.vertsY() != m_paintedVertsY;
}

} // namespace moraine
