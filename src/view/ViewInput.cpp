/*
 * Turns pointer, wheel and key events into document edits and camera movements, chosen by button,
 * modifier keys, active tab and tool. Handle passes pointer events on: a press records the
 * position and what was grabbed, moves work on the difference from the previous event, and a
 * release lets go. Edits made while buttons are held fall between one BeginStroke and one
 * EndStroke. A diagonal swap waits as a candidate and then as pending, so that dragging or a
 * double click can still cancel it before CommitPendingSwap carries it out. Status texts are built
 * on demand from the document and the last picked values, with statusChanged telling that they
 * need refreshing.
 */
#include "view/ViewInput.h"

#include "document/Document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace moraine {

namespace {
// A pointer that wanders further than this from its press is dragging, not clicking.
constexpr int kClickSlop = 2;
// How far above the ground under it PgDn (and PgUp over the highest ground) puts the eye.
constexpr float kEyeClearance = 50.0f;
} // namespace

ViewInput::ViewInput(Document& document, EditorState& editor, Camera& camera, IViewPicker& picker)
    : m_document(document), m_editor(editor), m_camera(camera), m_picker(picker) {}

// Starts from the smoothing values and lets the chosen tool's own settings replace them. The casts
// cut off the fraction, so a radius of 63.9 shows as 63. The base tool shows radius 0 unless it
// works in a disc.
std::string ViewInput::ModStatus() const {
    const ToolState& t = m_document.tool();
    float r = t.smoothRadius, h = t.smoothHeight;
    if (t.toolKind == ToolBase) r = t.baseInDisc ? t.baseRadius : 0, h = 0;
    if (t.toolKind >= ToolFirstModifier) {
        r = m_document.modifiers().GetRadius();
        h = m_document.modifiers().GetHeight();
    }
    // These two tests come after the modifier range test so that the stamp and erosion settings
    // win even if their kinds fall within that range.
    if (t.toolKind == ToolStamp) r = m_document.stampSettings().radius, h = m_document.stampSettings().height;
    if (t.toolKind == ToolErode) r = m_document.erosionSettings().radius, h = 0;
    char text[128];
    std::snprintf(text, sizeof text, "Mod = X:%d Y:%d R:%d H:%d", static_cast<int>(t.toolX),
                  static_cast<int>(t.toolY), static_cast<int>(r), static_cast<int>(h));
    return text;
}

std::string ViewInput::GridStatus() const {
    // -1 stands for no cell under the pointer, and then only the bare label is shown.
    if (hoverCol < 0 || hoverRow < 0) return "Grid =";
    char text[64];
    std::snprintf(text, sizeof text, "Grid = X:%d Y:%d", hoverCol, hoverRow);
    return text;
}

void ViewInput::Hover(int x, int y) {
    CVector3 point;
    int col = -1, row = -1;
    const CTerrainGrid& grid = m_document.grid();
    // The cell count is tested first: an empty grid skips the depth pick, and the clamps below
    // never work with an upper bound of -1.
    if (grid.cellCount() > 0 && m_picker.DepthPick(x, y, point) && grid.ContainsPoint(point.x, point.y)) {
        // A point on the far edge belongs to the last line of vertices, where no cell begins. With
        // 4 cells across, a column of 4 is brought back to 3, the last cell.
        col = std::min(grid.ColumnAtOrBelow(point.x), grid.cellsX() - 1);
        row = std::min(grid.RowAtOrBelow(point.y), grid.cellsY() - 1);
    }
    // Moving within the same cell leaves statusChanged alone, so the status is refreshed only when
    // the cell changes or the pointer leaves the terrain.
    if (col == hoverCol && row == hoverRow) return;
    hoverCol = col;
    hoverRow = row;
    statusChanged = true;
}

// Shows the last position stored in statusPos, such as a raised vertex or a newly placed player
// start. Hovering does not update it.
std::string ViewInput::PosStatus() const {
    char text[160];
    std::snprintf(text, sizeof text, "Pos = X:%1.1f Y:%1.1f Z:%1.1f", static_cast<double>(statusPos.x),
                  static_cast<double>(statusPos.y), static_cast<double>(statusPos.z));
    return text;
}

// Finds the surface point under the pixel first, then the grid vertex for its x and y. If the
// second step fails, point has already been written while vertex and height keep their old values,
// so callers must use the results only on true.
bool ViewInput::PickVertexAt(int x, int y, CVector3& point, int& vertex, float& height) {
    if (!m_picker.DepthPick(x, y, point)) return false;
    const CTerrainGrid& grid = m_document.grid();
    CPickResult pick;
    if (!grid.PickVertex(point.x, point.y, pick)) return false;
    vertex = grid.VertexIndex(pick.col, pick.row);
    height = pick.height;
    return true;
}

bool ViewInput::Handle(const PointerEvent& e) {
    switch (e.kind) {
    case PointerEvent::Press:
        return Press(e);
    case PointerEvent::Move:
        return Move(e);
    case PointerEvent::DoubleClick:
        return DoubleClick(e);
    case PointerEvent::Release:
        // Letting go of the left button ends each kind of grab, even if the right button is still
        // down. A candidate swap that survived the drag test becomes pending instead of being
        // carried out, because this release may be the first half of a double click.
        if (e.button == PointerEvent::Left) {
            dragVertex = -1;
            m_brushing = false;
            m_entityDrag = false;
            if (m_candidateSwap >= 0) m_pendingSwap = m_candidateSwap;
            m_candidateSwap = -1;
        }
        // The stroke stays open until both buttons are up: press left, press right, release left
        // keeps it, and releasing right ends it. The m_stroke test keeps EndStroke paired with a
        // BeginStroke.
        if (!e.left && !e.right && m_stroke) {
            m_stroke = false;
            m_document.EndStroke();
        }
        return false;
    }
    return false;
}

// Clears the pending cell before swapping, so a second call does nothing and returns false. It is
// therefore harmless to call with no swap waiting.
bool ViewInput::CommitPendingSwap() {
    const int cell = m_pendingSwap;
    m_pendingSwap = -1;
    return cell >= 0 && m_document.SwapDiagonal(cell);
}

bool ViewInput::Press(const PointerEvent& e) {
    // A press after the double-click interval: the earlier click was a click after all.
    bool changed = CommitPendingSwap();
    // A second button pressed during a gesture finds the stroke open and joins it instead of
    // starting another.
    if (!m_stroke) {
        m_stroke = true;
        m_document.BeginStroke();
    }
    const int tab = m_editor.activeTab;
    const int kind = m_document.tool().toolKind;
    const CTerrainGrid& grid = m_document.grid();
    CVector3 point;
    int vertex = -1;
    float height = 0;
    if (e.button == PointerEvent::Left) {
        m_p1x = e.x, m_p1y = e.y;
        // Move overwrites m_p1x and m_p1y at each event, while this pair keeps the place of the
        // press for telling a click from a drag.
        m_pressX = e.x, m_pressY = e.y;
        if (e.ctrl && !e.shift && kind == ToolNone && tab != kTabModels && tab != kTabEntities) {
            if (PickVertexAt(e.x, e.y, point, vertex, height)) {
                const int t = grid.FindTriangleAt(point.x, point.y);
                // Each cell holds two consecutively numbered triangles, so triangles 6 and 7 both
                // give cell 3. Nothing is swapped yet; the press only marks the candidate.
                if (t >= 0) m_candidateSwap = t / 2;
            }
        } else if (e.shift && !e.ctrl) {
            // Triangles can be toggled only while the excluded ones are being shown.
            if (tab == kTabModifier && grid.showExcluded()) {
                if (m_picker.DepthPick(e.x, e.y, point)) {
                    const int t = grid.FindTriangleAt(point.x, point.y);
                    if (t >= 0) changed |= m_document.ToggleExcluded(t);
                }
            } else if (tab == kTabAlphamap) {
                if (PickVertexAt(e.x, e.y, point, vertex, height)) {
                    dragVertex = vertex;
                    const int index = grid.GetAlphaIndex(vertex);
                    // Picking the entry that is already selected is not reported as a change.
                    if (index != m_document.palette().GetSelected()) {
                        m_document.SelectPaletteEntry(index);
                        changed = true;
                    }
                }
            } else if (tab == kTabEntities) {
                // Shift+click picks an entity; holding the button drags it over the terrain.
                CVector3 origin, direction;
                m_entityDrag = false;
                if (m_picker.Ray(e.x, e.y, origin, direction)) {
                    const int picked = m_document.PickEntity(origin, direction);
                    // A negative pick is passed on like any other, so it replaces the old
                    // selection, but it starts no drag.
                    if (picked != m_document.selectedEntity()) {
                        m_document.SelectEntity(picked);
                        changed = true;
                    }
                    m_entityDrag = picked >= 0;
                }
            } else if (tab == kTabModels) {
                CVector3 origin, direction;
                CPlacedModel* model = nullptr;
                float distance = 0;
                if (m_picker.Ray(e.x, e.y, origin, direction) &&
                    m_document.models().PickPlaced(origin, direction, model, distance)) {
                    CVector3 hit;
                    float terrainDistance = 0;
                    // A model is selected only if the ray meets it before the ground. With the
                    // model at 300 and the terrain at 200 it is hidden behind a hill and ignored;
                    // if the ray misses the terrain, the model is taken.
                    if (!grid.PickByRay(origin, direction, hit, terrainDistance) ||
                        distance < terrainDistance) {
                        m_document.SelectModel(model);
                        changed = true;
                    }
                }
            }
        } else if (e.ctrl && e.shift) {
            // An active brush takes precedence over grabbing a vertex. BrushTo gets true for this
            // first touch and false for the touches that follow in Move.
            if (tab == kTabModifier && m_editor.brushActive) {
                if (m_picker.DepthPick(e.x, e.y, point) && grid.ContainsPoint(point.x, point.y)) {
                    m_document.BrushTo(point.x, point.y, true);
                    m_editor.brushRingX = point.x;
                    m_editor.brushRingY = point.y;
                    m_brushing = true;
                    changed = true;
                }
            } else if (tab == kTabModifier) {
                // This only grabs the vertex, so it reports no change; its height changes once
                // Move sees vertical movement.
                if (PickVertexAt(e.x, e.y, point, vertex, height)) dragVertex = vertex;
            } else if (tab == kTabAlphamap && m_editor.paintByRules) {
                if (PickVertexAt(e.x, e.y, point, vertex, height)) {
                    dragVertex = vertex;
                    // The vertex index is split into column and row: with 10 vertices per row,
                    // vertex 23 is column 3, row 2. Painting by rules is tested before the
                    // palette, so it needs no selected entry.
                    changed |= static_cast<bool>(
                        m_document.AutoPaint(m_editor.paintRules, true, vertex % grid.vertsX(),
                                             vertex / grid.vertsX(), m_editor.paintRadius));
                }
            } else if (tab == kTabAlphamap && m_document.palette().GetSelected() != -1) {
                if (PickVertexAt(e.x, e.y, point, vertex, height)) {
                    dragVertex = vertex;
                    m_document.PaintAlpha(vertex % grid.vertsX(), vertex / grid.vertsX(),
                                          m_editor.paintRadius, m_document.palette().GetSelected());
                    changed = true;
                }
            }
        }
    } else if (e.button == PointerEvent::Right) {
        // The right button has its own last position, so pressing it during a left drag does not
        // disturb the left button's differences.
        m_p2x = e.x, m_p2y = e.y;
        if (e.shift && !e.ctrl && tab == kTabModels && m_document.selectedModel()) {
            CVector3 origin, direction, hit;
            float distance = 0;
            if (m_picker.Ray(e.x, e.y, origin, direction) &&
                grid.PickByRay(origin, direction, hit, distance)) {
                m_document.MoveSelectedModel(hit);
                changed = true;
            }
        }
    }
    return changed;
}

// Needs a valid dragVertex, which Move checks before calling. Upward movement gives a negative dy
// and so raises the vertex. The result is rounded down to a whole number: from height 100 with a
// step of 0.5, dy of -3 gives 101.5 and stores 101.
void ViewInput::RaiseVertex(int dy) {
    const CTerrainGrid& grid = m_document.grid();
    const float before = grid.HeightBuffer(0)[dragVertex];
    const float step = m_document.settings().VertexDragStep;
    m_document.SetVertexHeight(dragVertex, std::floor(before - static_cast<float>(dy) * step));
    // The height is read again after the change, so the status shows what the grid now holds
    // rather than what was asked for.
    statusPos = CVector3(grid.GetColumnX(dragVertex % grid.vertsX()),
                         grid.GetRowY(dragVertex / grid.vertsX()), grid.HeightBuffer(0)[dragVertex]);
    statusChanged = true;
}

void ViewInput::ChangeRadius(float d) {
    // The brush takes the change whenever it is active, even if a tool is chosen too. Its settings
    // are changed in a copy and handed back through SetBrush.
    if (m_editor.brushActive) {
        BrushSettings b = m_document.brush();
        b.radius += d;
        m_document.SetBrush(b);
    } else {
        m_document.AddToolRadius(d);
    }
    statusChanged = true;
}

bool ViewInput::Wheel(float notches, bool ctrl, bool shift) {
    // Zero and non-finite amounts stop here, since a NaN would otherwise spread into the camera
    // position or the radius.
    if (!std::isfinite(notches) || notches == 0) return false;
    // With Ctrl the wheel never moves the camera, even where there is no radius to change. Notches
    // may be fractional: half a notch with Ctrl and Shift adds 16 * 0.5 * 4 = 32.
    if (ctrl) {
        if (m_editor.activeTab != kTabModifier) return false;
        if (!m_editor.brushActive && m_document.tool().toolKind == ToolNone) return false;
        ChangeRadius(16.0f * notches * (shift ? 4.0f : 1.0f));
        return true;
    }
    m_camera.MoveForward(64.0f * notches * (shift ? 4.0f : 1.0f));
    return true;
}

bool ViewInput::Move(const PointerEvent& e) {
    // Drops the grab whenever the left button is up, so a release that never arrived cannot leave
    // a vertex or the brush held.
    if (!e.left) {
        dragVertex = -1;
        m_brushing = false;
    }
    // Differences are taken before the stored positions are replaced, and both happen ahead of any
    // return. Otherwise an ignored move would add up and make the next gesture jump.
    const int dx = e.x - m_p1x, dy1 = e.y - m_p1y, dy2 = e.y - m_p2y, dx2 = e.x - m_p2x;
    m_p1x = m_p2x = e.x;
    m_p1y = m_p2y = e.y;
    if (!e.left && !e.right) {
        Hover(e.x, e.y);
        // The brush's ring follows the pointer over the terrain.
        CVector3 point;
        if (!m_editor.brushActive || m_editor.activeTab != kTabModifier ||
            !m_picker.DepthPick(e.x, e.y, point))
            return false;
        m_editor.brushRingX = point.x;
        m_editor.brushRingY = point.y;
        return true;
    }
    // The distance is the sum of both axes: from a press at 10,10 the point 11,11 gives 2 and is
    // still a click, while 12,11 gives 3 and is a drag. Coming back to the start does not restore
    // the candidate.
    if (m_candidateSwap >= 0 && std::abs(e.x - m_pressX) + std::abs(e.y - m_pressY) > kClickSlop)
        m_candidateSwap = -1;
    const int tab = m_editor.activeTab;
    const ToolState& tool = m_document.tool();
    if (!e.ctrl && !e.shift) {
        // Both buttons must be tested before the single ones, which would match as well.
        if (e.left && e.right)
            m_camera.Raise(dy2);
        else if (e.left)
            m_camera.Rotate(dx, dy1);
        else
            m_camera.Pan(dx, dy1);
        return true;
    }
    if (tab == kTabEntities && e.shift && !e.ctrl && e.left && !e.right && m_entityDrag) {
        const int index = m_document.selectedEntity();
        CVector3 origin, direction, hit;
        float distance = 0;
        // The selection may have gone since the press, so the index is checked again before it is
        // used on the entity list.
        if (index >= 0 && m_picker.Ray(e.x, e.y, origin, direction) &&
            m_document.grid().PickByRay(origin, direction, hit, distance)) {
            const CPointEntity& entity = m_document.entities()[static_cast<size_t>(index)];
            // Only x and y follow the ground, rounded to whole units; the entity keeps its own z
            // even over a slope.
            m_document.MoveEntity(index, CVector3(std::round(hit.x), std::round(hit.y), entity.position.z));
            return true;
        }
        return false;
    }
    if (tab == kTabModifier) {
        // Unlike the height gesture below, moving the position works without a chosen tool.
        if (e.ctrl && !e.shift && e.left && !e.right) {
            const float k = tool.toolDragFactor;
            float mx, my;
            m_camera.OffsetInViewPlane(-k * static_cast<float>(dx), k * static_cast<float>(dy1), mx, my);
            m_document.MoveTool(mx, my);
            statusChanged = true;
            return true;
        }
        if (e.ctrl && !e.shift && e.right && !e.left && tool.toolKind != ToolNone) {
            // Dragging up gives a negative difference and raises the tool: 10 pixels up add 40.
            m_document.AddToolHeight(-4.0f * static_cast<float>(dy2));
            statusChanged = true;
            return true;
        }
        // Both directions add up: 5 pixels right and 3 up give 5 + 3 = 8, which makes the radius
        // grow by 32.
        if (e.shift && !e.ctrl && e.right && (tool.toolKind != ToolNone || m_editor.brushActive)) {
            // Up or right grows the radius, down or left shrinks it.
            ChangeRadius(4.0f * static_cast<float>(dx2 - dy2));
            return true;
        }
        // Returns true even when the pointer is off the terrain. Brushing stays on and resumes
        // when the pointer comes back over the ground.
        if (e.ctrl && e.shift && e.left && m_brushing) {
            CVector3 point;
            if (m_picker.DepthPick(e.x, e.y, point) && m_document.grid().ContainsPoint(point.x, point.y)) {
                m_document.BrushTo(point.x, point.y, false);
                m_editor.brushRingX = point.x;
                m_editor.brushRingY = point.y;
            }
            return true;
        }
        // The vertex stays the one grabbed at the press, wherever the pointer goes; sideways
        // movement alone does nothing.
        if (e.ctrl && e.shift && e.left && dragVertex >= 0 && tool.toolKind == ToolNone && dy1 != 0) {
            RaiseVertex(dy1);
            return true;
        }
    } else if (tab == kTabAlphamap && e.ctrl && e.shift && e.left) {
        const int s = m_document.palette().GetSelected();
        CVector3 point;
        int vertex = -1;
        float height = 0;
        // The vertex is picked anew at each move, so paint follows the pointer, and a stroke begun
        // off the terrain starts painting once it gets there. Without rules a palette entry must
        // be selected.
        if ((s != -1 || m_editor.paintByRules) && PickVertexAt(e.x, e.y, point, vertex, height)) {
            const CTerrainGrid& grid = m_document.grid();
            dragVertex = vertex;
            if (m_editor.paintByRules)
                m_document.AutoPaint(m_editor.paintRules, true, vertex % grid.vertsX(),
                                     vertex / grid.vertsX(), m_editor.paintRadius);
            else
                m_document.PaintAlpha(vertex % grid.vertsX(), vertex / grid.vertsX(), m_editor.paintRadius,
                                      s);
            return true;
        }
    }
    return false;
}

bool ViewInput::DoubleClick(const PointerEvent& e) {
    // The second press of a double click: neither click swaps a diagonal.
    m_pendingSwap = m_candidateSwap = -1;
    if (!m_stroke) {
        m_stroke = true;
        m_document.BeginStroke();
    }
    const int tab = m_editor.activeTab;
    const CTerrainGrid& grid = m_document.grid();
    CVector3 point;
    if (e.button == PointerEvent::Left) {
        m_p1x = m_pressX = e.x;
        m_p1y = m_pressY = e.y;
        if (!e.ctrl && !e.shift) {
            if (m_picker.DepthPick(e.x, e.y, point) && grid.ContainsPoint(point.x, point.y)) {
                // Only x and y change, so the eye keeps its height and its viewing direction.
                m_camera.eye.x = point.x;
                m_camera.eye.y = point.y;
                return true;
            }
        } else if (e.shift && !e.ctrl) {
            // The player start is placed the same way whatever the tab.
            if (m_picker.DepthPick(e.x, e.y, point) && grid.ContainsPoint(point.x, point.y)) {
                CVector3 pos = m_document.playerPos();
                pos.x = point.x;
                pos.y = point.y;
                CPickResult pick;
                // The height comes from the picked vertex, not from the exact point. If no vertex
                // is found, the player keeps the previous z.
                if (grid.PickVertex(point.x, point.y, pick)) pos.z = pick.height;
                m_document.SetPlayerPos(pos);
                statusPos = pos;
                statusChanged = true;
                return true;
            }
        } else if (e.ctrl && !e.shift && tab == kTabModifier) {
            if (m_picker.DepthPick(e.x, e.y, point) && grid.ContainsPoint(point.x, point.y)) {
                m_document.SetToolPosition(point.x, point.y);
                statusChanged = true;
                return true;
            }
        } else if (e.ctrl && !e.shift && tab == kTabModels) {
            CVector3 origin, direction, hit;
            float distance = 0;
            if (m_picker.Ray(e.x, e.y, origin, direction) && grid.PickByRay(origin, direction, hit, distance))
                return m_document.InsertModel(hit) != nullptr;
        } else if (e.ctrl && !e.shift && tab == kTabEntities) {
            CVector3 origin, direction, hit;
            float distance = 0;
            if (m_picker.Ray(e.x, e.y, origin, direction) && grid.PickByRay(origin, direction, hit, distance))
                // Whole units: the map writes them so, and the panel reads better.
                return static_cast<bool>(
                    m_document.AddEntity(m_editor.entityClassChoice, std::round(hit.x), std::round(hit.y)));
        } else if (e.ctrl && e.shift) {
            // Still a press for the grab and paint bindings.
            PointerEvent press = e;
            // Press tests the button and keys rather than the kind. The stroke is already open and
            // the pending swap cleared, so going through it begins no second stroke and swaps
            // nothing.
            press.kind = PointerEvent::Press;
            return Press(press);
        }
    } else if (e.button == PointerEvent::Right) {
        m_p2x = e.x, m_p2y = e.y;
        if (e.ctrl && tab == kTabModifier) {
            int vertex = -1;
            float height = 0;
            if (PickVertexAt(e.x, e.y, point, vertex, height)) {
                // Takes the terrain height under the pointer as the tool's height, so a level can
                // be copied from the ground.
                m_document.SetToolHeight(height);
                statusChanged = true;
                return true;
            }
        }
    }
    return false;
}

// Returns false only when Terrain or Sky finds no ground to work from, and then the eye stays
// where it was.
bool ViewInput::Key(CameraKey key, bool fast) {
    const CTerrainGrid& grid = m_document.grid();
    // Shift: four times the step, and turns three times as wide, to cross a large terrain.
    const float step = fast ? 128.0f : 32.0f, turn = fast ? 30.0f : 10.0f, look = fast ? 15.0f : 5.0f;
    switch (key) {
    case CameraKey::Forward:
        m_camera.MoveForward(step);
        break;
    case CameraKey::Back:
        m_camera.MoveForward(-step);
        break;
    case CameraKey::TurnLeft:
        m_camera.Turn(-turn);
        break;
    case CameraKey::TurnRight:
        m_camera.Turn(turn);
        break;
    case CameraKey::StrafeLeft:
        // Strafe gets a positive amount for left, the opposite of Turn above, where left is
        // negative.
        m_camera.Strafe(step);
        break;
    case CameraKey::StrafeRight:
        m_camera.Strafe(-step);
        break;
    case CameraKey::Up:
        m_camera.Climb(step);
        break;
    case CameraKey::Down:
        m_camera.Climb(-step);
        break;
    case CameraKey::LookUp:
        m_camera.Look(-look);
        break;
    case CameraKey::LookDown:
        m_camera.Look(look);
        break;
    case CameraKey::Terrain: {
        CPickResult pick;
        if (!grid.PickVertex(m_camera.eye.x, m_camera.eye.y, pick)) return false;
        m_camera.eye.z = pick.height + kEyeClearance;
        break;
    }
    case CameraKey::Sky: {
        // Without vertices there is no greatest height to rise to.
        if (grid.vertexCount() == 0) return false;
        m_camera.eye.z = grid.GetMaxHeight();
        // Over the highest ground the top height is the ground itself: the eye stays above it.
        CPickResult pick;
        // With a top height of 400 and ground at 380 below the eye, 380 + 50 wins and the eye goes
        // to 430. Over ground at 300 it stays at 400.
        if (grid.PickVertex(m_camera.eye.x, m_camera.eye.y, pick))
            m_camera.eye.z = std::max(m_camera.eye.z, pick.height + kEyeClearance);
        break;
    }
    case CameraKey::Align:
        m_camera.Align();
        break;
    case CameraKey::AlignPitch:
        m_camera.AlignPitch();
        break;
    }
    return true;
}

} // namespace moraine
