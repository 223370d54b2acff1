#pragma once
// The viewer lights a frame hands to the deferred renderer: enabled, near
// the camera's target, and in daylight only those not kept for the dark,
// each at its strength for the time of day.
#include <vector>

#include "core/math/geometry.h"

struct PointLightDraw {
    Vec3d point;
    float radius = 0.0f;
    float colour[4] = {}; // rgb scaled by the strength, alpha as the light's
    float second[4] = {};
};

class CViewPointLights {
public:
    // Lights farther than this from the target are left out.
    static constexpr double kReach = 1500.0;

    // The lights of the run's list for a frame (newest first); `out` is
    // cleared first and keeps its storage.
    static void Collect(const Vec3d& target, bool daylight, std::vector<PointLightDraw>& out);
    // The strength of a light of this daylight factor.
    static float Strength(float daylightFactor, bool daylight);
};
