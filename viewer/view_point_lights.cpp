// CViewPointLights: choosing and scaling the run's lights for a frame.
#include "viewer/view_point_lights.h"

#include "layout/objects/base/run/view_light.h"

// Lists the enabled lights near a target for one frame. Collect walks the linked lights and scales
// both radius and colour by one factor from Strength: with a daylight factor of 0.5, a range of
// 100 becomes 50 by day and stays 100 at night.
float CViewPointLights::Strength(float daylightFactor, bool daylight)
{
    if (daylight)
        return daylightFactor;
    // A lamp dimmed to 0.01 by day glows at 0.3 at night.
    return daylightFactor == 0.01f ? 0.3f : 1.0f;
}

void CViewPointLights::Collect(const Vec3d& target, bool daylight, std::vector<PointLightDraw>& out)
{
    out.clear();
    for (const CViewLight* light = CViewLight::GetFirst(); light; light = light->GetNext()) {
        if (!light->enabled || (daylight && light->nightOnly))
            continue;
        Vec3d point;
        light->GetPoint(point);
        const Vec3d d = point - target;
        // Compares squares to avoid a root; a light exactly at kReach is left out.
        if (d.x * d.x + d.y * d.y + d.z * d.z >= kReach * kReach)
            continue;
        const float strength = Strength(light->daylightFactor, daylight);
        PointLightDraw draw;
        draw.point = point;
        draw.radius = strength * light->range;
        for (int i = 0; i < 3; ++i)
            draw.colour[i] = light->colour[i] * strength;
        // The fourth component is copied unscaled.
        draw.colour[3] = light->colour[3];
        for (int i = 0; i < 4; ++i)
            draw.second[i] = light->second[i];
        out.push_back(draw);
    }
}
