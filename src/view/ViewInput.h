// What the mouse and the navigation keys do in the 3D view, on a Qt-free input state: the widget turns
// its events into PointerEvent values and supplies the picks, so every binding is testable without a
// window or OpenGL.
#pragma once

#include "common/Vector.h"
#include "view/Camera.h"
#include "view/EditorState.h"

#include <string>

namespace moraine {

class Document;

struct PointerEvent {
    enum Kind { Press, Move, Release, DoubleClick };
    enum Button { NoButton = 0, Left = 1, Right = 2 };
    Kind kind = Move;
    Button button = NoButton;         // the button pressed or released (none for a move)
    bool left = false, right = false; // buttons held after the event
    bool ctrl = false, shift = false;
    int x = 0, y = 0; // widget pixels, y downwards
};

// The picks the gestures need; the view reads them from the frame on screen.
class IViewPicker {
public:
    virtual ~IViewPicker() = default;
    // The map point under the pointer from the depth buffer; false on the background or failure.
    virtual bool DepthPick(int x, int y, CVector3& point) = 0;
    // The ray from the camera through the pointer (direction normalised).
    virtual bool Ray(int x, int y, CVector3& origin, CVector3& direction) = 0;
};

enum class CameraKey {
    Forward,
    Back,
    TurnLeft,
    TurnRight,
    StrafeLeft,
    StrafeRight,
    Up,
    Down,
    LookUp,
    LookDown,
    Terrain,
    Sky,
    Align,
    AlignPitch
};

class ViewInput {
public:
    ViewInput(Document& document, EditorState& editor, Camera& camera, IViewPicker& picker);

    // Returns true when the view must be redrawn.
    bool Handle(const PointerEvent& event);
    // fast (Shift held): longer steps and wider turns.
    bool Key(CameraKey key, bool fast = false);
    // The mouse wheel, in notches (positive away from the user): the camera forwards and back (Shift
    // faster); with Ctrl on the Modifier tab, the tool's or the brush's radius.
    bool Wheel(float notches, bool ctrl, bool shift);

    // A Ctrl + left click waits for the double-click interval before it swaps a diagonal, so that a
    // double click or a drag never swaps: the view calls this when the interval has passed.
    bool HasPendingSwap() const { return m_pendingSwap >= 0; }
    bool CommitPendingSwap();

    int dragVertex = -1;
    CVector3 statusPos{0, 0, 0};

    std::string ModStatus() const;
    std::string PosStatus() const;
    // "Grid = X:%d Y:%d": the cell under the pointer (its column and row), or "Grid =" off the terrain.
    std::string GridStatus() const;
    int hoverCol = -1, hoverRow = -1;
    // Set when a gesture changed what the status texts show; the view clears it after telling.
    bool statusChanged = false;

private:
    bool Press(const PointerEvent& e);
    bool Move(const PointerEvent& e);
    bool DoubleClick(const PointerEvent& e);
    bool PickVertexAt(int x, int y, CVector3& point, int& vertex, float& height);
    // Follows the cell under a pointer moving without buttons.
    void Hover(int x, int y);
    void RaiseVertex(int dy);
    // The brush's radius while it is active, else the tool's.
    void ChangeRadius(float d);

    Document& m_document;
    EditorState& m_editor;
    Camera& m_camera;
    IViewPicker& m_picker;
    int m_p1x = 0, m_p1y = 0, m_p2x = 0, m_p2y = 0;
    int m_pressX = 0, m_pressY = 0;
    int m_candidateSwap = -1;  // cell under a Ctrl + left press, until the pointer moves away
    bool m_entityDrag = false; // a Shift + left press in the Entities tab took an entity
    int m_pendingSwap = -1;    // cell to swap once no double click followed
    bool m_stroke = false;
    bool m_brushing = false; // a brush stroke is under way (Ctrl + Shift + left on the Modifier tab)
};

} // namespace moraine
