#include "viewer/viewer_run_roles.h"

#include "sim/run_sky.h"
#include "sim/train_driving.h"
#include "viewer/input_device.h"
#include "viewer/view_sky.h"

namespace {

// [SECTION] The sky: the viewer's sky of the run (GetViewSky).
class CViewerRunSky final : public CRunSky {
public:
    void ViewerInit(CKZRDocument& document) override { GetViewSky().ViewerInit(document); }
    void UpdateFrame(const Vec3d& eye) override { GetViewSky().UpdateFrame(eye); }
    void ViewerRelease() override { GetViewSky().ViewerRelease(); }
    bool IsRunning() const override { return GetViewSky().IsRunning(); }
    bool IsSunVisible() const override { return GetViewSky().IsSunVisible(); }
    void SetSunPos(double longitude, double latitude) override { GetViewSky().SetSunPos(longitude, latitude); }
    void SetSunType(std::int32_t type, double seconds) override { GetViewSky().SetSunType(type, seconds); }
    void SetFog(std::int32_t type, double power, double seconds) override { GetViewSky().SetFog(type, power, seconds); }
    void SetSkyFactor(double value) override { GetViewSky().SetSkyFactor(value); }
    void SetCloudFactor(double value) override { GetViewSky().SetCloudFactor(value); }
    void AnimateSkyFactor(double value, double seconds) override { GetViewSky().AnimateSkyFactor(value, seconds); }
    void AnimateCloudFactor(double value, double seconds) override { GetViewSky().AnimateCloudFactor(value, seconds); }
    void AnimateCloudLayerFactor(std::int32_t layer, double value, double seconds) override
    {
        GetViewSky().AnimateCloudLayerFactor(layer, value, seconds);
    }
    void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) override
    {
        GetViewSky().SetCloudBlendMode(layer, mode);
    }
    void SetCloudDisp(std::int32_t layer, bool shown) override { GetViewSky().SetCloudDisp(layer, shown); }
    void SetWeather(std::int32_t type) override { GetViewSky().SetWeather(type); }
    bool HasWeatherEmitter() const override { return GetViewSky().HasWeatherEmitter(); }
    void StartWeather() override { GetViewSky().StartWeather(); }
    void StopWeather() override { GetViewSky().StopWeather(); }
    bool LoadSkyImage(int index, std::int32_t id) override { return GetViewSky().LoadSkyImage(index, id); }
    bool LoadCloudImage(int index, std::int32_t id) override { return GetViewSky().LoadCloudImage(index, id); }
    bool ResetSkyImage(int index) override { return GetViewSky().ResetSkyImage(index); }
    bool ResetCloudImage(int index) override { return GetViewSky().ResetCloudImage(index); }
};

// [SECTION] Driving input: the keyboard and pad 0 through the application's
// input device; Control and Shift as the base reads them.
class CViewerDriveInput final : public CTrainDriveInput {
public:
    bool IsKeyDown(int virtualKey) const override { return GetInputDevice().IsKeyDown(virtualKey); }

    std::uint16_t PadButtons() const override
    {
        const CInputDevice& device = GetInputDevice();
        std::uint16_t buttons = 0;
        // The button queries read another controller when one is attached.
        const struct {
            std::uint16_t bit;
            bool down;
        } reads[] = {{0x1000, device.GetGamepadA(0)},     {0x2000, device.GetGamepadB(0)},
                     {0x4000, device.GetGamepadX(0)},     {0x8000, device.GetGamepadY(0)},
                     {0x0001, device.GetGamepadUP(0)},    {0x0002, device.GetGamepadDOWN(0)},
                     {0x0004, device.GetGamepadLEFT(0)},  {0x0008, device.GetGamepadRIGHT(0)},
                     {0x0010, device.GetGamepadSTART(0)}, {0x0020, device.GetGamepadBACK(0)},
                     {0x0100, device.GetGamepadLB(0)},    {0x0200, device.GetGamepadRB(0)}};
        for (const auto& r : reads)
            if (r.down)
                buttons |= r.bit;
        return buttons;
    }

    std::int16_t PadLeftY() const override { return GetInputDevice().GetGamepadState(0).leftY; }
};

} // namespace

CRunSky& ViewerRunSky()
{
    static CViewerRunSky sky;
    return sky;
}

const CTrainDriveInput& ViewerDriveInput()
{
    static const CViewerDriveInput input;
    return input;
}
