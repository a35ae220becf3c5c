/*
 * Checks the camera's arithmetic without a window or an OpenGL context: pitch limits, snapping to
 * headings, moves, the two preset positions and the way back from a screen point to the map. Each
 * test builds its own camera and reads eye, yaw and pitch directly. Yaw -90 looks along +Y and a
 * positive pitch looks down, and the expected signs follow from that.
 */
#include "view/Camera.h"

#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

using namespace moraine;

using moraine::Camera;

namespace {

TEST(CameraTest, PitchStaysWithinLimits) {
    Camera c;
    for (int i = 0; i < 30; ++i)
        c.Look(-5);
    EXPECT_FLOAT_EQ(c.pitch, -85.0f);
    for (int i = 0; i < 40; ++i)
        c.Look(5);
    EXPECT_FLOAT_EQ(c.pitch, 85.0f);
    c.Rotate(0, -1000);
    EXPECT_FLOAT_EQ(c.pitch, -85.0f);
    c.AlignPitch();
    EXPECT_FLOAT_EQ(c.pitch, 0.0f);
}

struct AlignCase {
    float yaw, expected;
};

class CameraAlignTest : public testing::TestWithParam<AlignCase> {};

TEST_P(CameraAlignTest, SnapsToMultiplesOf45KeepingTheFraction) {
    Camera c;
    c.yaw = GetParam().yaw;
    c.pitch = 30;
    c.Align();
    EXPECT_FLOAT_EQ(c.yaw, GetParam().expected);
    EXPECT_FLOAT_EQ(c.pitch, 0.0f);
}

// The whole part of the yaw is snapped and the result brought to 0 or above: -100 is 260, nearest
// to 270, and 30.5 becomes 45 plus its 0.5. The step falls between 21 and 22, not at 22.5.
INSTANTIATE_TEST_SUITE_P(Cases, CameraAlignTest,
                         testing::Values(AlignCase{-100, 270}, AlignCase{30.5f, 45.5f}, AlignCase{20, 0},
                                         AlignCase{22, 45}, AlignCase{21, 0}, AlignCase{-90, 270}));

TEST(CameraTest, MovesFollowTheHeading) {
    Camera c; // yaw -90 looks along +Y
    c.MoveForward(32);
    EXPECT_NEAR(c.eye.x, 0.0f, 1e-3);
    EXPECT_NEAR(c.eye.y, -2304.0f + 32.0f, 1e-3);
    c.MoveForward(-32);
    EXPECT_NEAR(c.eye.y, -2304.0f, 1e-3);
    c.Strafe(32); // left of north is west
    EXPECT_NEAR(c.eye.x, -32.0f, 1e-3);
    // Dragging right moves the camera to its right, dragging down moves it back.
    Camera p;
    p.Pan(1, 0);
    EXPECT_NEAR(p.eye.x, 16.0f, 1e-3);
    p.Pan(0, 1);
    EXPECT_NEAR(p.eye.y, -2304.0f - 16.0f, 1e-3);
    Camera r;
    // Negative steps go up, 32 units each.
    r.Raise(-2);
    EXPECT_FLOAT_EQ(r.eye.z, 512.0f + 64.0f);
    const CVector3 d = Camera().Direction();
    EXPECT_NEAR(d.x, 0.0f, 1e-6);
    EXPECT_NEAR(d.y, 1.0f, 1e-6);
}

TEST(CameraTest, FitPresetLooksFromTheSouthWestCorner) {
    CTerrainGrid grid;
    grid.Create(4, 4, 1024, 1024);
    grid.HeightBuffer(0)[5] = 300;
    Camera c;
    c.ResetFit(grid);
    EXPECT_FLOAT_EQ(c.eye.x, -512.0f);
    EXPECT_FLOAT_EQ(c.eye.y, -512.0f);
    // The largest height, two thirds of it and 64 more: 300 + 200 + 64 = 564.
    EXPECT_NEAR(c.eye.z, 300 + 300 * 0.6666667f + 64, 1e-3);
    EXPECT_FLOAT_EQ(c.yaw, -45.0f);
    EXPECT_FLOAT_EQ(c.pitch, 45.0f);
    c.ResetNew();
    EXPECT_EQ(c.eye, CVector3(0, -2304, 512));
    EXPECT_FLOAT_EQ(c.yaw, -90.0f);
}

TEST(CameraTest, UnprojectInvertsTheProjection) {
    Camera c;
    c.eye = CVector3(100, -200, 300);
    c.yaw = -60;
    c.pitch = 20;
    const moraine::Mat4 mv = c.ViewMatrix();
    const moraine::Mat4 proj = moraine::PerspectiveMatrix(90, 1.5f, 4, 65535);
    const int viewport[4] = {0, 0, 600, 400};
    // The centre of the screen at the near plane lies 4 units along the view direction.
    CVector3 p;
    ASSERT_TRUE(moraine::Unproject(300, 200, 0, mv, proj, viewport, p));
    const CVector3 expected = c.eye + c.Direction() * 4.0f;
    EXPECT_NEAR(p.x, expected.x, 1e-2);
    EXPECT_NEAR(p.y, expected.y, 1e-2);
    EXPECT_NEAR(p.z, expected.z, 1e-2);
    // A viewport with no width or height cannot be inverted, so the call reports failure.
    const int empty[4] = {0, 0, 0, 0};
    EXPECT_FALSE(moraine::Unproject(0, 0, 0, mv, proj, empty, p));
}

} // namespace
