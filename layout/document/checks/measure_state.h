#pragma once
// MeasureState: the measure tool's two lines, kept by the document so that
// every open layout keeps its own measurement and the lines stay in the plan
// while another tool is in use. Points are layout units in the plan (x to
// the right, z downward); angles are measured from +x toward +z, the sense
// in which a positive rotation turns an object in the plan.
#include <cstdint>

struct MeasurePoint {
    double x = 0.0, z = 0.0;
};

struct MeasureLine {
    bool present = false;
    MeasurePoint start, end;
};

// The signed angle (radians) from u to v, both unit vectors (or zero):
// positive when v lies turned from u toward -z. The dot product is clamped
// to [-1, 1] first, so rounding of two parallel vectors never gives NaN.
double SignedAngle(const MeasurePoint& u, const MeasurePoint& v);

struct MeasureState {
    // What a press or a drag does.
    enum State : std::int32_t {
        kStartLine1 = 0,
        kLine1End = 1,
        kLine2End = 2,
        kDragLine1End = 3,
        kDragLine2End = 4,
        kDragStart = 5,
        kIdle = 6,
    };

    bool measuring = false;
    MeasurePoint last;
    std::int32_t state = kStartLine1;
    MeasureLine line1, line2;
    bool line1Fixed = false, line2Fixed = false;
    double line1Length = 0.0, line2Length = 0.0;
    double angle = 0.0; // radians, SignedAngle(line 1, line 2)
    bool snap22_5 = false;
    bool line1Snapping = false, line2Snapping = false;

    // Both lines, lengths, angle and flags gone (the snap option too).
    void Clear();
    // The press at p: chooses what to edit (an end or the common start near
    // p, or a new line 1) and applies p without modifiers; measuring on.
    // "Near" is within `reach` in x and in z; the plan widens it at small
    // zooms, where 5 units are less than a pixel.
    static constexpr double kNearReach = 5.0;
    void Press(const MeasurePoint& p, double reach = kNearReach);
    // A drag or the release moved to p with the modifier keys held.
    void Update(const MeasurePoint& p, bool ctrl, bool shift);
    // The release at p: the last update, the lengths recorded, idle.
    void Release(const MeasurePoint& p, bool ctrl, bool shift);
    // A right button release clears everything unless a line is being drawn.
    void RightUp();
    // Line 1's direction truncated toward zero to the snap step (15 or 22.5
    // degrees from +x), its length kept.
    void SnapLine1();
    // Line 2's direction relative to line 1, truncated the same way.
    void SnapLine2();
    double SnapStep() const { return snap22_5 ? 22.5 : 15.0; }
    // The angle shown: degrees, positive when line 2 is turned from line 1
    // toward +z.
    double ShownDegrees() const;

private:
    void UpdateAngle();
};
