// MeasureState: the measure tool's press, drag, release and snapping.
#include "layout/document/checks/measure_state.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// "Near" a point: inside the square of side 2 × reach around it.
bool Near(const MeasurePoint& a, const MeasurePoint& b, double reach)
{
    // The edges count as near: with reach 5, a point 5 off in both x and z is taken although it is
    // about 7.07 away.
    return std::fabs(a.x - b.x) <= reach && std::fabs(a.z - b.z) <= reach;
}

double Length(const MeasureLine& line)
{
    return std::hypot(line.end.x - line.start.x, line.end.z - line.start.z);
}

// The unit direction of a line; the zero vector for a zero-length line.
MeasurePoint Unit(const MeasurePoint& from, const MeasurePoint& to)
{
    const double dx = to.x - from.x, dz = to.z - from.z;
    const double d = std::hypot(dx, dz);
    if (d <= 0.0)
        return MeasurePoint{};
    return MeasurePoint{dx / d, dz / d};
}

double SafeAcos(double dot)
{
    return std::acos(std::clamp(dot, -1.0, 1.0));
}

// The end at the recorded length along the direction to p (Ctrl held).
void SetEnd(MeasureLine& line, const MeasurePoint& p, bool ctrl, double length)
{
    // Without a recorded length the end follows p freely. With start (0, 0), length 10 and p (3,
    // 4), the direction is (0.6, 0.8) and the end lands on (6, 8).
    if (ctrl && length > 0.0) {
        const MeasurePoint u = Unit(line.start, p);
        line.end = MeasurePoint{line.start.x + length * u.x, line.start.z + length * u.z};
    } else {
        line.end = p;
    }
}

// An angle in degrees cut toward zero to whole snap steps, in radians.
double SnappedRadians(double degrees, double step)
{
    // With a step of 15, 44 degrees becomes 30 and -44 becomes -30.
    return std::trunc(degrees / step) * step * kPi / 180.0;
}

} // namespace

double SignedAngle(const MeasurePoint& u, const MeasurePoint& v)
{
    const double a = SafeAcos(u.x * v.x + u.z * v.z);
    // The cosine gives only the size of the angle; the cross product gives its side. From (1, 0)
    // to (0, 1) it is -1, so the result is -pi/2. Opposite vectors have a cross product of 0 and
    // give -pi.
    return v.x * u.z - v.z * u.x > 0.0 ? a : -a;
}

void MeasureState::Clear()
{
    *this = MeasureState{};
}

void MeasureState::UpdateAngle()
{
    if (line1.present && line2.present)
        angle = SignedAngle(Unit(line1.start, line1.end), Unit(line2.start, line2.end));
}

void MeasureState::Press(const MeasurePoint& p, double reach)
{
    if (line1.present && Near(p, line1.end, reach)) {
        state = kDragLine1End;
    } else if (line2.present && Near(p, line2.end, reach)) {
        state = kDragLine2End;
    } else if (line1.present && Near(p, line1.start, reach)) {
        state = line2.present ? kDragStart : kLine2End;
    } else {
        Clear();
        state = kStartLine1;
    }
    // The press moves what it took as a drag with no key held would.
    Update(p, false, false);
    // Set last because Clear, on the new-line path, resets it.
    measuring = true;
}

void MeasureState::Update(const MeasurePoint& p, bool ctrl, bool shift)
{
    last = p;
    switch (state) {
    case kStartLine1:
        line1.present = true;
        line1.start = line1.end = p;
        line1Length = 0.0;
        // Only the first update places the start; later ones move the end.
        state = kLine1End;
        break;
    case kLine1End:
        line1.end = p;
        line1Snapping = shift;
        if (shift)
            SnapLine1();
        break;
    case kLine2End:
        if (!line2.present) {
            line2.present = true;
            line2.start = line1.start;
        }
        line2.end = p;
        line2Snapping = shift;
        if (shift)
            SnapLine2();
        break;
    case kDragLine1End:
        // The recorded length changes on release, not during this drag, so Ctrl holds the length
        // from before it. Snapping comes afterwards and keeps that length, so both keys work
        // together.
        SetEnd(line1, p, ctrl, line1Length);
        line1Fixed = ctrl;
        line1Snapping = shift;
        if (shift)
            SnapLine1();
        break;
    case kDragLine2End:
        SetEnd(line2, p, ctrl, line2Length);
        line2Fixed = ctrl;
        line2Snapping = shift;
        if (shift)
            SnapLine2();
        break;
    case kDragStart:
        line1.start = line2.start = p;
        line1Length = Length(line1);
        line2Length = Length(line2);
        line1Snapping = line2Snapping = false;
        break;
    default:
        break;
    }
    // Runs after any snapping, which may have moved an end.
    UpdateAngle();
}

void MeasureState::Release(const MeasurePoint& p, bool ctrl, bool shift)
{
    if (!measuring)
        return;
    Update(p, ctrl, shift);
    // Recorded after the final update, for a later drag with Ctrl.
    if (line1.present)
        line1Length = Length(line1);
    if (line2.present)
        line2Length = Length(line2);
    state = kIdle;
    measuring = false;
}

void MeasureState::RightUp()
{
    if (!measuring)
        Clear();
}

void MeasureState::SnapLine1()
{
    const double d = Length(line1);
    const MeasurePoint u = Unit(line1.start, line1.end);
    double theta = SafeAcos(u.x) * 180.0 / kPi;
    // The arc cosine covers only 0 to 180 degrees, so the sign comes from z. A zero-length line
    // stays at its start, because d is 0.
    if (u.z < 0.0)
        theta = -theta;
    const double snapped = SnappedRadians(theta, SnapStep());
    line1.end = MeasurePoint{line1.start.x + d * std::cos(snapped), line1.start.z + d * std::sin(snapped)};
}

void MeasureState::SnapLine2()
{
    const double d = Length(line2);
    const MeasurePoint u1 = Unit(line1.start, line1.end);
    const MeasurePoint u2 = Unit(line2.start, line2.end);
    double theta = SafeAcos(u1.x * u2.x + u1.z * u2.z) * 180.0 / kPi;
    if (u1.x * u2.z - u1.z * u2.x < 0.0)
        theta = -theta;
    const double snapped = SnappedRadians(theta, SnapStep());
    // Line 1's direction turned by the snapped angle from +x toward +z.
    const double c = std::cos(snapped), sn = std::sin(snapped);
    const MeasurePoint turned{u1.x * c - u1.z * sn, u1.x * sn + u1.z * c};
    line2.end = MeasurePoint{line2.start.x + d * turned.x, line2.start.z + d * turned.z};
}

double MeasureState::ShownDegrees() const
{
    // Negated because SignedAngle counts toward -z as positive: -pi/2 is shown as 90.
    return -angle * 180.0 / kPi;
}
