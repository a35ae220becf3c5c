// The free camera of the 3D view: a position and two angles, the moves of the navigation keys and
// drags, the presets, and the matrices the view draws and picks with. No OpenGL here, so the maths is
// testable on its own.
#pragma once

#include "common/Vector.h"

namespace moraine {

class CTerrainGrid;

// A 4 x 4 matrix in OpenGL's column-major order.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mat4 operator*(const Mat4& b) const;
};

Mat4 PerspectiveMatrix(float fovYDegrees, float aspect, float zNear, float zFar);
Mat4 LookAtMatrix(const CVector3& eye, const CVector3& centre, const CVector3& up);
// Window point (x right, y up from the viewport's bottom, depth 0..1) back to world coordinates; false
// when the matrices cannot be inverted.
bool Unproject(float winX, float winY, float winZ, const Mat4& modelView, const Mat4& projection,
               const int viewport[4], CVector3& out);

class Camera {
public:
    static constexpr float kMaxPitch = 85.0f;

    CVector3 eye{0, -2304, 512};
    float yaw = -90.0f; // heading in degrees; the horizontal view direction is (cos yaw, -sin yaw)
    float pitch = 0.0f; // degrees, positive looks down

    // New document: looking north from south of the centre.
    void ResetNew();
    // After Open and map import: above the south-west corner, looking north-east and down.
    void ResetFit(const CTerrainGrid& grid);

    // The view direction.
    CVector3 Direction() const;
    Mat4 ViewMatrix() const;

    // Key moves (units and degrees as the keys use them).
    void MoveForward(float distance);
    void Strafe(float distance); // positive to the left
    void Turn(float degrees);    // positive to the right
    void Climb(float dz) { eye.z += dz; }
    void Look(float degrees); // positive looks down; kept within +-85
    // End: level the view and snap the heading to a multiple of 45 degrees (a fraction survives).
    void Align();
    // Home: level the view.
    void AlignPitch() { pitch = 0.0f; }

    // Mouse drags in pixels (dy positive downwards).
    void Rotate(int dx, int dy);
    void Pan(int dx, int dy);
    void Raise(int dy) { eye.z -= 32.0f * static_cast<float>(dy); }
    // Moves a vector given in the camera's right/back frame (A right, B back) into map X and Y.
    void OffsetInViewPlane(float a, float b, float& dx, float& dy) const;

private:
    void ClampPitch();
};

} // namespace moraine
