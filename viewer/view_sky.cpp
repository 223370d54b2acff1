// The layout's sky while the viewer runs it: sun, fog, factors, weather.
//
// Index
//   [SECTION] Presets
//   [SECTION] Weather host
//   [SECTION] Start and end
//   [SECTION] Sun
//   [SECTION] Fog
//   [SECTION] Factors and clouds
//   [SECTION] Weather
#include "viewer/view_sky.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "layout/document/core/document.h"
#include "layout/document/scene/sky_dome.h"

namespace {

// [SECTION] Presets

constexpr SkyColour Grey(float v)
{
    return {v, v, v, 1.0f};
}
constexpr SkyColour Rgb(float r, float g, float b)
{
    return {r, g, b, 1.0f};
}

// Indexed directly by sunlight type, so the row order must stay that of types 0 to 6. Within a row
// the eight colours keep the order of CViewSky's scene colours, because UpdateSun copies or blends
// them index by index.
const SkySunPreset kSunPresets[7] = {
    // daytime
    {{Grey(0.85f), Grey(0.3f), Grey(0.6f), Grey(0.93f), Grey(0.7f), Grey(0.6f), Grey(0.5f), Grey(0.3f)}, true},
    // morning sun
    {{Rgb(0.8f, 0.78f, 0.78f), Grey(0.3f), Rgb(0.6f, 0.4f, 0.4f), Grey(0.93f), Grey(0.7f), Grey(0.6f), Grey(0.5f),
      Grey(0.2f)},
     true},
    // evening sun
    {{Rgb(0.94f, 0.8f, 0.7f), Rgb(0.5f, 0.4f, 0.4f), Rgb(0.6f, 0.5f, 0.2f), Rgb(0.94f, 0.8f, 0.7f), Grey(0.7f),
      Grey(0.6f), Grey(0.5f), Grey(0.2f)},
     true},
    // night
    {{Grey(0.2f), Grey(0.1f), Grey(0.0f), Rgb(0.9f, 0.8f, 0.9f), Grey(0.7f), Grey(0.6f), Grey(0.8f), Grey(0.2f)},
     false},
    // cloudy
    {{Rgb(0.7f, 0.7f, 0.8f), Grey(0.6f), Grey(0.1f), Rgb(0.7f, 0.7f, 0.8f), Grey(0.7f), Grey(0.6f), Grey(0.5f),
      Grey(0.2f)},
     true},
    // dusk
    {{Rgb(0.4f, 0.4f, 0.6f), Rgb(0.4f, 0.3f, 0.4f), Rgb(0.3f, 0.2f, 0.2f), Rgb(0.7f, 0.7f, 0.8f), Grey(0.7f),
      Grey(0.6f), Grey(0.8f), Grey(0.2f)},
     false},
    // evening sun 2
    {{Rgb(0.9f, 0.8f, 0.6f), Rgb(0.5f, 0.4f, 0.4f), Rgb(0.5f, 0.5f, 0.1f), Rgb(0.7f, 0.7f, 0.8f), Grey(0.7f),
      Grey(0.6f), Grey(0.8f), Grey(0.2f)},
     true},
};

constexpr float Byte(int v)
{
    return static_cast<float>(v) / 255.0f;
}

// The range values are 1 / d² for the fog's near and far distances.
const SkyFogPreset kFogPresets[6] = {
    {1.0f / (40.0f * 40.0f), 1.0f / (600.0f * 600.0f), {Byte(180), Byte(180), Byte(190), Byte(120)}},
    {1.0f / (40.0f * 40.0f), 1.0f / (600.0f * 600.0f), {Byte(180), Byte(180), Byte(200), Byte(180)}},
    {1.0f / (40.0f * 40.0f), 1.0f / (600.0f * 600.0f), {Byte(140), Byte(140), Byte(140), Byte(40)}},
    {1.0f / (10.0f * 10.0f), 1.0f / (400.0f * 400.0f), {Byte(220), Byte(220), Byte(220), Byte(80)}},
    {1.0f / (10.0f * 10.0f), 1.0f / (400.0f * 400.0f), {Byte(220), Byte(220), Byte(220), Byte(200)}},
    {1.0f / (600.0f * 600.0f), 1.0f / (1800.0f * 1800.0f), {Byte(60), Byte(80), Byte(80), Byte(15)}},
};

// The finite check comes first because std::clamp hands a NaN straight back. Infinity therefore
// ends as 0, not 1, while a finite 1.7 becomes 1 and -0.2 becomes 0.
float Clamp01(double v)
{
    return static_cast<float>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0));
}

// Negative, NaN and infinite times all become 0, which the callers treat as a change without
// transition.
double ClampTime(double seconds, double limit)
{
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0, limit) : 0.0;
}

// Linear blend computed in double: w = 0 gives a and w = 1 gives b, so a finished blend lands on
// its target. It does not limit w; the callers keep it within 0 to 1.
float Mix(float a, float b, double w)
{
    return static_cast<float>((1.0 - w) * a + w * b);
}

SkyColour MixClamped(const SkyColour& a, const SkyColour& b, double w)
{
    return {std::clamp(Mix(a.r, b.r, w), 0.0f, 1.0f), std::clamp(Mix(a.g, b.g, w), 0.0f, 1.0f),
            std::clamp(Mix(a.b, b.b, w), 0.0f, 1.0f), std::clamp(Mix(a.a, b.a, w), 0.0f, 1.0f)};
}

} // namespace

SkySunPreset SunTypePreset(std::int32_t type)
{
    if (type < 0 || type > 6)
        return SkySunPreset{};
    return kSunPresets[type];
}

SkyFogPreset FogTypePreset(std::int32_t type)
{
    return kFogPresets[type >= 0 && type <= 5 ? type : 0];
}

// Created at the first call and kept until the program ends, so its state outlives a run. That is
// why ViewerInit has to reset what an earlier run left behind.
CViewSky& GetViewSky()
{
    static CViewSky sky;
    return sky;
}

// [SECTION] Start and end

double CViewSky::Now() const
{
    // A clock set through SetClock wins over the application's. With neither, the time stays 0 and
    // a timed change started then holds at its starting values.
    if (m_clock)
        return m_clock();
    return CAppBase::Get() ? CAppBase::Get()->GetSystemTime() : 0.0;
}

void CViewSky::ApplySunSettings(CKZRDocument& document)
{
    const CSkyDome& saved = document.Sky();
    m_longitude = std::clamp(saved.GetSunLongitude(), -180.0f, 180.0f);
    m_latitude = std::clamp(saved.GetSunLatitude(), 0.0f, 180.0f);
    // The saved type is taken unclamped, unlike in SetSunType; a value outside 0 to 6 gives black
    // colours and no visible sun through SunTypePreset.
    m_sunType = saved.GetSunlightType();
    m_previousSunType = m_sunType;
    // A zero duration cancels a running transition, so the UpdateSun below takes the preset's
    // colours at once instead of blending.
    m_sunDuration = 0.0;
    m_fogPower = Clamp01(saved.GetFogStrength());
    UpdateSun();
}

void CViewSky::ViewerInit(CKZRDocument& document)
{
    m_document = &document;
    const CSkyDome& saved = document.Sky();
    ApplySunSettings(document);
    // Clamped here because m_fogType is also what GetFog reports, not just an index into the
    // presets. The fog power was already set by ApplySunSettings, so the UpdateFog below has both.
    m_fogType = std::clamp<std::int32_t>(saved.GetFogType(), 0, 5);
    m_fogDuration = 0.0;
    UpdateSun();
    m_previousColours = m_colours;
    m_previousVisible = m_sunVisible;
    UpdateFog();

    m_factors[kSkyFactor] = Clamp01(saved.GetSkyBlend());
    m_factors[kCloudFactor] = Clamp01(saved.GetCloudOpacity());
    m_factors[kCloudLayer0] = Clamp01(saved.GetCloudLayerOpacity(0));
    m_factors[kCloudLayer1] = Clamp01(saved.GetCloudLayerOpacity(1));
    // Drops animations left from an earlier run; otherwise StepAnimations would overwrite the
    // factors just loaded.
    for (Animation& a : m_animations)
        a = Animation{};
    for (int i = 0; i < 2; ++i) {
        m_cloudShown[i] = saved.GetCloudLayer(i).display;
        m_cloudBlend[i] = std::clamp<std::int32_t>(saved.GetCloudLayer(i).blend, 0, 2);
    }

    ResetSkyImage(0);
    ResetSkyImage(1);
    ResetCloudImage(0);
    ResetCloudImage(1);

    m_weatherRunning = false;
    // The result gates the other calls to the weather host, which are skipped while m_hasWeather
    // is false.
    m_hasWeather = GetSkyWeatherHost().Create(document);
    if (m_hasWeather) {
        const std::int32_t weather = saved.GetWeather();
        if (weather == 1 || weather == 2) {
            // Weather types 1 and 2 map to host presets 0 and 1. The preset is applied before the
            // host's ViewerInit, and m_weatherRunning records that a matching ViewerRelease is
            // due.
            GetSkyWeatherHost().ApplyWeatherPreset(weather - 1);
            GetSkyWeatherHost().ViewerInit();
            m_weatherRunning = true;
        } else {
            GetSkyWeatherHost().Stop();
        }
    }
}

// Undoes ViewerInit in reverse: the host's ViewerRelease runs only if its ViewerInit did, and
// comes before Destroy. Clearing m_document last makes IsRunning false.
void CViewSky::ViewerRelease()
{
    if (m_hasWeather) {
        if (m_weatherRunning)
            GetSkyWeatherHost().ViewerRelease();
        GetSkyWeatherHost().Destroy();
    }
    m_hasWeather = false;
    m_weatherRunning = false;
    ReleaseGraphics();
    m_document = nullptr;
}

// Called once a frame with the camera position. The sun and fog read the clock themselves, while
// the four factors share a single reading, so animations started together stay in step.
void CViewSky::UpdateFrame(const Vec3d& eye)
{
    if (m_hasWeather)
        GetSkyWeatherHost().SetPosition(Vec3d{eye.x, eye.y + kWeatherHeight, eye.z});
    UpdateSun();
    UpdateFog();
    StepAnimations(Now());
}

// [SECTION] Sun

void CViewSky::SetSunPos(double longitude, double latitude)
{
    m_longitude = static_cast<float>(std::clamp(std::isfinite(longitude) ? longitude : 0.0, -180.0, 180.0));
    m_latitude = static_cast<float>(std::clamp(std::isfinite(latitude) ? latitude : 0.0, 0.0, 180.0));
    UpdateSun();
}

// Blends from the colours shown now, not from the old type's preset, so a change made halfway
// through another one continues without a jump. Nothing is recomputed here: the new type takes
// effect at the next UpdateSun, even when seconds is 0.
void CViewSky::SetSunType(std::int32_t type, double seconds)
{
    m_previousColours = m_colours;
    m_previousVisible = m_sunVisible;
    m_previousSunType = m_sunType;
    m_sunType = std::clamp<std::int32_t>(type, 0, 6);
    m_sunDuration = ClampTime(seconds, kMaxTransition);
    m_sunStart = Now();
}

void CViewSky::UpdateSun()
{
    // Latitude runs from 0 at one horizon over 90 at the zenith to 180 at the opposite horizon,
    // and y points up. The result has unit length: longitude 120 and latitude 48 give about
    // (-0.33, 0.74, 0.58).
    const double lon = m_longitude * kDegreesToRadians, lat = m_latitude * kDegreesToRadians;
    m_sunDirection = Vec3f{static_cast<float>(std::cos(lat) * std::cos(lon)), static_cast<float>(std::sin(lat)),
                           static_cast<float>(std::cos(lat) * std::sin(lon))};
    const SkySunPreset preset = SunTypePreset(m_sunType);
    if (m_sunDuration > 0.0) {
        const double w = (Now() - m_sunStart) / m_sunDuration;
        if (w <= 1.0) {
            // Guards against a clock reading earlier than the start, which would extrapolate
            // beyond the old colours.
            const double t = std::max(w, 0.0);
            for (std::size_t i = 0; i < m_colours.size(); ++i) {
                SkyColour c = MixClamped(m_previousColours[i], preset.colours[i], t);
                // Alpha is not blended: the previous colours may come from the all-zero preset,
                // whose alpha is 0.
                c.a = 1.0f;
                m_colours[i] = c;
            }
            // Visibility cannot be blended, so the new type's flag holds from the first step of
            // the transition.
            m_sunVisible = preset.sunVisible;
            return;
        }
        // Reached once the time has run out; clearing the duration lets this and later calls take
        // the preset itself.
        m_sunDuration = 0.0;
    }
    m_previousColours = m_colours;
    m_previousVisible = m_sunVisible;
    std::copy(std::begin(preset.colours), std::end(preset.colours), m_colours.begin());
    m_sunVisible = preset.sunVisible;
}

// [SECTION] Fog

void CViewSky::SetFog(std::int32_t type, double power, double seconds)
{
    const std::int32_t t = std::clamp<std::int32_t>(type, 0, 5);
    const float p = Clamp01(power);
    const double time = ClampTime(seconds, kMaxTransition);
    // An immediate change also clears the duration, which ends a running transition before it can
    // put its own target in place. A timed one leaves m_fogType and m_fogPower as the starting
    // point, so GetFog reports the old values until UpdateFog finishes the change.
    if (time == 0.0) {
        m_fogType = t;
        m_fogPower = p;
        m_fogDuration = 0.0;
    } else {
        m_fogTargetType = t;
        m_fogTargetPower = p;
        m_fogDuration = time;
        m_fogStart = Now();
    }
    UpdateFog();
}

// Preset alpha times fog power gives the final alpha. Halfway from type 0 at power 1 to type 3 at
// power 0.5, alpha is 0.392 * 0.75, about 0.29.
void CViewSky::UpdateFog()
{
    const SkyFogPreset from = FogTypePreset(m_fogType);
    if (m_fogDuration > 0.0) {
        const double w = (Now() - m_fogStart) / m_fogDuration;
        if (w <= 1.0) {
            const double t = std::max(w, 0.0);
            const SkyFogPreset to = FogTypePreset(m_fogTargetType);
            // The range values are blended as 1 / d², not as distances: halfway between near
            // distances 40 and 10 the result is 0.0053, which corresponds to about 13.7 and not
            // 25.
            m_fogF1 = Mix(from.f1, to.f1, t);
            m_fogF2 = Mix(from.f2, to.f2, t);
            m_fogColour = MixClamped(from.colour, to.colour, t);
            m_fogColour.a *= Mix(m_fogPower, m_fogTargetPower, t);
            return;
        }
        // The target becomes the current fog only now, since until here both ends of the blend
        // were needed.
        m_fogType = m_fogTargetType;
        m_fogPower = m_fogTargetPower;
        m_fogDuration = 0.0;
    }
    const SkyFogPreset now = FogTypePreset(m_fogType);
    m_fogF1 = now.f1;
    m_fogF2 = now.f2;
    m_fogColour = now.colour;
    m_fogColour.a *= m_fogPower;
}

// [SECTION] Factors and clouds

void CViewSky::SetSkyFactor(double value)
{
    m_factors[kSkyFactor] = Clamp01(value);
}

void CViewSky::SetCloudFactor(double value)
{
    m_factors[kCloudFactor] = Clamp01(value);
}

// Shared by the sky, cloud and layer factors. A zero time sets the value and ends any animation of
// that factor. Otherwise it starts from the current value, even in mid-animation: 0.2 to 0.8 over
// 10 seconds stands at 0.5 after 5.
void CViewSky::Animate(Factor factor, double value, double seconds)
{
    const float v = Clamp01(value);
    const double time = ClampTime(seconds, kMaxAnimation);
    Animation& a = m_animations[factor];
    if (time == 0.0) {
        a.duration = 0.0;
        m_factors[factor] = v;
        return;
    }
    a.previous = m_factors[factor];
    a.target = v;
    a.duration = time;
    a.start = Now();
}

void CViewSky::AnimateSkyFactor(double value, double seconds)
{
    Animate(kSkyFactor, value, seconds);
}

void CViewSky::AnimateCloudFactor(double value, double seconds)
{
    Animate(kCloudFactor, value, seconds);
}

void CViewSky::AnimateCloudLayerFactor(std::int32_t layer, double value, double seconds)
{
    // Any number is accepted, so 2 means layer 0 and 3 means layer 1. SetCloudBlendMode instead
    // ignores other layers, and SetCloudDisp clamps them.
    Animate((layer & 1) ? kCloudLayer1 : kCloudLayer0, value, seconds);
}

void CViewSky::ResetAnimation(Factor factor)
{
    // Only the duration is cleared; the factor keeps the value of the last step, since
    // StepAnimations skips entries without a duration.
    m_animations[factor].duration = 0.0;
}

void CViewSky::StepAnimations(double now)
{
    for (int i = 0; i < 4; ++i) {
        Animation& a = m_animations[i];
        if (!(a.duration > 0.0))
            continue;
        const double w = (now - a.start) / a.duration;
        if (w >= 1.0) {
            // Stores the target itself, so a late frame neither overshoots nor leaves a rounding
            // remainder.
            m_factors[i] = a.target;
            a.duration = 0.0;
        } else {
            m_factors[i] = Mix(a.previous, a.target, std::max(w, 0.0));
        }
    }
}

void CViewSky::SetCloudBlendMode(std::int32_t layer, std::int32_t mode)
{
    if ((layer == 0 || layer == 1) && mode >= 0 && mode <= 2)
        m_cloudBlend[layer] = mode;
}

void CViewSky::SetCloudDisp(std::int32_t layer, bool shown)
{
    m_cloudShown[std::clamp<std::int32_t>(layer, 0, 1)] = shown;
}

// [SECTION] Weather

void CViewSky::SetWeather(std::int32_t type)
{
    if (!m_hasWeather)
        return;
    CSkyWeatherHost& weather = GetSkyWeatherHost();
    if (type == 1 || type == 2) {
        if (m_weatherRunning)
            weather.ViewerRelease();
        weather.ApplyWeatherPreset(type - 1);
        weather.ViewerInit();
        m_weatherRunning = true;
    } else {
        // Fine weather only stops new drops: those falling live on.
        weather.Stop();
    }
}

void CViewSky::StartWeather()
{
    if (m_hasWeather)
        GetSkyWeatherHost().Start();
}

void CViewSky::StopWeather()
{
    if (m_hasWeather)
        GetSkyWeatherHost().Stop();
}
