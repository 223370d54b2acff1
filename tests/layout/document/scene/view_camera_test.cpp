#include "layout/document/scene/view_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Length(const ViewVector3f& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

struct Point {
    double xyz[3];
};

// Up is +y.
void LookAt(CViewCamera& camera, Point eye, Point target)
{
    const double up[3] = {0, 1, 0};
    camera.SetLookAt(eye.xyz, target.xyz, up);
}

TEST(ViewCameraTest, NewCameraHasItsBasis)
{
    CViewCamera camera;
    EXPECT_NEAR(camera.m_distance, std::sqrt(120.0 * 120.0 + 500.0 * 500.0), 1e-3);
    EXPECT_NEAR(camera.m_distance, 514.198, 1e-3);
    EXPECT_NEAR(camera.m_forward.x, 0.0, 1e-6);
    EXPECT_NEAR(camera.m_forward.y, 0.2334, 1e-4);
    EXPECT_NEAR(camera.m_forward.z, 0.9724, 1e-4);
    // The side vector is not normalised: its length is the sine of the angle
    // between the direction and up.
    EXPECT_NEAR(camera.m_side.x, -0.9724, 1e-4);
    EXPECT_NEAR(camera.m_side.y, 0.0, 1e-6);
    EXPECT_NEAR(camera.m_side.z, 0.0, 1e-6);
    EXPECT_FLOAT_EQ(camera.m_far, 3000.0f);
    EXPECT_FLOAT_EQ(camera.m_near, 0.1f);
    EXPECT_FLOAT_EQ(camera.m_fieldOfView, 45.0f);
}

TEST(ViewCameraTest, LookingStraightDownUsesTheFarSideAsUp)
{
    CViewCamera camera;
    LookAt(camera, {10, 500, 20}, {10, 0, 20});
    EXPECT_FLOAT_EQ(camera.m_upSingle.z, -1.0f);
    EXPECT_NEAR(Length(camera.m_side), 1.0, 1e-6);
    EXPECT_NEAR(std::fabs(camera.m_side.x), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(camera.m_distance, 500.0f);
}

TEST(ViewCameraTest, OrbitTurnsTheEyeAroundTheTargetKeepingTheDistance)
{
    CViewCamera camera;
    LookAt(camera, {500, 0, 0}, {0, 0, 0});
    camera.Orbit(100, 0); // one radian about the basis up axis
    const double radius = std::hypot(camera.m_eye[0], camera.m_eye[2]);
    EXPECT_NEAR(radius, 500.0, 1e-3);
    EXPECT_NEAR(camera.m_eye[1], 0.0, 1e-4);
    EXPECT_NEAR(std::atan2(-camera.m_eye[2], camera.m_eye[0]), 1.0, 1e-5);
    EXPECT_DOUBLE_EQ(camera.m_target[0], 0.0);
    EXPECT_DOUBLE_EQ(camera.m_up[1], 1.0); // the requested up is not changed

    // Tilting turns about the side axis, which is not normalised: the eye
    // moves off its height and the target stays.
    CViewCamera tilted;
    tilted.Orbit(0, 30);
    EXPECT_GT(std::fabs(tilted.m_eye[1] - 120.0), 50.0);
    EXPECT_DOUBLE_EQ(tilted.m_target[1], 0.0);
    EXPECT_DOUBLE_EQ(tilted.m_target[2], 200.0);
}

TEST(ViewCameraTest, MoveLocalMovesEyeAndTargetTogether)
{
    CViewCamera camera;
    const ViewVector3f forward = camera.m_forward;
    camera.MoveLocal(0, 0, 100); // along forward: backwards against the view
    EXPECT_NEAR(camera.m_eye[1], 120.0 + 100 * forward.y, 1e-3);
    EXPECT_NEAR(camera.m_eye[2], 700.0 + 100 * forward.z, 1e-3);
    EXPECT_NEAR(camera.m_target[2], 200.0 + 100 * forward.z, 1e-3);
    EXPECT_NEAR(camera.m_distance, 514.198, 1e-3);

    CViewCamera panned;
    panned.MoveLocal(10, 0, 0); // the side axis points to -x here
    EXPECT_NEAR(panned.m_eye[0], 400.0 - 9.724, 1e-3);
    EXPECT_NEAR(panned.m_target[0], 400.0 - 9.724, 1e-3);
}

TEST(ViewCameraTest, RotateVectorAboutAxisTurnsByTheRightHandRule)
{
    const ViewVector3f turned = RotateVectorAboutAxis({0, 1, 0}, 3.14159265f / 2, {1, 0, 0});
    EXPECT_NEAR(turned.x, 0.0, 1e-6);
    EXPECT_NEAR(turned.z, -1.0, 1e-6);
    const ViewVector3f same = RotateVectorAboutAxis({0, 1, 0}, 1.0f, {0, 2, 0});
    EXPECT_NEAR(same.y, 2.0, 1e-6);
}

} // namespace
