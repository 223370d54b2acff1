#include "viewer/viewer_run_roles.h"

#include "sim/train_driving.h"
#include "viewer/input_device.h"

namespace {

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

const CTrainDriveInput& ViewerDriveInput()
{
    static const CViewerDriveInput input;
    return input;
}
