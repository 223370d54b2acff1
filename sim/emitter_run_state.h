#pragma once
// What an emitter keeps while the viewer runs: the parameters converted for
// the run (seconds, layout units per second), the particle records and
// their random generator, the sprites of the last frame sorted farthest
// first, and the lights. The run holds it (CRunStates) and fills it when
// the emitter starts; nothing of it is saved.
#include <cstdint>
#include <vector>

#include "core/base/render_handle.h"
#include "core/math/geometry.h"
#include "core/math/random.h"
#include "layout/objects/base/run/view_light.h"

// The land under the particles (the document installs it for the run).
class CEmitterLand {
public:
    virtual double GetHeight(double x, double z) const = 0;

protected:
    ~CEmitterLand() = default;
};

struct EmitterRunAnimation {
    bool on = false;
    bool synchronised = false;
    bool invert = false;
    std::int32_t function = 0;
    float parameter = 0.0f;
};

// The run-time copy of the parameters: times in seconds, speeds, wind and
// acceleration in layout units per second.
struct EmitterRunSettings {
    std::int32_t count = 0;
    std::int32_t shape = 0;
    double planeX = 0.0, planeZ = 0.0;
    Vec3d direction;
    bool useObjectAngle = false;
    std::int32_t customTexture = 0;
    std::int32_t systemTexture = 0;
    double initialSpeed = 0.0;
    double wobble = 0.0;
    double gravity = 0.0;
    Vec3d wind;
    Vec3d acceleration;
    double lifetime = 0.0, lifetimeIncrement = 0.0;
    std::int32_t perFrame = 0;
    double interval = 0.0;
    float sizeX = 0.0f, sizeY = 0.0f;
    bool vanishOnGround = false;
    bool once = false;
    bool noAutoStart = false;
    bool align = false;
    bool followLand = false;
    double landOffset = 0.0;
    std::int32_t displayMode = 0;
    double generationStart = 0.0, generationEnd = 0.0;
    double scaleTime = 0.0;
    float scaleRate = 1.0f, scaleOffset = 0.0f;
    float transparency = 0.0f;
    std::int32_t blendMode = 0;
    double fadeTime = 0.0, fadeCorrection = 0.0;
    float startAlpha = 1.0f, endAlpha = 1.0f;
    double colourTime = 0.0, colourCorrection = 0.0;
    float startColour[4] = {}, endColour[4] = {};
    bool autoSeed = true;
    std::int32_t seed = 0;
    EmitterRunAnimation fade, colour, scale;
    bool permanent = false;
    bool lightOn = false;
    std::int32_t lightMode = 0;
    float lightColour[4] = {};
    float lightRangeFactor = 0.0f;
};

struct EmitterParticle {
    bool alive = false;
    double birth = 0.0;
    double lifetime = 0.0;
    double lastUpdate = 0.0;
    double fadeTime = 0.0;
    double colourTime = 0.0;
    Vec3d position;
    Vec3d velocity;
    float size[2] = {};
    float scale = 0.0f;
    float colour[4] = {};
    float alpha = 0.0f;
};

// One particle as drawn: centre relative to the camera's origin, the two
// axes it spans (billboard: only `right`, reversed), size and colour
// (already multiplied by alpha).
struct EmitterSprite {
    Vec3f centre;
    Vec3f right;
    Vec3f up;
    float width = 0.0f, height = 0.0f;
    float colour[4] = {};
    double distanceSquared = 0.0;
};

struct EmitterRunState {
    EmitterRunSettings settings;
    std::vector<EmitterParticle> particles;
    std::vector<EmitterSprite> sprites; // sorted farthest first
    bool stopped = false;
    bool active = false; // between the run's start and its end
    double createFactor = 1.0;
    std::int64_t sequence = 0;
    std::int64_t totalSpawned = 0;
    double startTime = 0.0;
    double lastEmission = 0.0;
    // Aligned emission: grid spacing and columns (planes) or angle step.
    double spacing = 0.0;
    std::int64_t columns = 1;
    double angleStep = 0.0;
    RenderTextureHandle texture = nullptr; // not owned
    float textureSize[2] = {128.0f, 128.0f};
    ViewLightHandle light;
    std::vector<ViewLightHandle> particleLights;
    // The colour and alpha of the last particle drawn (the emitter's light).
    float lastColour[4] = {};
    const CEmitterLand* land = nullptr;
    std::uint8_t underground = 0;
    // Seeded at the start from the clock or the emitter's fixed seed.
    CRandom random{0};
};
