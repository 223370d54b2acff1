// What the driving keys of a running train read.
#include "sim/train_drive_input.h"

#include "layout/document/core/document.h"
#include "layout/objects/base/run/camera_offset.h"
#include "layout/objects/trains/train.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"

namespace {
// Borrowed, never freed here. While it is set it answers for every train, whatever world the train
// runs in.
const CTrainDriveInput* g_input = nullptr;
// Returned by reference when neither an installed input nor a world exists, so callers need no
// null check.
const CTrainDriveInput g_noInput;
} // namespace

bool CTrainDriveInput::IsKeyDown(int) const
{
    return false;
}

std::uint16_t CTrainDriveInput::PadButtons() const
{
    return 0;
}

std::int16_t CTrainDriveInput::PadLeftY() const
{
    return 0;
}

bool CTrainDriveInput::InterfaceControl() const
{
    return GetCameraFrameInput().keyCtrl;
}

bool CTrainDriveInput::InterfaceShift() const
{
    return GetCameraFrameInput().keyShift;
}

void SetTrainDriveInput(const CTrainDriveInput* input)
{
    g_input = input;
}

const CTrainDriveInput& GetTrainDriveInput(const CKZRSYSTrain& train)
{
    if (g_input)
        return *g_input;
    const CRunWorld* world = RunWorldOf(train);
    return world ? world->DriveInput() : g_noInput;
}

bool IsPadButtonDown(const CKZRSYSTrain& train, const CTrainDriveInput& input, DrivingPadButton button)
{
    // A nonzero flag hides the button even while it is held down. Without a CKZRDocument or its
    // flags, the pad bit alone decides.
    if (auto* document = dynamic_cast<CKZRDocument*>(train.document))
        if (const std::uint8_t* flags = document->GamepadButtonFlags(0); flags && flags[button.flagIndex])
            return false;
    return (input.PadButtons() & button.bit) != 0;
}

bool KeysFree(const CTrainDriveInput& input)
{
    // 16, 17 and 18 are the virtual-key codes of Shift, Control and Alt.
    return !input.IsKeyDown(16) && !input.IsKeyDown(17) && !input.IsKeyDown(18);
}

bool TakeEdge(CKZRSYSTrain& train, TrainKeyLatch latch, bool down)
{
    // The latch lives in the train's run record. Call this with the input up as well: only such a
    // call clears the latch, and without it the next press is missed.
    std::uint8_t& held = RunRecordOrBlank(train).keyEdges[latch];
    if (!down) {
        held = 0;
        return false;
    }
    if (held)
        return false;
    held = 1;
    return true;
}
