#pragma once
// The look-at camera record of the editor's document view and of the viewer:
// eye, target and up in double precision, an orthonormal-ish basis derived
// in single precision, and the two mouse motions of the 3D preview.
#include "core/math/geometry.h"
#include "layout/objects/base/services/object_roles.h"

using ViewVector3f = Vec3f;

// The vector turned about the unit axis by the angle (radians), through the
// quaternion of the half angle.
ViewVector3f RotateVectorAboutAxis(const ViewVector3f& axis, float angle, const ViewVector3f& vector);

class CViewCamera : public CPlanCamera {
public:
    CViewCamera();
    // The owners' 3D line primitive is released here once the render layer
    // gives the camera one.
    ~CViewCamera() = default;

    void SetLookAt(const double eye[3], const double target[3], const double up[3]);
    void UpdateBasis();
    // Turns the camera around the target by mouse deltas in pixels
    // (1/100 radian per pixel).
    void Orbit(float dx, float dy);
    // Moves eye and target together by a vector in the camera's own axes.
    void MoveLocal(float x, float y, float z);

    double m_eye[3] = {400.0, 120.0, 700.0};
    double m_target[3] = {400.0, 0.0, 200.0};
    double m_up[3] = {0.0, 1.0, 0.0};
    ViewVector3f m_direction; // eye - target
    ViewVector3f m_offset;    // added to the direction when orbiting; kept 0
    ViewVector3f m_upSingle;  // the up direction the basis uses
    ViewVector3f m_side;      // n x up, not normalised
    float m_distance = 0.0f;  // |eye - target|
    ViewVector3f m_forward;   // normalised eye - target
    ViewVector3f m_basisUp;
    ViewVector3f m_basisSide;
    float m_far = 3000.0f;
    float m_near = 0.1f;
    float m_fieldOfView = 45.0f; // degrees
};
