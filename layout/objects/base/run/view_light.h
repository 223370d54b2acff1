#pragma once
// CViewLight: a local light of the 3D scene while the viewer runs: a point
// light, or a spot light whose lit point lies its reach along its
// direction, with a colour scaled by an intensity, a range and the flags
// that switch it off or keep it for the dark. Lamps of structures, car
// lights and emitters make them during the run's start-up and move and
// recolour them every frame; the renderer walks the one light list of the
// run, newest first.
//
// Owners hold a ViewLightHandle, never a pointer: the handles of a run stop
// resolving once the run's lights are released (or a new run starts), so a
// late owner finds no light instead of a freed one.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/math/geometry.h"

// Names one light of one run; a default handle names none.
struct ViewLightHandle {
    std::uint32_t index = 0;
    std::uint32_t run = 0; // 0: no light
    bool IsNull() const { return run == 0; }
};

class CViewLight {
public:
    static constexpr std::int32_t kPoint = 0;
    static constexpr std::int32_t kSpot = 1;

    virtual ~CViewLight() = default;

    // A new light at the head of the list: point kind, everything 0,
    // enabled, intensity and daylight factor 1.
    static ViewLightHandle Create();
    // The light of the handle, null once it was released.
    static CViewLight* Get(ViewLightHandle handle);
    // The newest light, then each older one; null at the end.
    static CViewLight* GetFirst();
    CViewLight* GetNext() const;
    static std::size_t Count();
    // A new run's list: the lights left over from an earlier run are
    // deleted and their handles stop resolving.
    static void ResetList();
    // Deletes every light; their handles stop resolving.
    static void ReleaseAll();

    // Point light: base and current colour = colour as given, intensity 1.
    void Setup(const Vec3d& at, const float colour[4], const float second[4], float lightRange, bool night);
    void SetupSpot(const Vec3d& at, const float colour[4], const float second[4], float lightRange,
                   const Vec3d& towards, double lightReach, bool night);
    // The reach stays.
    void SetPosition(const Vec3d& at, const Vec3d& towards);
    // Base colour = rgba; current colour = intensity x rgb, rgba's alpha.
    void SetColor(const float rgba[4]);
    void SetRange(float lightRange) { range = lightRange; }
    // Current colour from the base colour and the intensity.
    void ApplyIntensity();
    // The lit point: the position, or for a spot light position + reach x
    // direction. Another kind leaves `out` as it was.
    void GetPoint(Vec3d& out) const;

    std::int32_t kind = kPoint;
    std::uint8_t enabled = 1;
    std::uint8_t nightOnly = 0; // skipped in daylight
    Vec3d position;
    float baseColour[4] = {};
    float second[4] = {};
    float range = 0.0f;
    float intensity = 1.0f;
    float daylightFactor = 1.0f; // the strength in daylight
    float colour[4] = {};        // what the renderer uses
    Vec3d direction;
    double reach = 0.0;

private:
    std::uint32_t m_slot = 0; // place in the list, oldest 0
};
