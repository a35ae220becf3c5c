// The document's tools: the modifier tool and its preview, the freehand brush, and the paint pipeline
// that brings the preview and the colours up to date.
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

// --- Tools ---------------------------------------------------------------------------------------

Result Document::SelectTool(int kind) {
    if (m_modifiersLoading && kind != ToolNone) return Result::Fail("The modifier library is still loading.");
    std::string error;
    if (!moraine::SelectTool(m_tool, m_modifiers, kind, &error)) return Result::Fail(error);
    m_toolSlow = m_previewWanted = false;
    ToolChanged();
    return Result::Ok();
}

void Document::ClearTool() {
    moraine::ClearTool(m_tool, m_modifiers);
    m_toolSlow = m_previewWanted = false;
    ToolChanged();
}

void Document::ToolChanged() {
    ++m_toolRunGeneration;
    m_tool.previewHeld = false;
    m_tool.previewDirty = true;
    m_toolMoved = true;
    Notify(kChangeTool | kChangePreview);
}

void Document::SetToolMode(int mode) {
    m_tool.toolMode = mode;
    ToolChanged();
}

void Document::SetToolPosition(float x, float y) {
    m_tool.toolX = x;
    m_tool.toolY = y;
    m_modifiers.SetPosition(x, y);
    ToolChanged();
}

void Document::MoveTool(float dx, float dy) {
    m_tool.toolX += dx;
    m_tool.toolY += dy;
    m_modifiers.MoveBy(dx, dy);
    ToolChanged();
}

void Document::AddToolHeight(float dz) {
    if (m_tool.toolKind == ToolStamp) {
        m_stamp.height += dz;
        return ToolChanged();
    }
    m_tool.smoothHeight += dz;
    m_modifiers.AddHeight(dz);
    ToolChanged();
}

void Document::SetToolHeight(float h) {
    if (!std::isfinite(h)) return;
    if (m_tool.toolKind == ToolStamp)
        m_stamp.height = h;
    else
        m_modifiers.SetHeight(h);
    ToolChanged();
}

void Document::AddToolRadius(float dr) {
    if (m_tool.toolKind == ToolStamp || m_tool.toolKind == ToolErode) {
        float& radius = m_tool.toolKind == ToolStamp ? m_stamp.radius : m_erosion.radius;
        if (std::isfinite(dr)) radius = std::max(1.0f, radius + dr);
        return ToolChanged();
    }
    m_tool.smoothRadius = std::max(0.0f, m_tool.smoothRadius + dr);
    if (m_tool.toolKind == ToolBase) m_tool.baseRadius = std::max(0.0f, m_tool.baseRadius + dr);
    m_modifiers.AddRadius(dr);
    ToolChanged();
}

void Document::SetToolRadius(float r) {
    if (!std::isfinite(r)) return;
    r = std::max(0.0f, r);
    if (m_tool.toolKind == ToolSmooth)
        m_tool.smoothRadius = r;
    else if (m_tool.toolKind == ToolBase)
        m_tool.baseRadius = r;
    else if (m_tool.toolKind == ToolStamp)
        m_stamp.radius = std::max(1.0f, r);
    else if (m_tool.toolKind == ToolErode)
        m_erosion.radius = std::max(1.0f, r);
    else
        m_modifiers.SetRadius(r);
    ToolChanged();
}

void Document::SetToolAngle(float degrees) {
    if (!std::isfinite(degrees)) return;
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < 0) degrees += 360.0f;
    if (m_tool.toolKind == ToolStamp)
        m_stamp.angle = degrees;
    else
        m_modifiers.angle = degrees;
    ToolChanged();
}

void Document::SetBaseSliders(int noise, int smooth, int scale) {
    moraine::SetBaseSliders(m_tool, noise, smooth, scale);
    ToolChanged();
}

void Document::ToggleShowTool() {
    moraine::ToggleShowTool(m_tool);
    Notify(kChangeTool);
}

bool Document::ApplyTool() {
    if (m_tool.toolKind == ToolNone) return false;
    const DocNotice rows = ToolRows();
    Transaction edit(*this, kUndoHeights, rows.firstRow, rows.lastRow);
    // The placed models stand on a stamped or eroded ground in the same step.
    const bool settle = m_tool.toolKind < ToolNone && !m_models.placed.empty();
    if (settle) edit.Keep(kUndoModels);
    edit.Commit();
    const int previous = m_grid.SelectedHeightBuffer();
    m_grid.SelectHeightBuffer(0);
    ApplyActiveTool(m_grid);
    m_grid.SelectHeightBuffer(previous);
    HeightsChanged(rows.firstRow, rows.lastRow);
    // Until the tool moves, the preview shows the terrain as applied, not a second application on top.
    m_tool.previewHeld = true;
    LiftBase(rows.firstRow, rows.lastRow);
    if (settle) SettleModels();
    Notify(kChangeHeights | kChangeColours | kChangeTool | kChangePreview, rows.firstRow, rows.lastRow);
    return true;
}

void Document::LiftBase(int first, int last) {
    // Heights below 0 can only be in the rows the edit changed: the base was lifted after every edit.
    if (first < 0 || first >= m_grid.vertsY()) first = 0, last = m_grid.vertsY() - 1;
    last = std::min(last, m_grid.vertsY() - 1);
    if (last < first) return;
    const float* heights = m_grid.HeightBuffer(0);
    const size_t vx = static_cast<size_t>(m_grid.vertsX());
    if (std::none_of(heights + static_cast<size_t>(first) * vx, heights + static_cast<size_t>(last + 1) * vx,
                     [](float h) { return h < 0; }))
        return;
    const CVector3 originBefore = m_grid.GetOrigin();
    CVector3 probe = originBefore;
    // Every height moves: the step gets every row, the origin and the models as they were.
    KeepInOpenStep(kUndoOrigin | kUndoModels | kUndoHeights, -1, -1);
    const float lift = LiftBelowZero(m_grid);
    probe.z -= lift;
    FollowLift(lift);
    // Whatever stands on the terrain keeps its map position.
    for (auto& placed : m_models.placed)
        placed->position.z += lift;
    m_playerPos.z += lift;
    HeightsChanged(-1, -1);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Terrain base lowered by %d units (origin z %d): every height raised to stay above 0",
                  static_cast<int>(lift), static_cast<int>(probe.z));
    m_statusNote = text;
    Notify(kChangeHeights | kChangeColours | kChangeGeometry | kChangeModels | kChangeState | kChangeTool);
}

void Document::FollowLift(float lift) {
    // Heights that name a level on the map (a Compare or Replace modifier's, the brush's flatten level)
    // rise with the terrain, so that the tool box and the next apply stay where they were on the map.
    // Add heights are amounts and stay.
    auto isLevel = [this](int kind, int mode) {
        if (kind < ToolFirstModifier) return false;
        if (mode < 0) {
            const int def = kind - ToolFirstModifier;
            if (def >= m_modifiers.GetDefinitionCount()) return false;
            return (m_modifiers.GetDefinition(def).flags & fl_modeAdd) == 0;
        }
        return mode != ModeAdd;
    };
    if (isLevel(m_tool.toolKind, m_tool.toolMode)) m_modifiers.AddHeight(lift);
    for (auto& [kind, settings] : m_tool.remembered)
        if (kind != m_tool.toolKind && isLevel(kind, settings.mode)) settings.height += lift;
    m_brush.flattenHeight += lift;
}

void Document::SetBrush(const BrushSettings& settings) {
    const float flatten = m_brush.flattenHeight;
    m_brush = settings;
    m_brush.flattenHeight = flatten;
    m_brush.kind = std::clamp(m_brush.kind, 0, kBrushKindCount - 1);
    m_brush.radius = std::isfinite(m_brush.radius) ? std::clamp(m_brush.radius, 8.0f, 8192.0f) : 128.0f;
    m_brush.strength = std::isfinite(m_brush.strength) ? std::clamp(m_brush.strength, 0.0f, 1000.0f) : 8.0f;
    Notify(kChangeTool);
}

void Document::BrushTo(float x, float y, bool first) {
    if (m_grid.vertexCount() == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    // The rows the segment's dabs can reach (a row more each side for rounding).
    const float fromY = first ? y : m_brushY, reach = std::isfinite(m_brush.radius) ? m_brush.radius : 0.0f;
    int keepFirst = 0, keepLast = 0, unusedFirst = 0, unusedLast = 0;
    m_grid.GetVertexRange(CVector2(std::min(first ? x : m_brushX, x) - reach, std::min(fromY, y) - reach),
                          CVector2(std::max(first ? x : m_brushX, x) + reach, std::max(fromY, y) + reach),
                          keepFirst, keepLast, unusedFirst, unusedLast);
    keepFirst = std::max(0, keepFirst - 1);
    keepLast = std::min(m_grid.vertsY() - 1, keepLast + 1);
    Transaction edit(*this, kUndoHeights, keepFirst, keepLast);
    edit.Commit();
    if (first) {
        CPickResult pick;
        m_brush.flattenHeight = m_grid.PickVertex(x, y, pick)
                                    ? m_grid.HeightBuffer(0)[m_grid.VertexIndex(pick.col, pick.row)]
                                    : 0.0f;
        m_brushX = x, m_brushY = y;
    }
    BrushSettings settings = m_brush;
    settings.keepBelowZero = true;
    m_modifiers.GetRandom().Seed(static_cast<uint32_t>(SeedForPosition(x, y)));
    int firstRow = -1, lastRow = -1;
    const int previous = m_grid.SelectedHeightBuffer();
    m_grid.SelectHeightBuffer(0);
    BrushSegment(m_grid, settings, m_brushX, m_brushY, x, y, !first, m_modifiers.GetRandom(), firstRow,
                 lastRow);
    m_grid.SelectHeightBuffer(previous);
    m_brushX = x, m_brushY = y;
    if (firstRow >= 0) HeightsChanged(firstRow, lastRow);
    LiftBase(firstRow < 0 ? keepFirst : firstRow, firstRow < 0 ? keepLast : lastRow);
    if (firstRow >= 0) Notify(kChangeHeights | kChangeColours | kChangePreview, firstRow, lastRow);
}

DocNotice Document::ToolRows() const {
    DocNotice n;
    const int kind = m_tool.toolKind;
    if (kind == ToolNone || (kind == ToolBase && !m_tool.baseInDisc) || m_grid.vertsY() == 0)
        return n; // all rows
    // A definition without a radius runs over the whole grid.
    if (kind >= ToolFirstModifier && !(m_modifiers.GetSelectedFlags() & (fl_Radius | fl_squareRadius)))
        return n;
    const float radius = kind == ToolSmooth  ? m_tool.smoothRadius
                         : kind == ToolBase  ? m_tool.baseRadius
                         : kind == ToolStamp ? m_stamp.radius
                         : kind == ToolErode ? m_erosion.radius
                                             : m_modifiers.GetRadius();
    if (!std::isfinite(radius) || !std::isfinite(m_tool.toolY)) return n;
    float reach = radius * 1.4143f + m_grid.cellWidthY() * 6; // the smooth and base kernels spread further
    if (kind >= ToolFirstModifier) {
        // A modifier visits its disc, or its square when unturned (with the vertex just past each side),
        // and reaches the square's corners in every direction only when turned. A cell more for rounding.
        const float angle = m_modifiers.angle;
        const bool turned = std::isfinite(angle) && std::fmod(angle, 360.0f) != 0.0f;
        const bool turnedSquare = !(m_modifiers.GetSelectedFlags() & fl_Radius) && turned;
        const float r = std::max(radius, 4.0f); // as applying clamps it
        reach = (turnedSquare ? r * 1.41422f : r) + std::max(m_grid.cellWidthX(), m_grid.cellWidthY());
    }
    const int first = m_grid.RowAtOrBelow(m_tool.toolY - reach);
    const int last = m_grid.RowAtOrAbove(m_tool.toolY + reach);
    n.firstRow = std::clamp(first, 0, m_grid.vertsY() - 1);
    n.lastRow = std::clamp(last, 0, m_grid.vertsY() - 1);
    if (std::isfinite(m_tool.toolX)) {
        n.firstCol = std::clamp(m_grid.ColumnAtOrBelow(m_tool.toolX - reach), 0, m_grid.vertsX() - 1);
        n.lastCol = std::clamp(m_grid.ColumnAtOrAbove(m_tool.toolX + reach), 0, m_grid.vertsX() - 1);
    }
    return n;
}

DocNotice Document::PrepareForPaint() {
    DocNotice done;
    if (m_grid.vertsX() != m_paintedVertsX || m_grid.vertsY() != m_paintedVertsY) {
        // A grid of another shape came in: nothing of the last paint's rows applies.
        m_paintedVertsX = m_grid.vertsX();
        m_paintedVertsY = m_grid.vertsY();
        m_previewFirstRow = m_previewLastRow = -1;
        m_heightRows.SetAll();
        m_colourRows.SetAll();
        m_tool.previewDirty = true;
    }
    if (textureDirty) {
        m_grid.UpdateTextureCoords(m_grid.GetTextureZoom());
        textureDirty = false;
        done.changes |= kChangeTexCoords;
    }
    if (m_tool.previewDirty || !m_heightRows.None()) {
        // The preview is the committed heights with the tool on top: only the rows where it differed last
        // time, where it differs now and where the committed heights changed are made again.
        RowSpan rows = m_heightRows;
        // The columns, within those rows, by the same rules: the committed heights' changes are whole rows.
        RowSpan cols;
        bool allCols = !m_heightRows.None();
        const DocNotice tool = ToolRows();
        const bool toolRowsKnown = tool.firstRow >= 0 && m_tool.toolKind != ToolNone;
        // A slow tool's preview is made by a run on copies: the last finished one stays meanwhile, and
        // only rows whose committed heights changed are made again here.
        const bool delegated = m_tool.previewDirty && m_toolSlow && !m_tool.previewHeld &&
                               (m_tool.toolKind >= ToolFirstModifier || m_tool.toolKind == ToolErode);
        if (m_tool.previewDirty && !delegated) {
            // Asked for without saying which rows changed: all of them.
            if (!m_toolMoved && m_heightRows.None()) rows.SetAll();
            if (m_previewFirstRow == -1)
                rows.SetAll();
            else if (m_previewFirstRow >= 0) {
                rows.Add(m_previewFirstRow, m_previewLastRow);
                if (m_previewFirstCol < 0)
                    allCols = true;
                else
                    cols.Add(m_previewFirstCol, m_previewLastCol);
            }
            if (m_tool.toolKind != ToolNone) {
                rows.Add(tool.firstRow, tool.lastRow);
                if (tool.firstCol < 0)
                    allCols = true;
                else
                    cols.Add(tool.firstCol, tool.lastCol);
            }
        }
        const int first = rows.All() ? 0 : rows.first, last = rows.All() ? m_grid.vertsY() - 1 : rows.last;
        const size_t vx = static_cast<size_t>(m_grid.vertsX());
        allCols = allCols || rows.All() || cols.None();
        const int firstCol = allCols ? 0 : cols.first, lastCol = allCols ? m_grid.vertsX() - 1 : cols.last;
        if (allCols) {
            m_grid.CopyHeightRows(1, 0, first, last);
        } else {
            const float* from = m_grid.HeightBuffer(0);
            float* to = m_grid.HeightBuffer(1);
            for (int row = std::max(first, 0); row <= last; ++row) {
                const size_t at = static_cast<size_t>(row) * vx + static_cast<size_t>(firstCol);
                std::copy(from + at, from + at + static_cast<size_t>(lastCol - firstCol + 1), to + at);
            }
        }
        // The preview buffer equals the committed one now. Only the committed heights' own changes move a
        // row's range.
        int scanFirst = 0, scanLast = -1;
        if (m_rowLow.size() != static_cast<size_t>(m_grid.vertsY()) || rows.All()) {
            m_rowLow.assign(static_cast<size_t>(m_grid.vertsY()), 0.0f);
            m_rowHigh.assign(static_cast<size_t>(m_grid.vertsY()), 0.0f);
            scanLast = m_grid.vertsY() - 1;
        } else if (!m_heightRows.None()) {
            scanFirst = m_heightRows.first, scanLast = std::min(m_heightRows.last, m_grid.vertsY() - 1);
        }
        for (int row = std::max(scanFirst, 0); row <= scanLast; ++row) {
            const float* h = m_grid.HeightBuffer(0) + static_cast<size_t>(row) * vx;
            const auto [low, high] = std::minmax_element(h, h + vx);
            m_rowLow[static_cast<size_t>(row)] = *low;
            m_rowHigh[static_cast<size_t>(row)] = *high;
        }
        if (delegated) {
            m_tool.previewDirty = false;
            m_previewWanted = true;
        } else if (m_tool.previewDirty) {
            m_tool.previewDirty = false;
            if (!m_tool.previewHeld && m_tool.toolKind != ToolNone) {
                // A preview follows the mouse: a script that takes longer than this shows what it made so
                // far.
                const size_t runaway = m_modifiers.Runaway().size();
                m_modifiers.deadline = std::chrono::steady_clock::now() + kPreviewBudget;
                if (!m_rowLow.empty()) {
                    m_modifiers.heightRangeKnown = true;
                    m_modifiers.knownMinZ = *std::min_element(m_rowLow.begin(), m_rowLow.end());
                    m_modifiers.knownMaxZ = *std::max_element(m_rowHigh.begin(), m_rowHigh.end());
                }
                m_grid.SelectHeightBuffer(1);
                ApplyActiveTool(m_grid);
                m_grid.SelectHeightBuffer(0);
                m_modifiers.deadline = {};
                m_modifiers.heightRangeKnown = false;
                m_previewCutShort = m_modifiers.cutShort && m_tool.toolKind >= ToolFirstModifier;
                m_modifiers.cutShort = false;
                // From now on its previews are made off the interface thread, starting with this one.
                if (m_previewCutShort) m_toolSlow = m_previewWanted = true;
                if (m_modifiers.Runaway().size() != runaway) done.changes |= kChangeModifiers;
            } else {
                m_previewCutShort = false;
            }
            // Where the preview may differ from the committed heights until the next change.
            m_previewFirstCol = m_previewLastCol = -1;
            if (m_tool.toolKind == ToolNone || m_tool.previewHeld) {
                m_previewFirstRow = m_previewLastRow = -2; // nowhere
            } else if (toolRowsKnown) {
                m_previewFirstRow = tool.firstRow;
                m_previewLastRow = tool.lastRow;
                m_previewFirstCol = tool.firstCol;
                m_previewLastCol = tool.lastCol;
            } else {
                m_previewFirstRow = m_previewLastRow = -1;
            }
        }
        m_toolMoved = false;
        m_heightRows = RowSpan();
        if (!rows.None()) {
            done.firstRow = rows.All() ? -1 : first;
            done.lastRow = rows.All() ? -1 : last;
            done.firstCol = allCols ? -1 : firstCol;
            done.lastCol = allCols ? -1 : lastCol;
            done.changes |= kChangePreview;
            m_colourRows.Add(rows);
        }
    }
    if (coloursDirty) m_colourRows.SetAll();
    if (!m_colourRows.None()) {
        CColourRules rules;
        rules.flatColour = m_settings.FlatTriangleColor;
        rules.steepColour = m_settings.SteepTriangleColor;
        rules.excludedColour = m_settings.ExcludedTriangleColor;
        rules.slopeMax = m_settings.SlopeMax;
        m_grid.SelectHeightBuffer(1);
        if (m_colourRows.All())
            m_grid.UpdateColours(rules);
        else
            m_grid.UpdateColours(rules, m_colourRows.first, m_colourRows.last);
        m_grid.SelectHeightBuffer(0);
        coloursDirty = false;
        m_colourRows = RowSpan();
        done.changes |= kChangeColours;
    }
    return done;
}

} // namespace moraine
