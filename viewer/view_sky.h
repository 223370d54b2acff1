#pragma once
// CViewSky: the layout's sky while the viewer runs it. From the layout's
// saved sky settings it computes, every frame, the sun's direction, the
// eight scene colours of the sunlight type (0 main light, 1 ambient, 2
// second light, 3 and 4 roll-sign light and ambient, 5 and 6 room-light
// ambient and light, 7 unlit interiors) and the fog's two range values and
// colour, and it steps the timed changes that commands and scripts start:
// sunlight type, fog, the sky image blend and the cloud opacities. It also
// owns the weather emitter that follows the camera.
//
// The changes made during a run last until its end and are never saved.
//
// Index
//   [SECTION] Colours and presets
//   [SECTION] Weather
//   [SECTION] Sky
//   [SECTION] Images, drawing and the sun panel (view_sky_draw.cpp)
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/math/geometry.h"
#include "sim/run_sky.h"

class CKZRDocument;
class CViewCamera;
class CXDeferredRenderer;
class CXDevice;
struct SkyGraphics;

// [SECTION] Colours and presets

struct SkyColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    bool operator==(const SkyColour&) const = default;
};

struct SkySunPreset {
    SkyColour colours[8];
    bool sunVisible = false;
};

struct SkyFogPreset {
    float f1 = 0.0f, f2 = 0.0f;
    SkyColour colour;
};

// The colours of a sunlight type 0..6; every colour 0 and no sun for others.
SkySunPreset SunTypePreset(std::int32_t type);
// A fog type 0..5; others take type 0's values.
SkyFogPreset FogTypePreset(std::int32_t type);

// [SECTION] Weather

// The weather emitter the sky drives: CSkyWeatherHost (sim/run_sky.h).

// [SECTION] Sky

// The sky of the run: the role the simulation drives it through (CRunSky).
class CViewSky final : public CRunSky {
public:
    static constexpr double kMaxTransition = 3600.0;
    static constexpr double kMaxAnimation = 86400.0;
    // The weather emitter floats this far above the camera.
    static constexpr double kWeatherHeight = 300.0;
    enum Factor { kSkyFactor = 0, kCloudFactor = 1, kCloudLayer0 = 2, kCloudLayer1 = 3 };
    // The blend presets of the cloud modes: additive, subtractive, alpha.
    static constexpr int kCloudBlendStates[3] = {2, 6, 1};

    CViewSky();
    ~CViewSky() override;
    CViewSky(const CViewSky&) = delete;
    CViewSky& operator=(const CViewSky&) = delete;

    // The viewer clock in seconds (the application's by default).
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // Everything from the layout's saved settings, no transitions; the
    // weather emitter when the weather part is there.
    void ViewerInit(CKZRDocument& document) override;
    void ViewerRelease() override;
    bool IsRunning() const override { return m_document != nullptr; }
    // The weather emitter to the camera, the sun and fog, the animations.
    void UpdateFrame(const Vec3d& eye) override;
    // Sun position, type and fog power from the saved settings, at once.
    void ApplySunSettings(CKZRDocument& document);

    // [SECTION] Sun
    void SetSunPos(double longitude, double latitude) override;
    void SetSunType(std::int32_t type, double seconds) override;
    void UpdateSun();
    float GetSunLongitude() const { return m_longitude; }
    float GetSunLatitude() const { return m_latitude; }
    std::int32_t GetSunType() const { return m_sunType; }
    const Vec3f& GetSunDirection() const { return m_sunDirection; }
    const std::array<SkyColour, 8>& GetSceneColours() const { return m_colours; }
    bool IsSunVisible() const override { return m_sunVisible; }

    // [SECTION] Fog
    void SetFog(std::int32_t type, double power, double seconds) override;
    void UpdateFog();
    void GetFog(std::int32_t& type, float& power) const
    {
        type = m_fogType;
        power = m_fogPower;
    }
    void GetFogRange(float& f1, float& f2, SkyColour& colour) const
    {
        f1 = m_fogF1;
        f2 = m_fogF2;
        colour = m_fogColour;
    }

    // [SECTION] Factors and clouds
    void SetSkyFactor(double value) override;
    void SetCloudFactor(double value) override;
    void AnimateSkyFactor(double value, double seconds) override;
    void AnimateCloudFactor(double value, double seconds) override;
    // The layer is the argument's lowest bit.
    void AnimateCloudLayerFactor(std::int32_t layer, double value, double seconds) override;
    // The animation stops where it is.
    void ResetAnimation(Factor factor);
    float GetFactor(Factor factor) const { return m_factors[factor]; }
    bool IsAnimating(Factor factor) const { return m_animations[factor].duration > 0.0; }
    void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) override;
    void SetCloudDisp(std::int32_t layer, bool shown) override;
    std::int32_t GetCloudBlendMode(int layer) const { return m_cloudBlend[layer & 1]; }
    bool IsCloudShown(int layer) const { return m_cloudShown[layer & 1]; }

    // [SECTION] Weather
    void SetWeather(std::int32_t type) override;
    bool HasWeatherEmitter() const override { return m_hasWeather; }
    bool IsWeatherRunning() const { return m_weatherRunning; }
    void StartWeather() override;
    void StopWeather() override;

    // [SECTION] Images, drawing and the sun panel
    // Image `index` (0 or 1) from a picture of the layout's resources; false
    // for another index, an id 0, an empty name or no such resource.
    bool LoadSkyImage(int index, std::int32_t id) override;
    bool LoadSkyImage(int index, const std::u16string& name);
    bool LoadCloudImage(int index, std::int32_t id) override;
    bool LoadCloudImage(int index, const std::u16string& name);
    // Back to the layout's own sky picture (100 + index, clouds 200 +
    // index), else the program's default (1100 + index, 1200 + index);
    // false when neither exists.
    bool ResetSkyImage(int index) override;
    bool ResetCloudImage(int index) override;
    // Where image `which` (0, 1 sky; 2, 3 clouds) comes from: a resource id
    // (0: none) of the layout's resources or of its sky pictures.
    std::int32_t GetImageId(int which) const { return m_images[which & 3].id; }
    bool IsLayoutResourceImage(int which) const { return m_images[which & 3].layout; }

    // Draws the dome and the shown cloud layers around the camera, into the
    // renderer's target `slot` when a renderer is given, else into the
    // targets bound now. The shaders, models and pictures are made on the
    // device at the first draw; a missing one leaves its part undrawn.
    void Draw(CXDevice& device, const CViewCamera& camera, int width, int height, CXDeferredRenderer* deferred,
              int slot);
    // Whether the last draw drew the dome, and how many cloud layers.
    bool DrewDome() const { return m_drewDome; }
    int GetDrawnCloudLayers() const { return m_drawnClouds; }
    void ReleaseGraphics();
    // The viewer settings panel's sun line and sliders (inside an ImGui
    // window).
    void DrawSunPanel();

private:
    struct ImageSource {
        bool layout = false;
        std::int32_t id = 0;
    };
    bool LoadImage(int which, const void* resource);
    bool ResetImage(int which, std::int32_t ownId, std::int32_t defaultId);
    void DropTexture(int which);

    struct Animation {
        float target = 0.0f;
        float previous = 0.0f;
        double duration = 0.0;
        double start = 0.0;
    };
    double Now() const;
    void Animate(Factor factor, double value, double seconds);
    void StepAnimations(double now);

    CKZRDocument* m_document = nullptr;
    std::function<double()> m_clock;

    float m_longitude = 120.0f, m_latitude = 48.0f;
    Vec3f m_sunDirection;
    std::int32_t m_sunType = 0, m_previousSunType = 0;
    double m_sunDuration = 0.0, m_sunStart = 0.0;
    std::array<SkyColour, 8> m_colours{};
    bool m_sunVisible = true;
    std::array<SkyColour, 8> m_previousColours{};
    bool m_previousVisible = true;

    float m_factors[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    Animation m_animations[4];
    std::int32_t m_cloudBlend[2] = {};
    bool m_cloudShown[2] = {};

    std::int32_t m_fogType = 0;
    float m_fogPower = 1.0f;
    std::int32_t m_fogTargetType = 0;
    float m_fogTargetPower = 0.0f;
    double m_fogDuration = 0.0, m_fogStart = 0.0;
    float m_fogF1 = 0.0f, m_fogF2 = 0.0f;
    SkyColour m_fogColour;

    bool m_hasWeather = false;
    bool m_weatherRunning = false;

    ImageSource m_images[4];
    std::unique_ptr<SkyGraphics> m_gpu;
    bool m_drewDome = false;
    int m_drawnClouds = 0;
};

// The sky of the run (one viewer runs at a time).
CViewSky& GetViewSky();
