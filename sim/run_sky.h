#pragma once
// CRunSky: the sky of a run as the simulation reaches it: its start with the
// layout's settings, its step at the camera each frame and its end; the
// layout's sky commands (sun, light, fog, sky and cloud blends and
// pictures, weather); and what the run reads back (whether the sky runs,
// whether the sun is up). The base is the plain default for a run without
// a sky: commands do nothing, nothing runs, the sun is down. The weather
// emitter the sky drives (CSkyWeatherHost) is the simulation's.
#include <cstdint>

#include "core/math/geometry.h"

class CKZRDocument;
class CRunWorld;

class CRunSky {
public:
    virtual ~CRunSky() = default;

    // [SECTION] Start, step and end
    virtual void ViewerInit(CKZRDocument& document) {}
    virtual void UpdateFrame(const Vec3d& eye) {}
    virtual void ViewerRelease() {}
    virtual bool IsRunning() const { return false; }
    virtual bool IsSunVisible() const { return false; }

    // [SECTION] The layout's commands
    virtual void SetSunPos(double longitude, double latitude) {}
    virtual void SetSunType(std::int32_t type, double seconds) {}
    virtual void SetFog(std::int32_t type, double power, double seconds) {}
    virtual void SetSkyFactor(double value) {}
    virtual void SetCloudFactor(double value) {}
    virtual void AnimateSkyFactor(double value, double seconds) {}
    virtual void AnimateCloudFactor(double value, double seconds) {}
    virtual void AnimateCloudLayerFactor(std::int32_t layer, double value, double seconds) {}
    virtual void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) {}
    virtual void SetCloudDisp(std::int32_t layer, bool shown) {}
    // Weather: kind 0 rain, 1 snow.
    virtual void SetWeather(std::int32_t type) {}
    virtual bool HasWeatherEmitter() const { return false; }
    virtual void StartWeather() {}
    virtual void StopWeather() {}
    // A layer's picture from the layout's resource with the id; false when
    // it could not be loaded.
    virtual bool LoadSkyImage(int index, std::int32_t id) { return false; }
    virtual bool LoadCloudImage(int index, std::int32_t id) { return false; }
    virtual bool ResetSkyImage(int index) { return false; }
    virtual bool ResetCloudImage(int index) { return false; }
};

// [SECTION] Weather

// The weather emitter the sky drives (rain or snow above the camera). The
// emitters fill it in; by default there is no weather part and every call
// does nothing.
class CSkyWeatherHost {
public:
    virtual ~CSkyWeatherHost() = default;
    // Makes the weather emitter of the document (object id 100) from the
    // weather part; false when there is no such part.
    virtual bool Create(CKZRDocument& document) { return false; }
    // kind 0 rain, 1 snow.
    virtual void ApplyWeatherPreset(std::int32_t kind) {}
    virtual void ViewerInit() {}
    virtual void ViewerRelease() {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void SetPosition(const Vec3d& position) {}
    // Deletes the emitter.
    virtual void Destroy() {}
};
// Null puts the default back; the caller keeps the object alive.
void SetSkyWeatherHost(CSkyWeatherHost* host);
CSkyWeatherHost& GetSkyWeatherHost();

// [SECTION] Finding the sky

// The sky a run reaches: the installed one, else the run's world's own, else
// (no world) the plain default. Null puts the worlds' own back; the caller
// keeps the object alive.
void SetRunSky(CRunSky* sky);
CRunSky& RunSkyOf(CRunWorld* world);
