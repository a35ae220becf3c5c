/*
 * Fills a LineBatch with the shapes that lie over the terrain. DrawSceneOverlays gathers the tool
 * box, brush ring, models, entities and player box, while DrawAxis and DrawWorld are called
 * separately. What they share is the batch's current colour and placement: a function that moves
 * the placement puts it back to zero, because the shapes that follow are given in absolute
 * coordinates. DrawMd3, DrawClassBox and DrawToolArrow set no colour and draw in the one their
 * caller chose last.
 */
#include "view/ViewOverlays.h"

#include "document/Document.h"
#include "view/EditorState.h"
#include "view/GlPrograms.h"

#include <algorithm>
#include <cmath>

namespace moraine {

// The heights are read as column + row * vertsX, so the buffer must hold a value for every vertex
// of the grid. Each line follows the ground from edge to edge and then runs on past the last
// vertex.
void DrawAxis(LineBatch& batch, const CTerrainGrid& grid, const float* heights) {
    if (grid.vertexCount() == 0) return;
    // A little above the ground, so the arrows are not lost in it.
    batch.SetPlacement(CVector3(0, 0, 8));
    const int vx = grid.vertsX(), vy = grid.vertsY();
    const int row = vy / 2, col = vx / 2;
    // Joins neighbouring points; a list of one point draws nothing.
    auto strip = [&batch](const std::vector<CVector3>& points) {
        for (size_t i = 1; i < points.size(); ++i)
            batch.WideLine(points[i - 1], points[i]);
    };
    std::vector<CVector3> points;
    batch.SetColour(1, 0.1f, 0.1f);
    for (int c = 0; c < vx; ++c)
        points.emplace_back(grid.GetColumnX(c), grid.GetRowY(row), heights[c + row * vx]);
    const float y = grid.GetRowY(row), zx = heights[vx - 1 + row * vx];
    // The tip lies 320 units past the last column at that column's height, so the final stretch is
    // level. The head reaches back 256 units and thus starts 64 units outside the terrain.
    const float endX = grid.GetColumnX(vx - 1) + 320;
    points.emplace_back(endX, y, zx);
    strip(points);
    strip({{endX - 256, y + 128, zx}, {endX, y, zx}, {endX - 256, y - 128, zx}});
    // The vector is used again for the other axis; left filled, the green line would begin with
    // the whole red one.
    points.clear();
    batch.SetColour(0.1f, 1, 0.1f);
    for (int r = 0; r < vy; ++r)
        points.emplace_back(grid.GetColumnX(col), grid.GetRowY(r), heights[col + r * vx]);
    const float x = grid.GetColumnX(col), zy = heights[col + (vy - 1) * vx];
    const float endY = grid.GetRowY(vy - 1) + 320;
    points.emplace_back(x, endY, zy);
    strip(points);
    strip({{x + 128, endY - 256, zy}, {x, endY, zy}, {x - 128, endY - 256, zy}});
    batch.SetPlacement(CVector3(0, 0, 0));
}

// The brushes keep their map coordinates and only the placement shifts them: with origin.x at 900,
// a corner at x = 1000 is drawn at 100.
void DrawWorld(LineBatch& batch, const CBrushList& world, const CVector3& origin) {
    batch.SetPlacement(CVector3(-origin.x, -origin.y, -origin.z));
    for (const auto& brush : world) {
        // A face of four corners gives the triangles 0-1-2 and 0-2-3; one with fewer than three
        // corners gives none.
        for (const CBrushFace& face : brush->GetFaces()) {
            const auto& colour = face.GetColour();
            // The colour is optional, and a face without one is left out.
            if (!colour) continue;
            batch.SetColour(colour->x, colour->y, colour->z);
            // The face's ring is convex: a fan from its first corner.
            for (int i = 2; i < face.GetVertexCount(); ++i)
                batch.Triangle(face.GetRingVertex(0), face.GetRingVertex(i - 1), face.GetRingVertex(i));
        }
    }
    batch.SetPlacement(CVector3(0, 0, 0));
}

namespace {

// The model's first frame, as triangles or as the edges of its triangles.
void DrawMd3(LineBatch& batch, const CMd3Model& model, bool wire) {
    for (const CMd3Surface& s : model.surfaces) {
        // A surface without vertices for frame 0 is skipped; the others still draw.
        const CMd3Vertex* v = s.FrameVertices(0);
        if (!v) continue;
        for (const CMd3Triangle& t : s.triangles) {
            // The corners are taken in reverse index order, which turns the winding of the filled
            // triangles round. The wire form draws the same three edges either way.
            const CVector3 a = v[t.index[2]].Position(), b = v[t.index[1]].Position(),
                           c = v[t.index[0]].Position();
            if (wire) {
                batch.Line(a, b);
                batch.Line(b, c);
                batch.Line(c, a);
            } else {
                batch.Triangle(a, b, c);
            }
        }
    }
}

} // namespace

void DrawModels(LineBatch& batch, const CModelMan& models, const CPlacedModel* selected) {
    batch.SetColour(0.8f, 0.8f, 0.8f);
    for (const auto& placed : models.placed) {
        // A placement may have no model, and a model may turn out invalid once Require has
        // returned it; either one is passed over.
        if (!placed->model) continue;
        const CMd3Model& model = models.Require(*placed->model);
        if (!model.IsValid()) continue;
        batch.SetPlacement(placed->position);
        DrawMd3(batch, model, true);
    }
    // The selection box is given at its absolute position, so the last model's placement must be
    // gone first or it would be added to it.
    batch.SetPlacement(CVector3(0, 0, 0));
    if (selected && selected->model && models.Require(*selected->model).IsValid()) {
        batch.SetColour(0, 1, 0);
        // The size comes from the model entry the placement points to, not from the data Require
        // returned.
        const CVector3& size = selected->model->boundsSize;
        batch.BoxEdges(selected->position, size.x, size.y, size.z);
    }
}

// Angle 0 points along +y and 90 degrees along -x, so positive angles turn counter-clockwise. The
// arrow lies flat at height z.
void DrawToolArrow(LineBatch& batch, float x, float y, float z, float radius, float angle) {
    // The direction the script's north points to: (0, 1) turned by the angle.
    const float a = angle * 0.0174532924f;
    const float dx = -std::sin(a), dy = std::cos(a);
    const float tipX = x + dx * radius, tipY = y + dy * radius;
    const float head = radius * 0.25f;
    const CVector3 tip(tipX, tipY, z);
    batch.Line(CVector3(x, y, z), tip);
    // The two head strokes run back from the tip at 45 degrees to the shaft. With angle 0 and
    // radius 100 from the origin, the tip is (0, 100) and the strokes end at (-25, 75) and (25,
    // 75).
    batch.Line(tip, CVector3(tipX - head * (dx + dy), tipY - head * (dy - dx), z));
    batch.Line(tip, CVector3(tipX - head * (dx - dy), tipY - head * (dy + dx), z));
}

void DrawBrush(LineBatch& batch, const Document& document, const EditorState& editor) {
    // On the preview heights, around the point under the pointer.
    const CTerrainGrid& grid = document.grid();
    const BrushSettings& b = document.brush();
    batch.SetColour(1, 0.6f, 0);
    CPickResult pick;
    // 48 steps put a point every 7.5 degrees.
    constexpr int kSteps = 48;
    CVector3 ring[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        const float a = static_cast<float>(i) * (6.2831853f / static_cast<float>(kSteps));
        const float px = editor.brushRingX + b.radius * std::cos(a);
        const float py = editor.brushRingY + b.radius * std::sin(a);
        // Points of the ring that fall off the terrain take height 0, so a brush at the edge still
        // shows a whole ring.
        const float pz = grid.PickVertex(px, py, pick) ? pick.height : 0.0f;
        ring[i] = CVector3(px, py, pz + 4);
    }
    // The modulo joins the last point to the first and closes the ring.
    for (int i = 0; i < kSteps; ++i)
        batch.Line(ring[i], ring[(i + 1) % kSteps]);
}

namespace {

// A box from mins to maxs about p, filled or as its edges.
void DrawClassBox(LineBatch& batch, const CVector3& p, const CVector3& mins, const CVector3& maxs,
                  bool wire) {
    const CVector3 size = maxs - mins;
    // The batch's boxes are centred on their base in x and y and rise from it in z. Bounds of -8
    // to 24 in x therefore move the base by 8, and a mins.z of -24 puts it 24 below p.
    const CVector3 base(p.x + (mins.x + maxs.x) / 2, p.y + (mins.y + maxs.y) / 2, p.z + mins.z);
    if (wire)
        batch.BoxEdges(base, size.x, size.y, size.z);
    else
        batch.BoxFaces(base, size.x, size.y, size.z);
}

} // namespace

void DrawEntities(LineBatch& batch, Document& document) {
    const auto& entities = document.entities();
    if (entities.empty()) return;
    const CModelMan& models = document.models();
    for (size_t i = 0; i < entities.size(); ++i) {
        const CPointEntity& entity = entities[i];
        const CEntityClass* entityClass = document.entityClasses().Find(entity.classname);
        // An entity whose class is unknown still shows, as a grey cube of 32 units.
        const CVector3 mins = entityClass ? entityClass->mins : CVector3(-16, -16, -16);
        const CVector3 maxs = entityClass ? entityClass->maxs : CVector3(16, 16, 16);
        const uint32_t colour = entityClass ? entityClass->colour : 0x808080u;
        // Red is in the lowest byte, so 0x0000FF is pure red.
        batch.SetColour(static_cast<float>(colour & 0xff) / 255.0f,
                        static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                        static_cast<float>((colour >> 16) & 0xff) / 255.0f);
        const CVector3 at = document.EntityMapPosition(entity);
        // Stays null unless the class names a model, the library lists it and its data is valid;
        // the box is drawn in its place.
        const CMd3Model* model = nullptr;
        if (entityClass && !entityClass->model.empty())
            if (const CMd3Model* listed = models.FindModelByMapPath(entityClass->model))
                if (const CMd3Model& read = models.Require(*listed); read.IsValid()) model = &read;
        if (model) {
            // Only the model turns with the entity's angle; both the filled box and the selection
            // box stay aligned to the axes.
            batch.SetPlacement(at, entity.angle);
            DrawMd3(batch, *model, false);
            batch.SetPlacement(CVector3(0, 0, 0));
        } else {
            DrawClassBox(batch, at, mins, maxs, false);
        }
        if (static_cast<int>(i) == document.selectedEntity()) {
            batch.SetColour(0, 1, 0);
            // Two units larger on every side, so the edges do not coincide with the faces of the
            // filled box.
            DrawClassBox(batch, at, mins - CVector3(2, 2, 2), maxs + CVector3(2, 2, 2), true);
        }
    }
}

void DrawSceneOverlays(LineBatch& batch, Document& document, const EditorState& editor) {
    const ToolState& tool = document.tool();
    // Base counts as placed only while baseInDisc is set; the other tools do as soon as they are
    // chosen.
    const bool placed = tool.toolKind != ToolNone && (tool.toolKind != ToolBase || tool.baseInDisc);
    if (tool.showTool && placed) {
        batch.SetColour(1, 0, 0);
        // The kinds tested further down must be numbered below ToolFirstModifier, or this branch
        // would take them.
        if (tool.toolKind >= ToolFirstModifier) {
            const CModifierMan& m = document.modifiers();
            batch.BoxEdges(CVector3(m.posX, m.posY, 0), 2 * m.GetRadius(), 2 * m.GetRadius(), m.GetHeight());
            DrawToolArrow(batch, m.posX, m.posY, m.GetHeight(), m.GetRadius(), m.angle);
        } else if (tool.toolKind == ToolStamp) {
            // The stamp's box turns with it; the arrow shows where the picture's top points.
            const StampSettings s = document.stampSettings();
            // The placement carries both position and angle, so the box is given at the origin. It
            // is reset before the arrow, which works out its own position and turn and would
            // otherwise get them twice.
            batch.SetPlacement(CVector3(s.x, s.y, 0), s.angle);
            batch.BoxEdges(CVector3(0, 0, 0), 2 * s.radius, 2 * s.radius, std::max(s.height, 0.0f));
            batch.SetPlacement(CVector3(0, 0, 0));
            DrawToolArrow(batch, s.x, s.y, std::max(s.height, 0.0f), s.radius, s.angle);
        } else if (tool.toolKind == ToolErode) {
            const ErosionSettings s = document.erosionSettings();
            CPickResult ground;
            const float top = (document.grid().PickVertex(s.x, s.y, ground) ? ground.height : 0.0f) + 64.0f;
            batch.BoxEdges(CVector3(s.x, s.y, 0), 2 * s.radius, 2 * s.radius, top);
        } else if (tool.toolKind == ToolBase) {
            // Base has no height of its own: the box reaches as far above the ground at its centre as the
            // noise does, so it shows on a hill too.
            CPickResult ground;
            // With the ground at 100 and a noise of 0.5 the box ends at 164; a noise of 0.1 would
            // add only 12.8, so the minimum of 32 applies and it ends at 132.
            const float top =
                (document.grid().PickVertex(tool.toolX, tool.toolY, ground) ? ground.height : 0.0f) +
                std::max(tool.baseNoise * 128.0f, 32.0f);
            batch.BoxEdges(CVector3(tool.toolX, tool.toolY, 0), 2 * tool.baseRadius, 2 * tool.baseRadius,
                           top);
        } else {
            batch.BoxEdges(CVector3(tool.toolX, tool.toolY, 0), 2 * tool.smoothRadius, 2 * tool.smoothRadius,
                           tool.smoothHeight);
        }
    }
    // The ring does not depend on showTool, only on the brush and the tab.
    if (editor.brushActive && editor.activeTab == kTabModifier) DrawBrush(batch, document, editor);
    // Models show on every tab unless switched off; the selection box belongs to the Models tab.
    if (editor.activeTab == kTabModels)
        DrawModels(batch, document.models(), document.selectedModel());
    else if (editor.showModelsAlways)
        DrawModels(batch, document.models(), nullptr);
    DrawEntities(batch, document);

    // The player stands on the preview terrain, or at height 0 off it.
    batch.SetColour(1, 0, 0);
    const CTerrainGrid& grid = document.grid();
    CVector3 player = document.playerPos();
    player.z = 0;
    CPickResult pick;
    if (grid.PickVertex(player.x, player.y, pick)) player.z = pick.height;
    const auto& size = document.settings().PlayerSize;
    batch.BoxFaces(player, static_cast<float>(size[0]), static_cast<float>(size[1]),
                   static_cast<float>(size[2]));
}

} // namespace moraine
