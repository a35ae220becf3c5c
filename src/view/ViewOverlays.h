// What the view draws besides the terrain, with the fixed-function pipeline: the axis arrows, the
// imported world, the tool box, the placed models and the player box. Each is small next to the terrain.
#pragma once

#include "common/Vector.h"

namespace moraine {

class CTerrainGrid;
class CBrushList;
class CModelMan;
class CPlacedModel;

class Document;
struct EditorState;

// A box whose bottom face is centred on base: w wide in X, d in Y, h high (downwards when negative).
void DrawBox(const CVector3& base, float w, float d, float h);
// The X (red) and Y (green) arrows along the middle row and column, on the given height buffer.
void DrawAxis(const CTerrainGrid& grid, const float* heights);
// World brushes (in map coordinates) moved by -origin onto the terrain's frame.
void DrawWorld(const CBrushList& world, const CVector3& origin);
// Grey wire frames of the placed models; the selected one in a green box.
void DrawModels(const CModelMan& models, const CPlacedModel* selected);
// An arrow from (x, y, z) over radius, pointing where the tool's turned north points (angle in degrees).
void DrawToolArrow(float x, float y, float z, float radius, float angle);
// The brush's ring around the tool position.
void DrawBrush(const Document& document, const EditorState& editor);
// The point entities, in every tab: each as its class's game model when the model library holds it, else
// as a box of its class's size and colour; the selected one in a green wire box.
void DrawEntities(Document& document);
// Tool box, models (Models tab) and player box, as the paint draws them after the terrain.
void DrawSceneOverlays(Document& document, const EditorState& editor);

} // namespace moraine
