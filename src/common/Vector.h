// Single-precision geometry shared by the terrain, the camera, map brushes and models.
#pragma once

#include <cmath>

namespace moraine {

class CVector3 {
public:
    float x, y, z;

    // Left unset on purpose: every user sets the components before reading them.
    CVector3() = default;
    constexpr CVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    void Set(float ax, float ay, float az) {
        x = ax;
        y = ay;
        z = az;
    }

    CVector3 operator+(const CVector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    CVector3 operator-(const CVector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    CVector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    CVector3 operator-() const { return {-x, -y, -z}; }
    CVector3& operator+=(const CVector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    CVector3& operator-=(const CVector3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    CVector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    CVector3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    bool operator==(const CVector3&) const = default;

    void Negate() {
        x = -x;
        y = -y;
        z = -z;
    }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // No check for a zero vector: the caller gets non-finite components, as documented.
    void Normalise() {
        float inv = 1.0f / Length();
        x *= inv;
        y *= inv;
        z *= inv;
    }
    void RotateZ(float angle);
    void RotateY(float angle);
};

inline float Dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline CVector3 Cross(const CVector3& a, const CVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

class CVector2 {
public:
    float x, y;

    CVector2() = default;
    constexpr CVector2(float ax, float ay) : x(ax), y(ay) {}
    void Set(float ax, float ay) {
        x = ax;
        y = ay;
    }
    CVector2 operator-(const CVector2& b) const { return {x - b.x, y - b.y}; }
    CVector2& operator-=(const CVector2& b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    bool operator==(const CVector2&) const = default;
};

// z of the cross product: positive when b lies counter-clockwise of a.
inline float PerpDot(const CVector2& a, const CVector2& b) {
    return a.x * b.y - a.y * b.x;
}

struct CPlane {
    CVector3 normal; // unit length
    float distance;  // Dot(normal, p) == distance for points p of the plane
};

inline float RadToDeg(float r) {
    return r * 57.29578f;
}
inline float DegToRad(float d) {
    return d * 0.017453292f;
}

// Angle between two vectors in radians (0..pi); 0 when either is a zero vector.
float AngleBetween(const CVector3& a, const CVector3& b);

// Ray against plane; false when |direction . normal| < 0.05 (treated as parallel). t may be negative.
bool IntersectRayPlane(const CPlane& plane, const CVector3& origin, const CVector3& direction, CVector3& hit,
                       float& t);

} // namespace moraine
