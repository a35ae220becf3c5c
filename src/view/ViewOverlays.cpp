#include "view/ViewOverlays.h"

#include "document/Document.h"
#include "view/EditorState.h"

#include <GL/gl.h>

#include <cmath>

namespace moraine {

void DrawBox(const CVector3& p, float w, float d, float h) {
    const float x0 = p.x - w / 2, x1 = p.x + w / 2, y0 = p.y - d / 2, y1 = p.y + d / 2;
    const float z0 = p.z, z1 = p.z + h;
    glBegin(GL_QUADS);
    // bottom, top, south, north, west, east
    glVertex3f(x0, y0, z0), glVertex3f(x0, y1, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y0, z0);
    glVertex3f(x0, y0, z1), glVertex3f(x1, y0, z1), glVertex3f(x1, y1, z1), glVertex3f(x0, y1, z1);
    glVertex3f(x0, y0, z0), glVertex3f(x1, y0, z0), glVertex3f(x1, y0, z1), glVertex3f(x0, y0, z1);
    glVertex3f(x0, y1, z0), glVertex3f(x0, y1, z1), glVertex3f(x1, y1, z1), glVertex3f(x1, y1, z0);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y0, z1), glVertex3f(x0, y1, z1), glVertex3f(x0, y1, z0);
    glVertex3f(x1, y0, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y1, z1), glVertex3f(x1, y0, z1);
    glEnd();
}

void DrawAxis(const CTerrainGrid& grid, const float* heights) {
    if (grid.vertexCount() == 0) return;
    GLfloat oldWidth = 1;
    glGetFloatv(GL_LINE_WIDTH, &oldWidth);
    glLineWidth(4);
    glPushMatrix();
    glTranslatef(0, 0, 8);
    const int vx = grid.vertsX(), vy = grid.vertsY();
    const int row = vy / 2, col = vx / 2;
    glColor3f(1, 0.1f, 0.1f);
    glBegin(GL_LINE_STRIP);
    for (int c = 0; c < vx; ++c)
        glVertex3f(grid.GetColumnX(c), grid.GetRowY(row), heights[c + row * vx]);
    const float y = grid.GetRowY(row), zx = heights[vx - 1 + row * vx];
    const float endX = grid.GetColumnX(vx - 1) + 320;
    glVertex3f(endX, y, zx);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex3f(endX - 256, y + 128, zx), glVertex3f(endX, y, zx), glVertex3f(endX - 256, y - 128, zx);
    glEnd();
    glColor3f(0.1f, 1, 0.1f);
    glBegin(GL_LINE_STRIP);
    for (int r = 0; r < vy; ++r)
        glVertex3f(grid.GetColumnX(col), grid.GetRowY(r), heights[col + r * vx]);
    const float x = grid.GetColumnX(col), zy = heights[col + (vy - 1) * vx];
    const float endY = grid.GetRowY(vy - 1) + 320;
    glVertex3f(x, endY, zy);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex3f(x + 128, endY - 256, zy), glVertex3f(x, endY, zy), glVertex3f(x - 128, endY - 256, zy);
    glEnd();
    glPopMatrix();
    glLineWidth(oldWidth);
}

void DrawWorld(const CBrushList& world, const CVector3& origin) {
    glPushMatrix();
    glTranslatef(-origin.x, -origin.y, -origin.z);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (const auto& brush : world) {
        const auto& planes = brush->GetPlanes();
        for (const CBrushFace& face : brush->GetFaces()) {
            const auto& colour = face.GetColour();
            if (!colour) continue;
            glColor3f(colour->x, colour->y, colour->z);
            const int plane = face.GetPlaneIndex();
            if (plane >= 0 && static_cast<size_t>(plane) < planes.size()) {
                const CVector3& n = planes[static_cast<size_t>(plane)].normal;
                glNormal3f(n.x, n.y, n.z);
            }
            glBegin(GL_POLYGON);
            for (int i = 0; i < face.GetVertexCount(); ++i) {
                const CVector3& v = face.GetRingVertex(i);
                glVertex3f(v.x, v.y, v.z);
            }
            glEnd();
        }
    }
    glPopMatrix();
}

namespace {

void DrawMd3(const CMd3Model& model, const CMd3NormalTable& normals) {
    glBegin(GL_TRIANGLES);
    for (const CMd3Surface& s : model.surfaces) {
        const CMd3Vertex* v = s.FrameVertices(0);
        if (!v) continue;
        for (const CMd3Triangle& t : s.triangles)
            for (int c = 2; c >= 0; --c) {
                const CMd3Vertex& p = v[t.index[c]];
                const CVector3& n = normals.Get(p.normal);
                glNormal3f(n.x, n.y, n.z);
                const CVector3 q = p.Position();
                glVertex3f(q.x, q.y, q.z);
            }
    }
    glEnd();
}

} // namespace

void DrawModels(const CModelMan& models, const CPlacedModel* selected) {
    const CMd3NormalTable& normals = models.Normals();
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0.8f, 0.8f, 0.8f);
    for (const auto& placed : models.placed) {
        if (!placed->model) continue;
        const CMd3Model& model = models.Require(*placed->model);
        if (!model.IsValid()) continue;
        glPushMatrix();
        glTranslatef(placed->position.x, placed->position.y, placed->position.z);
        DrawMd3(model, normals);
        glPopMatrix();
    }
    if (selected && selected->model && models.Require(*selected->model).IsValid()) {
        glDisable(GL_CULL_FACE);
        glColor3f(0, 1, 0);
        const CVector3& size = selected->model->boundsSize;
        DrawBox(selected->position, size.x, size.y, size.z);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void DrawToolArrow(float x, float y, float z, float radius, float angle) {
    // The direction the script's north points to: (0, 1) turned by the angle.
    const float a = angle * 0.0174532924f;
    const float dx = -std::sin(a), dy = std::cos(a);
    const float tipX = x + dx * radius, tipY = y + dy * radius;
    const float head = radius * 0.25f;
    glBegin(GL_LINES);
    glVertex3f(x, y, z), glVertex3f(tipX, tipY, z);
    glVertex3f(tipX, tipY, z), glVertex3f(tipX - head * (dx + dy), tipY - head * (dy - dx), z);
    glVertex3f(tipX, tipY, z), glVertex3f(tipX - head * (dx - dy), tipY - head * (dy + dx), z);
    glEnd();
}

void DrawBrush(const Document& document, const EditorState& editor) {
    // On the preview heights, around the point under the pointer.
    const CTerrainGrid& grid = document.grid();
    const BrushSettings& b = document.brush();
    glColor3f(1, 0.6f, 0);
    glBegin(GL_LINE_LOOP);
    CPickResult pick;
    for (int i = 0; i < 48; ++i) {
        const float a = static_cast<float>(i) * (6.2831853f / 48.0f);
        const float px = editor.brushRingX + b.radius * std::cos(a);
        const float py = editor.brushRingY + b.radius * std::sin(a);
        const float pz = grid.PickVertex(px, py, pick) ? pick.height : 0.0f;
        glVertex3f(px, py, pz + 4);
    }
    glEnd();
}

namespace {

// A box from mins to maxs about p.
void DrawClassBox(const CVector3& p, const CVector3& mins, const CVector3& maxs) {
    const CVector3 size = maxs - mins;
    DrawBox(CVector3(p.x + (mins.x + maxs.x) / 2, p.y + (mins.y + maxs.y) / 2, p.z + mins.z), size.x, size.y,
            size.z);
}

} // namespace

void DrawEntities(Document& document) {
    const auto& entities = document.entities();
    if (entities.empty()) return;
    const CModelMan& models = document.models();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (size_t i = 0; i < entities.size(); ++i) {
        const CPointEntity& entity = entities[i];
        const CEntityClass* entityClass = document.entityClasses().Find(entity.classname);
        const CVector3 mins = entityClass ? entityClass->mins : CVector3(-16, -16, -16);
        const CVector3 maxs = entityClass ? entityClass->maxs : CVector3(16, 16, 16);
        const uint32_t colour = entityClass ? entityClass->colour : 0x808080u;
        glColor3ub(static_cast<GLubyte>(colour & 0xff), static_cast<GLubyte>((colour >> 8) & 0xff),
                   static_cast<GLubyte>((colour >> 16) & 0xff));
        const CVector3 at = document.EntityMapPosition(entity);
        const CMd3Model* model = nullptr;
        if (entityClass && !entityClass->model.empty())
            if (const CMd3Model* listed = models.FindModelByMapPath(entityClass->model))
                if (const CMd3Model& read = models.Require(*listed); read.IsValid()) model = &read;
        if (model) {
            glPushMatrix();
            glTranslatef(at.x, at.y, at.z);
            glRotatef(entity.angle, 0, 0, 1);
            DrawMd3(*model, models.Normals());
            glPopMatrix();
        } else {
            DrawClassBox(at, mins, maxs);
        }
        if (static_cast<int>(i) == document.selectedEntity()) {
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glColor3f(0, 1, 0);
            DrawClassBox(at, mins - CVector3(2, 2, 2), maxs + CVector3(2, 2, 2));
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
    }
}

void DrawSceneOverlays(Document& document, const EditorState& editor) {
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    const ToolState& tool = document.tool();
    if (tool.showTool && tool.toolKind != ToolNone && tool.toolKind != ToolBase) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3f(1, 0, 0);
        if (tool.toolKind >= ToolFirstModifier) {
            const CModifierMan& m = document.modifiers();
            DrawBox(CVector3(m.posX, m.posY, 0), 2 * m.GetRadius(), 2 * m.GetRadius(), m.GetHeight());
            DrawToolArrow(m.posX, m.posY, m.GetHeight(), m.GetRadius(), m.angle);
        } else {
            DrawBox(CVector3(tool.toolX, tool.toolY, 0), 2 * tool.smoothRadius, 2 * tool.smoothRadius,
                    tool.smoothHeight);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    if (editor.brushActive && editor.activeTab == kTabModifier) DrawBrush(document, editor);
    // Models show on every tab unless switched off; the selection box belongs to the Models tab.
    if (editor.activeTab == kTabModels)
        DrawModels(document.models(), document.selectedModel());
    else if (editor.showModelsAlways)
        DrawModels(document.models(), nullptr);
    DrawEntities(document);
    if (culling) glEnable(GL_CULL_FACE);

    // The player stands on the preview terrain, or at height 0 off it.
    glPolygonMode(GL_FRONT, GL_FILL);
    glColor3f(1, 0, 0);
    const CTerrainGrid& grid = document.grid();
    CVector3 player = document.playerPos();
    player.z = 0;
    CPickResult pick;
    if (grid.PickVertex(player.x, player.y, pick)) player.z = pick.height;
    const auto& size = document.settings().PlayerSize;
    DrawBox(player, static_cast<float>(size[0]), static_cast<float>(size[1]), static_cast<float>(size[2]));
}

} // namespace moraine
