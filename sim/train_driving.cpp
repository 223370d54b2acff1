// Driving the active train: the notch model, the key and pad handling of
// each frame, and the small operations behind them.
//
// Index
//   [SECTION] Notch data and settings
//   [SECTION] Keys
#include "sim/train_driving.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "sim/base_behaviour.h"
#include "sim/car_sound.h"
#include "sim/run_states.h"
#include "sim/track_run.h"
#include "sim/train_motion.h"

namespace {

// Virtual-key codes, as IsKeyDown expects them.
constexpr int kKeySpace = 32;
constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;
constexpr int kKeyInsert = 45;
constexpr int kKeyMultiply = 106;
// How far ahead of the train the End key looks for a point.
constexpr double kEndKeyReach = 500.0;
// Bits of arrowHolds. Coupling sets both (3), and each is cleared once its arrow is seen up.
constexpr std::uint8_t kUpHold = 1, kDownHold = 2;

// Without a document or an event sink the event is dropped. The values live only until the call
// returns.
void Send(CKZRSYSTrain& train, std::string_view event, std::initializer_list<ScriptEventValue> values = {})
{
    CScriptEventSink* sink = train.document ? train.document->GetScriptEvents() : nullptr;
    if (sink)
        sink->SendEvent(train, event, std::span<const ScriptEventValue>(values.begin(), values.size()));
}

// Null for a train without cars and for a front car that is not a CKZRCar, so callers test the
// result.
CKZRCar* FrontCar(const CKZRSYSTrain& train)
{
    return train.cars.empty() ? nullptr : dynamic_cast<CKZRCar*>(train.cars.front().get());
}

// Notches are signed: negative ones brake, 0 coasts, positive ones pull. The lowest is -brkNotches
// and the highest accNotches.
int ClampNotch(const TrainRunState& m, int notch)
{
    return std::clamp(notch, -m.brkNotches, m.accNotches);
}

void RebuildNotchData(CKZRSYSTrain& train, int acc, int brk)
{
    TrainRunState& m = RunRecordOrBlank(train);
    m.accNotches = std::clamp(acc, CTrainMotion::kMinNotches, CTrainMotion::kMaxNotches);
    m.brkNotches = std::clamp(brk, CTrainMotion::kMinNotches, CTrainMotion::kMaxNotches);
    m.previousNotch = m.notch;
    m.notch = ClampNotch(m, m.notch);
    // Factors are stored at notch + brkNotches, so a new brake count moves every notch to another
    // slot: notch 1 sits at 6 with five brake notches and at 8 with seven. All factors therefore
    // go back to 1, and callers must set their own again after changing a count.
    std::fill(std::begin(m.notchFactors), std::end(m.notchFactors), 1.0f);
    CTrainMotion::BuildNotchTable(train);
}

// The stop and start events of a factor change made by the keys.
void SendStartStop(CKZRSYSTrain& train, double before, double after)
{
    // The comparison with exactly 0.0 works because both input modes clamp the factor at 0.0.
    // Going from 0.3 to 0.2 sends nothing, from 0.3 to 0.0 sends "stop".
    if (before > 0.0 && after == 0.0)
        Send(train, "stop", {{"auto", 0}});
    else if (before == 0.0 && after > 0.0)
        Send(train, "start", {{"auto", 0}});
}

} // namespace

// [SECTION] Notch data and settings

void CTrainDriving::SetNotchACC(CKZRSYSTrain& train, int count)
{
    RebuildNotchData(train, count, RunRecordOrBlank(train).brkNotches);
}

void CTrainDriving::SetNotchBRK(CKZRSYSTrain& train, int count)
{
    RebuildNotchData(train, RunRecordOrBlank(train).accNotches, count);
}

void CTrainDriving::SetNotchFactor(CKZRSYSTrain& train, int notch, double factor)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // std::clamp would let a NaN through, and it would then spoil every later speed step.
    if (std::isnan(factor))
        return;
    // A notch out of range sets the nearest end notch. With eight brake notches, notch 3 goes to
    // index 11 and notch -8 to index 0; a factor of 5.0 is stored as 3.0.
    m.notchFactors[ClampNotch(m, notch) + m.brkNotches] = static_cast<float>(std::clamp(factor, 0.01, 3.0));
}

double CTrainDriving::GetNotchFactor(const CKZRSYSTrain& train, int notch)
{
    const TrainRunState& m = RunRecordOrBlank(train);
    return m.notchFactors[ClampNotch(m, notch) + m.brkNotches];
}

void CTrainDriving::SetCurrentNotch(CKZRSYSTrain& train, int notch)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // The notch it was on, as the notch keys remember it.
    m.previousNotch = m.notch;
    m.notch = ClampNotch(m, notch);
}

bool CTrainDriving::SetNotchSpeed(CKZRSYSTrain& train, int notch, double speed, double threshold)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // Only pulling notches have a speed and a threshold. The ranges are written as negated tests
    // so that a NaN is refused too, and nothing is stored unless both values pass.
    if (notch < 1 || notch > m.accNotches || !(speed >= 0.0 && speed <= m.maxSpeed) ||
        !(threshold >= 0.0 && threshold <= m.maxSpeed + 10.0))
        return false;
    m.notchSpeeds[notch] = speed;
    m.notchThresholds[notch] = threshold;
    return true;
}

void CTrainDriving::SetInputMode(CKZRSYSTrain& train, int mode)
{
    // The train is halted whatever the mode. Mode 0 lets the keys move the speed factor directly,
    // mode 1 lets them step the notch.
    CTrainMotion::Halt(train, 3);
    if (mode == 0 || mode == 1)
        RunRecordOrBlank(train).inputMode = mode;
}

void CTrainDriving::SetSpeedFactor(CKZRSYSTrain& train, double accFactor, double brkFactor)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // A NaN leaves its factor as it was, so a caller can change one of the two alone.
    if (!std::isnan(accFactor))
        m.accFactor = std::clamp(accFactor, 0.1, 10.0);
    if (!std::isnan(brkFactor))
        m.brkFactor = std::clamp(brkFactor, 0.1, 10.0);
}

void CTrainDriving::SetSoundPlayMode(CKZRSYSTrain& train, int mode)
{
    if (mode >= 0 && mode <= 2)
        RunRecordOrBlank(train).soundPlayMode = mode;
}

void CTrainDriving::SetTrainNumberUtf8(CKZRSYSTrain& train, std::string_view text)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // Never keep half of a character: back up over continuation bytes.
    std::size_t fit = std::min(text.size(), std::size_t(TrainRunState::kTrainNumberBytes - 1));
    // text[fit] is the first byte left out. If it is a continuation byte, the cut runs through a
    // character, and stepping back to that character's lead byte drops it whole.
    while (fit > 0 && fit < text.size() && (static_cast<unsigned char>(text[fit]) & 0xC0) == 0x80)
        --fit;
    // At most kTrainNumberBytes - 1 bytes are copied, so the cleared buffer stays zero-terminated
    // and keeps nothing of a longer old number.
    std::memset(m.trainNumber, 0, sizeof m.trainNumber);
    std::memcpy(m.trainNumber, text.data(), fit);
    // Converted from the bytes kept, not from the caller's text, so the wide number does not show
    // characters the UTF-8 one lost.
    const std::u16string wide = platform::Utf8ToUtf16(std::string_view(m.trainNumber, fit));
    SetTrainNumberWide(train, wide.c_str());
}

void CTrainDriving::SetTrainNumberWide(CKZRSYSTrain& train, const char16_t* text)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // One unit is reserved for the terminator. A null text counts as empty and clears the number.
    const std::size_t capacity = std::size(m.trainNumberWide) - 1;
    std::size_t length = 0;
    while (text && text[length] && length < capacity)
        ++length;
    // A surrogate pair is kept whole or not at all.
    if (length == capacity && text[length] && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
        --length;
    std::fill(std::begin(m.trainNumberWide), std::end(m.trainNumberWide), u'\0');
    if (length)
        std::memcpy(m.trainNumberWide, text, length * sizeof(char16_t));
}

void CTrainDriving::PlayHorn(CKZRSYSTrain& train, int number)
{
    if (number != 0 && number != 1)
        return;
    if (!train.placed)
        return;
    if (CKZRCar* car = FrontCar(train))
        CCarSound::PlayHorn(*car, number, kSoundPriority);
}

// [SECTION] Keys

bool CTrainDriving::ProcessFocusKeys(CKZRSYSTrain& train)
{
    return ProcessFocusKeys(train, GetTrainDriveInput(train));
}

// Returns the new speed factor without storing or clamping it; the caller does both. Braking and
// pulling scale with dn, the time since the last notch step, and coasting with dt, the time since
// the last key frame.
double CTrainDriving::NotchStep(const CKZRSYSTrain& train, double f, double dn, double dt)
{
    const TrainRunState& m = RunRecordOrBlank(train);
    const int notch = ClampNotch(m, m.notch);
    const double notchFactor = m.notchFactors[notch + m.brkNotches];
    // Braking is proportional to the notch and does not depend on the speed. Notch -4 of 8 with dn
    // 0.1 and a notch factor of 1 takes off 0.5 * 0.22 * 0.1 = 0.011.
    if (notch < 0)
        return f - (double(-notch) / m.brkNotches) * 0.22 * dn * notchFactor;
    if (notch > 0) {
        // The factor as a speed, to compare with the notch's speed and threshold, which are in the
        // unit of maxSpeed.
        const double h = f * m.maxSpeed;
        const double speed = m.notchSpeeds[notch], threshold = m.notchThresholds[notch];
        double change = 0.0;
        // Above its threshold even a pulling notch slows the train, at a fixed rate scaled by
        // brkFactor.
        if (h > threshold) {
            change = dn * (-1.0 / 27.0) * m.brkFactor;
        } else {
            // Each band covers 10 units of speed: 47.3 gives 47 / 10 = band 4. The finite test and
            // the cap at 1e6 keep the conversion to int in range, and speeds past the last band
            // use the last one.
            int band = std::isfinite(h) && h > 0.0 ? static_cast<int>(std::min(std::floor(h), 1e6)) / 10 : 0;
            band = std::clamp(band, 0, TrainRunState::kAccelerationBands - 1);
            change = double(notch) / m.accNotches * m.acceleration[band] * m.accFactor / m.maxSpeed * dn;
            // Between speed and threshold the pull fades out. With speed 60 and threshold 80, a
            // train at 70 gets 1 - 10 / 20, half the change. A threshold not above the speed gives
            // 0 and avoids dividing by zero.
            if (h >= speed)
                change = threshold > speed ? change * (1.0 - (h - speed) / (threshold - speed)) : 0.0;
        }
        return f + change * notchFactor;
    }
    // Coasting loses a little speed while moving and leaves a standing train alone.
    return f > 0.0 ? f - notchFactor * 0.006 * dt : f;
}

bool CTrainDriving::ProcessFocusKeys(CKZRSYSTrain& train, const CTrainDriveInput& input)
{
    TrainRunState& m = RunRecordOrBlank(train);
    if (train.cars.empty() || !train.placed || m.dummyMode)
        return false;
    const double now = ObjectRunTime(train);
    // The factor before any key acts. The limits and the automatic change at the end of the frame
    // go back to it.
    const double startFactor = m.factor;
    // Shift, Control or Alt blocks the keyboard commands, but not the pad buttons.
    const bool free = KeysFree(input);

    // 1. Home: stop and turn round (with Control: the other end leads).
    if (m.homeKeyEnabled) {
        // Both latches are updated before either result is tested. Written straight into the
        // condition, the second call could be skipped and its latch would go stale. Multiply
        // shares Home's latch, so pressing it while Home is held is no new edge.
        const bool keyEdge = TakeEdge(train, kLatchHome, input.IsKeyDown(kKeyHome) || input.IsKeyDown(kKeyMultiply));
        const bool padEdge = TakeEdge(train, kLatchPadB, IsPadButtonDown(train, input, kPadButtonB));
        if ((keyEdge && free) || padEdge) {
            m.factor = 0.0;
            if (input.InterfaceControl())
                CTrainMotion::SetFrontRunning(train, !m.frontRunning);
            else
                CTrainMotion::TurnAndNotify(train);
        }
    }
    // 2. Insert: the other input mode.
    {
        const bool keyEdge = TakeEdge(train, kLatchInsert, input.IsKeyDown(kKeyInsert));
        const bool padEdge = TakeEdge(train, kLatchPadY, IsPadButtonDown(train, input, kPadButtonY));
        if ((keyEdge && free) || padEdge) {
            SetInputMode(train, m.inputMode == 0 ? 1 : 0);
            Send(train, "insertkey");
        }
    }
    // 3. End: the first point ahead switches to its next branch.
    if (m.endKeyEnabled && TakeEdge(train, kLatchEnd, input.IsKeyDown(kKeyEnd)) && free) {
        CTrainMotion::ListupForward(train, kEndKeyReach, m.forward);
        // Only the nearest listed point is switched, then the loop ends. The "endkey" event goes
        // out even when no point was found.
        for (const TrainForwardEntry& entry : m.forward) {
            if (entry.kind != TrainForwardEntry::kPoint)
                continue;
            if (auto* point = dynamic_cast<CKZRRailPoint*>(entry.object))
                CPointRunBehaviour::SetBranch(*point, true, 0);
            break;
        }
        Send(train, "endkey");
    }

    // 4. Driving.
    const bool upKey = input.IsKeyDown(kKeyUp), downKey = input.IsKeyDown(kKeyDown);
    // A coupling handed the driving over while an arrow was held: that
    // arrow acts again only once it has been let go.
    if (!upKey)
        m.arrowHolds &= ~kUpHold;
    if (!downKey)
        m.arrowHolds &= ~kDownHold;
    const bool upFree = upKey && free && !(m.arrowHolds & kUpHold);
    const bool downFree = downKey && free && !(m.arrowHolds & kDownHold);
    const std::int16_t stick = input.PadLeftY();
    const bool padUp = IsPadButtonDown(train, input, kPadButtonUp);
    const bool padDown = IsPadButtonDown(train, input, kPadButtonDown);
    // The notch edges follow their inputs in either mode, so a switch of
    // mode with an arrow held does not step the notch.
    const bool upEdge = TakeEdge(train, kLatchNotchDown, upFree);
    const bool downEdge = TakeEdge(train, kLatchNotchUp, downFree);
    const bool padUpEdge = TakeEdge(train, kLatchPadUp, padUp);
    const bool padDownEdge = TakeEdge(train, kLatchPadDown, padDown);
    const bool stickUpEdge = TakeEdge(train, kLatchStickUp, stick > kStickThreshold);
    const bool stickDownEdge = TakeEdge(train, kLatchStickDown, stick < -kStickThreshold);
    // No time passed means no driving step. The latches above are already up to date by then, so a
    // skipped step leaves no old edge behind.
    const double dt = now - m.lastKeyTime;
    if (!m.fixedVolume && dt > 0.0) {
        const double before = m.factor;
        double f = m.factor;
        if (m.inputMode == 0) {
            if (upFree || padUp || stick > kStickThreshold) {
                // The step grows with the speed: the rate is 0.18 at a stand, 0.48 at half speed
                // and 0.78 at full speed. At f 0.5 with dt 0.1 the factor rises by 0.048.
                double step = (f * 0.6 + 0.18) * dt;
                if (m.keyFlags & 1)
                    step *= m.accFactor;
                f = std::min(1.0, f + step);
            }
            if (downFree || padDown || stick < -kStickThreshold) {
                double step = (f * 0.6 + 0.18) * dt;
                if (m.keyFlags & 1)
                    step *= m.brkFactor;
                f = std::max(0.0, f - step);
            }
        } else {
            if (upEdge || padUpEdge || stickUpEdge) {
                // The up arrow steps towards braking, the down arrow towards pulling. At an end
                // notch the notch stays and previousNotch becomes equal to it.
                m.previousNotch = m.notch;
                m.notch = std::max(m.notch - 1, -m.brkNotches);
            }
            if (downEdge || padDownEdge || stickDownEdge) {
                m.previousNotch = m.notch;
                m.notch = std::min(m.notch + 1, m.accNotches);
            }
            f = NotchStep(train, f, now - m.lastNotchTime, dt);
            // A NaN stops the train instead of staying in the factor for good. The clamp also
            // gives the exact 0.0 that the stop event tests for.
            f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
            m.lastNotchTime = now;
        }
        // The old value was read after Home may have zeroed the factor, so a stop by Home is not
        // reported here.
        SendStartStop(train, before, f);
        m.factor = f;
        if (m.inputMode == 1 && m.notch == -m.brkNotches && m.factor > 0.0)
            if (CKZRCar* car = FrontCar(train))
                CCarSound::PlayBrake(*car, kSoundPriority);
    }
    // 5.
    m.lastKeyTime = now;

    // 6. The speed limits and an automatic change hold against the keys.
    if (m.lower.active && m.factor < m.lower.factor)
        m.factor = startFactor > m.factor && startFactor > m.lower.factor ? m.lower.factor : startFactor;
    // With a limit of 0.5, a train taken from 0.48 to 0.52 gets 0.5. One that began the frame at
    // 0.6 goes back to 0.6 while the result is still over the limit. The lower limit mirrors this.
    if (m.upper.active && m.factor > m.upper.factor)
        m.factor = startFactor < m.factor && startFactor < m.upper.factor ? m.upper.factor : startFactor;
    // Comes last, so during an automatic change nothing the keys did to the factor in this frame
    // remains.
    if (m.autoSpeed.active)
        m.factor = startFactor;

    // 7. The horn sounds every frame while held.
    if ((input.IsKeyDown(kKeySpace) && free) || IsPadButtonDown(train, input, kPadButtonA)) {
        // The same 0 or 1 picks the horn and goes out with the event, which is sent even when no
        // horn can sound.
        const int shift = input.InterfaceShift() ? 1 : 0;
        PlayHorn(train, shift);
        Send(train, "spacekey", {{"shiftkey", shift}});
    }
    return false;
}
