/*
 * Checks the directions and edge cases of the vector and plane functions with input simple enough
 * to work out by hand.
 */
#include "common/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace moraine;

TEST(Vector, CrossAndPerpDot) {
    EXPECT_EQ(Cross(CVector3(1, 0, 0), CVector3(0, 1, 0)), CVector3(0, 0, 1));
    EXPECT_FLOAT_EQ(PerpDot(CVector2(1, 0), CVector2(0, 1)), 1.0f);
}

// A positive quarter turn takes +x to +y about z, and +z to +x about y.
TEST(Vector, Rotations) {
    const float quarter = std::numbers::pi_v<float> / 2;
    CVector3 v(1, 0, 0);
    v.RotateZ(quarter);
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 1, 1e-6);
    CVector3 w(0, 0, 1);
    w.RotateY(quarter);
    EXPECT_NEAR(w.x, 1, 1e-6);
    EXPECT_NEAR(w.z, 0, 1e-6);
}

TEST(Vector, AngleBetweenAndNormalise) {
    EXPECT_EQ(AngleBetween(CVector3(0, 0, 0), CVector3(1, 0, 0)), 0.0f);
    EXPECT_NEAR(AngleBetween(CVector3(1, 0, 0), CVector3(0, 3, 0)), std::numbers::pi / 2, 1e-6);
    // Parallel vectors whose rounded cosine exceeds 1 still give 0, not NaN.
    EXPECT_FALSE(std::isnan(AngleBetween(CVector3(0.1f, 0.2f, 0.3f), CVector3(0.1f, 0.2f, 0.3f))));
    // Normalise does not treat zero length specially, so callers must rule it out first.
    CVector3 zero(0, 0, 0);
    zero.Normalise();
    EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Vector, IntersectRayPlane) {
    CPlane ground{CVector3(0, 0, 1), 0};
    CVector3 hit;
    float t = 0;
    ASSERT_TRUE(IntersectRayPlane(ground, CVector3(0, 0, 10), CVector3(0, 0, -1), hit, t));
    EXPECT_FLOAT_EQ(t, 10);
    EXPECT_EQ(hit, CVector3(0, 0, 0));
    // The ray would meet the plane at 10 / 0.04 = 250, but one this close to parallel counts as a
    // miss.
    EXPECT_FALSE(IntersectRayPlane(ground, CVector3(0, 0, 10), CVector3(1, 0, -0.04f), hit, t));
}
