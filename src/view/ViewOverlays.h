// What the view draws besides the terrain, gathered into a batch of lines and triangles: the axis arrows,
// the imported world, the tool box, the placed models and the player box. Each is small next to the
// terrain.
#pragma once

#include "common/Vector.h"

namespace moraine {

class CTerrainGrid;
class CBrushList;
class CModelMan;
class CPlacedModel;

class Document;
class LineBatch;
struct EditorState;

// The X (red) and Y (green) arrows along the middle row and column, on the given height buffer.
void DrawAxis(LineBatch& batch, const CTerrainGrid& grid, const float* heights);
// World brushes (in map coordinates) moved by -origin onto the terrain's frame.
void DrawWorld(LineBatch& batch, const CBrushList& world, const CVector3& origin);
// Grey wire frames of the placed models; the selected one in a green box.
void DrawModels(LineBatch& batch, const CModelMan& models, const CPlacedModel* selected);
// An arrow from (x, y, z) over radius, pointing where the tool's turned north points (angle in degrees).
void DrawToolArrow(LineBatch& batch, float x, float y, float z, float radius, float angle);
// The brush's ring around the tool position.
void DrawBrush(LineBatch& batch, const Document& document, const EditorState& editor);
// The point entities, in every tab: each as its class's game model when the model library holds it, else
// as a box of its class's size and colour; the selected one in a green wire box.
void DrawEntities(LineBatch& batch, Document& document);
// Tool box, models (Models tab) and player box, as the paint draws them after the terrain.
void DrawSceneOverlays(LineBatch& batch, Document& document, const EditorState& editor);

} // namespace moraine
