/*
 * Derives a single-precision view basis from an eye, target and up held in double precision, and
 * moves the camera within that basis. Setting a view or moving it runs UpdateBasis, which rebuilds
 * the basis from the stored points. Orbiting goes the other way: it turns the basis first, then
 * computes the eye from the target, the turned basis and the stored distance.
 */
#include "layout/document/scene/view_camera.h"

#include <cmath>

namespace {
ViewVector3f Cross(const ViewVector3f& a, const ViewVector3f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector stays zero.
ViewVector3f Normalise(const ViewVector3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : v;
}
} // namespace

// With axis (0, 1, 0), a quarter turn and vector (0, 0, 1), q is (0, 0.707, 0), the two added
// terms are (1, 0, 0) and (0, 0, -1), and the result is (1, 0, 0).
ViewVector3f RotateVectorAboutAxis(const ViewVector3f& axis, float angle, const ViewVector3f& vector)
{
    const float w = std::cos(angle * 0.5f);
    const ViewVector3f q = axis * std::sin(angle * 0.5f);
    const ViewVector3f qv = Cross(q, vector);
    return vector + qv * (2.0f * w) + Cross(q, qv) * 2.0f;
}

CViewCamera::CViewCamera()
{
    UpdateBasis();
}

void CViewCamera::SetLookAt(const double eye[3], const double target[3], const double up[3])
{
    for (int i = 0; i < 3; ++i) {
        m_eye[i] = eye[i];
        m_target[i] = target[i];
        m_up[i] = up[i];
    }
    UpdateBasis();
}

void CViewCamera::UpdateBasis()
{
    // Subtracting before narrowing to float keeps the detail of a short distance between two
    // points with large coordinates.
    m_direction = {static_cast<float>(m_eye[0] - m_target[0]), static_cast<float>(m_eye[1] - m_target[1]),
                   static_cast<float>(m_eye[2] - m_target[2])};
    m_offset = {};
    m_upSingle = {static_cast<float>(m_up[0]), static_cast<float>(m_up[1]), static_cast<float>(m_up[2])};
    const ViewVector3f n = Normalise(m_direction);
    // Looking straight up or down, the requested up is parallel to the view;
    // the far side of the plan stands in for it.
    if (n.x == 0.0f && n.z == 0.0f)
        m_upSingle = {0.0f, 0.0f, -1.0f};
    m_side = Cross(n, m_upSingle);
    const double dx = m_eye[0] - m_target[0];
    const double dy = m_eye[1] - m_target[1];
    const double dz = m_eye[2] - m_target[2];
    m_distance = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    m_forward = n;
    m_basisUp = m_upSingle;
    m_basisSide = m_side;
}

void CViewCamera::Orbit(float dx, float dy)
{
    // The turn about the up axis comes first, then the tilt about the side axis as it stood before
    // the call. Forward and up get the same tilt, and the new side is computed from both.
    const ViewVector3f f1 = RotateVectorAboutAxis(m_basisUp, dx / 100.0f, m_forward);
    const ViewVector3f f2 = RotateVectorAboutAxis(m_basisSide, dy / 100.0f, f1);
    const ViewVector3f u2 = RotateVectorAboutAxis(m_basisSide, dy / 100.0f, m_basisUp);
    m_forward = f2;
    m_basisUp = u2;
    m_basisSide = Cross(m_forward, m_basisUp);
    m_direction = m_forward * m_distance + m_offset;
    m_upSingle = m_basisUp;
    m_side = m_basisSide;
    m_eye[0] = m_target[0] + m_direction.x;
    m_eye[1] = m_target[1] + m_direction.y;
    m_eye[2] = m_target[2] + m_direction.z;
}

void CViewCamera::MoveLocal(float x, float y, float z)
{
    // m_forward points from the target to the eye, so a positive z moves away from the target.
    const ViewVector3f d = m_forward * z + m_basisUp * y + m_basisSide * x;
    m_eye[0] += d.x;
    m_eye[1] += d.y;
    m_eye[2] += d.z;
    m_target[0] += d.x;
    m_target[1] += d.y;
    m_target[2] += d.z;
    UpdateBasis();
}
