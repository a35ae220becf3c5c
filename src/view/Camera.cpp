/*
 * Turns a position, a yaw and a pitch into view matrices, and window points back into world
 * points. Key and mouse moves change only the eye and the two angles; Direction and ViewMatrix
 * derive the rest on each call, so no cached matrix can go stale. Horizontal moves share one
 * yaw-to-vector helper, which keeps them in step with the view direction.
 */
#include "view/Camera.h"

#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <cmath>

namespace moraine {

namespace {
constexpr float kDegToRad = 0.017453292f;

// theta = 90 - yaw: (cos, sin) of it points to the left of the view, (sin, -cos) along it.
void Theta(float yaw, float& c, float& s) {
    // Facing north, yaw = -90 gives theta = 180, so c = -1 and s = 0: left is (-1, 0), west, and
    // forward is (0, 1).
    const float theta = (90.0f - yaw) * kDegToRad;
    c = std::cos(theta);
    s = std::sin(theta);
}

// Inverts through the adjugate: inv collects the signed 3 x 3 cofactors, already transposed, and
// is divided by the determinant at the end. out is written only on success and after the last read
// of a, so both may be the same matrix.
bool Invert(const Mat4& a, Mat4& out) {
    const float* m = a.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of a times the first column of inv, which reuses the cofactors instead of
    // expanding the determinant again.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det)) return false;
    for (int i = 0; i < 16; ++i)
        out.m[i] = inv[i] / det;
    return true;
}
} // namespace

// Element (row, col) lies at col * 4 + row. The product applies b first, then this matrix, hence
// projection * modelView in Unproject.
Mat4 Mat4::operator*(const Mat4& b) const {
    Mat4 r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = s;
        }
    return r;
}

// Maps eye-space z = -zNear to depth -1 and z = -zFar to +1 after the divide by w. zNear and zFar
// must differ and aspect must not be 0, as both end up in divisors.
Mat4 PerspectiveMatrix(float fovYDegrees, float aspect, float zNear, float zFar) {
    Mat4 p;
    const float f = 1.0f / std::tan(fovYDegrees * kDegToRad / 2.0f);
    // Mat4 starts as the identity; m[15] in particular must become 0 so that w is -z alone.
    std::fill(std::begin(p.m), std::end(p.m), 0.0f);
    p.m[0] = f / aspect;
    p.m[5] = f;
    p.m[10] = (zFar + zNear) / (zNear - zFar);
    p.m[11] = -1.0f;
    p.m[14] = 2.0f * zFar * zNear / (zNear - zFar);
    return p;
}

// The rows of the rotation are right, up and backwards, and the last column moves the eye to the
// origin. up must not be parallel to the view direction, or the cross product has no length to
// normalise.
Mat4 LookAtMatrix(const CVector3& eye, const CVector3& centre, const CVector3& up) {
    CVector3 f = centre - eye;
    f.Normalise();
    CVector3 s = Cross(f, up);
    s.Normalise();
    // Already of unit length, since s and f are perpendicular unit vectors.
    const CVector3 u = Cross(s, f);
    Mat4 r;
    r.m[0] = s.x, r.m[4] = s.y, r.m[8] = s.z;
    r.m[1] = u.x, r.m[5] = u.y, r.m[9] = u.z;
    r.m[2] = -f.x, r.m[6] = -f.y, r.m[10] = -f.z;
    r.m[12] = -Dot(s, eye);
    r.m[13] = -Dot(u, eye);
    r.m[14] = Dot(f, eye);
    return r;
}

bool Unproject(float winX, float winY, float winZ, const Mat4& modelView, const Mat4& projection,
               const int viewport[4], CVector3& out) {
    Mat4 inverse;
    if (viewport[2] <= 0 || viewport[3] <= 0 || !Invert(projection * modelView, inverse)) return false;
    // Window to normalised coordinates in -1..1: in a viewport 800 wide starting at 0, winX 400
    // becomes 0 and 800 becomes 1.
    const float in[4] = {(winX - static_cast<float>(viewport[0])) / static_cast<float>(viewport[2]) * 2 - 1,
                         (winY - static_cast<float>(viewport[1])) / static_cast<float>(viewport[3]) * 2 - 1,
                         winZ * 2 - 1, 1};
    float o[4];
    for (int row = 0; row < 4; ++row)
        o[row] = inverse.m[row] * in[0] + inverse.m[4 + row] * in[1] + inverse.m[8 + row] * in[2] +
                 inverse.m[12 + row] * in[3];
    // A w of 0 is a point at infinity, with no world position to return.
    if (o[3] == 0.0f) return false;
    out = CVector3(o[0] / o[3], o[1] / o[3], o[2] / o[3]);
    // out has been assigned by now, so it must not be used when this returns false.
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

void Camera::ResetNew() {
    *this = Camera();
}

void Camera::ResetFit(const CTerrainGrid& grid) {
    // An empty grid has no column 0 or row 0 to stand on.
    if (grid.vertexCount() == 0) return ResetNew();
    const float m = grid.GetMaxHeight();
    // The eye's height grows with the terrain: a highest point of 300 gives 300 + 200 + 64 = 564.
    eye = CVector3(grid.GetColumnX(0), grid.GetRowY(0), m + m * 0.6666667f + 64.0f);
    yaw = -45.0f;
    pitch = 45.0f;
}

// Has unit length by construction; yaw -45 with pitch 45 gives about (0.5, 0.5, -0.707),
// north-east and down.
CVector3 Camera::Direction() const {
    const float p = pitch * kDegToRad, y = yaw * kDegToRad;
    return {std::cos(p) * std::cos(y), -std::cos(p) * std::sin(y), -std::sin(p)};
}

// The Z axis serves as up, which works because ClampPitch stops short of looking straight up or
// down.
Mat4 Camera::ViewMatrix() const {
    return LookAtMatrix(eye, eye + Direction(), CVector3(0, 0, 1));
}

// Pitch plays no part: the step stays horizontal and equally long however steeply the camera
// looks.
void Camera::MoveForward(float distance) {
    float c, s;
    Theta(yaw, c, s);
    eye.x += distance * s;
    eye.y -= distance * c;
}

void Camera::Strafe(float distance) {
    float c, s;
    Theta(yaw, c, s);
    eye.x += distance * c;
    eye.y += distance * s;
}

void Camera::Turn(float degrees) {
    yaw += degrees;
}

void Camera::Look(float degrees) {
    pitch += degrees;
    ClampPitch();
}

void Camera::Align() {
    pitch = 0.0f;
    // Makes yaw non-negative, because % would give a negative remainder and the rounding below
    // expects 0..44.
    while (yaw < 0.0f)
        yaw += 360.0f;
    // Yaw -50 has become 310, whose remainder 40 is above 21, so it goes up by 5 to 315; 47.5 has
    // remainder 2 and goes down to 45.5.
    const int b = static_cast<int>(yaw) % 45;
    yaw = b > 21 ? yaw + static_cast<float>(45 - b) : yaw - static_cast<float>(b);
}

void Camera::Rotate(int dx, int dy) {
    yaw += 0.5f * static_cast<float>(dx);
    pitch += 0.5f * static_cast<float>(dy);
    ClampPitch();
}

// Rotates (a, b) by theta, so a positive a follows the vector Strafe uses and a positive b goes
// backwards: at yaw -90, (1, 0) becomes (-1, 0) and (0, 1) becomes (0, -1).
void Camera::OffsetInViewPlane(float a, float b, float& dx, float& dy) const {
    float c, s;
    Theta(yaw, c, s);
    dx = a * c - b * s;
    dy = a * s + b * c;
}

void Camera::Pan(int dx, int dy) {
    float mx, my;
    // Moves 16 units a pixel. Facing north, a drag of 10 pixels to the right gives a = -160 and
    // shifts the eye 160 east; 10 pixels down shift it 160 south.
    OffsetInViewPlane(-16.0f * static_cast<float>(dx), 16.0f * static_cast<float>(dy), mx, my);
    eye.x += mx;
    eye.y += my;
}

// Look and Rotate call this after adding their step, so 80 + 20 ends at 85.
void Camera::ClampPitch() {
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
}

} // namespace moraine
