// The doors of a running car: the open/close/pause state machine of a door
// or its leaves, the animation step, the side operations and the two door
// indicators, on the doors' state in the car's record.
//
// Index
//   [SECTION] Door node
//   [SECTION] Car operations
//   [SECTION] Indicators
#include <cmath>

#include "content/cars/car.h"
#include "sim/car_run.h"

// [SECTION] Door node

namespace {

// A time of 0 gives speed 0 instead of a division by zero, and the animation steps read speed 0 as
// a movement the leaf does not have.
float SpeedOf(float distance, float time)
{
    return time != 0.0f ? std::abs(distance / time) : 0.0f;
}

float SignOf(float value)
{
    return value < 0.0f ? -1.0f : 1.0f;
}

// Splits each movement into a speed and a limit without sign, plus the sign on its own, so the
// animation only has to count between 0 and the limit. A slide of -600 in a time of 3 gives speed
// 200, sign -1 and limit 600. Replacing the whole leaf first also drops any offset and phase left
// from before.
void PrepareLeaf(CarDoorLeafState& leaf, float slide, float slideTime, float out, float outTime, float swing,
                 float swingTime)
{
    leaf = CarDoorLeafState{};
    leaf.slideSpeed = SpeedOf(slide, slideTime);
    leaf.outSpeed = SpeedOf(out, outTime);
    leaf.swingSpeed = SpeedOf(swing, swingTime);
    leaf.slideSign = SignOf(slide);
    leaf.outSign = SignOf(out);
    leaf.swingSign = SignOf(swing);
    leaf.slideLimit = std::abs(slide);
    leaf.outLimit = std::abs(out);
    leaf.swingLimit = std::abs(swing);
}

void OpenLeaf(CarDoorLeafState& leaf, bool swings)
{
    // A swinging leaf has a single movement, so slidePhase plays no part. Any state but open turns
    // to opening, a paused one included.
    if (swings) {
        if (leaf.state != kDoorOpen)
            leaf.state = kDoorOpening;
        return;
    }
    switch (leaf.state) {
    case kDoorClosedInitial:
    case kDoorClosed:
        leaf.state = kDoorOpening;
        // A leaf that first moves out starts with that phase; one without an out speed starts
        // sliding at once.
        leaf.slidePhase = leaf.outSpeed == 0.0f;
        break;
    case kDoorOpening:
    case kDoorClosing:
    case kDoorOpeningPaused:
    case kDoorClosingPaused:
        // The phase and offsets are kept, so a leaf caught while closing turns round from where it
        // stands instead of starting over.
        leaf.state = kDoorOpening;
        break;
    default:
        break;
    }
}

void CloseLeaf(CarDoorLeafState& leaf, bool swings)
{
    if (swings) {
        if (leaf.state != kDoorClosed)
            leaf.state = kDoorClosing;
        return;
    }
    switch (leaf.state) {
    case kDoorOpen:
        // Closing runs the opening backwards: the slide comes back first and the out movement
        // follows. An open leaf therefore has to start in the slide phase.
        leaf.slidePhase = true;
        leaf.state = kDoorClosing;
        break;
    case kDoorOpening:
    case kDoorClosing:
    case kDoorOpeningPaused:
    case kDoorClosingPaused:
        // Here too the phase is kept, so a leaf stopped while still moving out goes straight back
        // in without a slide.
        leaf.state = kDoorClosing;
        break;
    default:
        break;
    }
}

// Works as a toggle: a second call lets the leaf go on in the direction it had. Leaves that stand
// open or closed are not touched.
void PauseLeaf(CarDoorLeafState& leaf)
{
    switch (leaf.state) {
    case kDoorOpening:
        leaf.state = kDoorOpeningPaused;
        break;
    case kDoorOpeningPaused:
        leaf.state = kDoorOpening;
        break;
    case kDoorClosing:
        leaf.state = kDoorClosingPaused;
        break;
    case kDoorClosingPaused:
        leaf.state = kDoorClosing;
        break;
    default:
        break;
    }
}

// Moves a leaf that goes out and then slides, one phase per step: slidePhase tells which of the
// two offsets changes. Paused and resting states match neither branch, so their offsets hold.
void AnimateTwoPhase(CarDoorLeafState& leaf, double dt)
{
    const float step = static_cast<float>(dt);
    if (leaf.state == kDoorOpening) {
        if (leaf.slidePhase) {
            // A slide time of 0 has no slide speed: the door stays opening.
            if (leaf.slideSpeed != 0.0f) {
                leaf.slideOffset += leaf.slideSpeed * step;
                if (leaf.slideOffset > leaf.slideLimit) {
                    leaf.slideOffset = leaf.slideLimit;
                    leaf.state = kDoorOpen;
                }
            }
        } else {
            leaf.outOffset += leaf.outSpeed * step;
            // The limit must be passed, not just reached. With speed 50, limit 50 and steps of
            // 0.5, the offset goes 25, 50, then 75, which is cut back to 50; the slide begins with
            // the step after that.
            if (leaf.outOffset > leaf.outLimit) {
                leaf.outOffset = leaf.outLimit;
                leaf.slidePhase = true;
            }
        }
    } else if (leaf.state == kDoorClosing) {
        if (leaf.slidePhase) {
            leaf.slideOffset -= leaf.slideSpeed * step;
            // Without a slide speed the offset would stay at 0 and never fall below it, so the
            // zero speed is tested too and ends the phase at once.
            if (leaf.slideOffset < 0.0f || leaf.slideSpeed == 0.0f) {
                leaf.slideOffset = 0.0f;
                // Only a leaf with an out movement has a second phase to run; for the others the
                // end of the slide is the end of closing.
                if (leaf.outSpeed != 0.0f)
                    leaf.slidePhase = false;
                else
                    leaf.state = kDoorClosed;
            }
        } else {
            leaf.outOffset -= leaf.outSpeed * step;
            // As with the slide, a zero speed ends the movement here, since the offset alone would
            // not drop below 0.
            if (leaf.outOffset < 0.0f || leaf.outSpeed == 0.0f) {
                leaf.outOffset = 0.0f;
                leaf.state = kDoorClosed;
            }
        }
    }
}

void AnimateSwing(CarDoorLeafState& leaf, double dt)
{
    if (leaf.swingSpeed == 0.0f)
        return;
    const float step = leaf.swingSpeed * static_cast<float>(dt);
    if (leaf.state == kDoorOpening) {
        leaf.swingAngle += step;
        // Unlike the slide, reaching the limit exactly is enough. A swing of 90 in a time of 2 has
        // speed 45, so a step of 0.1 adds 4.5.
        if (leaf.swingAngle >= leaf.swingLimit) {
            leaf.swingAngle = leaf.swingLimit;
            leaf.state = kDoorOpen;
        }
    } else if (leaf.state == kDoorClosing) {
        leaf.swingAngle -= step;
        if (leaf.swingAngle <= 0.0f) {
            leaf.swingAngle = 0.0f;
            leaf.state = kDoorClosed;
        }
    }
}

} // namespace

void CCarRun::StartDoor(CKZRCarDoor& door, CarDoorRunState& state)
{
    // The definition is read again from its source before the speeds are worked out, so each start
    // uses the source's present values. The kind check is what makes the static_cast valid.
    if (door.listSource && door.listSource->kind == kTrainNodeDoor)
        door.definition = ReadDoorDefinition(*static_cast<const CTrainSrcDoor*>(door.listSource));
    const CarDoorDefinition& d = door.definition;
    if (!d.HasLeaves()) {
        // A door without leaves of its own runs as one leaf in slot 0, with the door's own
        // distances and times; slot 1 is blanked so that nothing old in it looks like movement.
        PrepareLeaf(state.leaves[0], d.slideDistance, d.slideTime, d.outDistance, d.outTime, d.swingAngle, d.swingTime);
        state.leaves[1] = CarDoorLeafState{};
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const CarDoorLeafDefinition& l = d.leaves[i];
        PrepareLeaf(state.leaves[i], l.slideDistance, l.slideTime, l.outDistance, l.outTime, l.swingAngle, l.swingTime);
    }
}

void CCarRun::OpenDoor(const CKZRCarDoor& door, CarDoorRunState& state)
{
    for (int i = 0; i < door.LeafCount(); ++i)
        if (door.LeafPresent(i))
            OpenLeaf(state.leaves[i], door.definition.Swings());
}

void CCarRun::CloseDoor(const CKZRCarDoor& door, CarDoorRunState& state)
{
    for (int i = 0; i < door.LeafCount(); ++i)
        if (door.LeafPresent(i))
            CloseLeaf(state.leaves[i], door.definition.Swings());
}

void CCarRun::PauseDoor(const CKZRCarDoor& door, CarDoorRunState& state)
{
    for (int i = 0; i < door.LeafCount(); ++i)
        if (door.LeafPresent(i))
            PauseLeaf(state.leaves[i]);
}

void CCarRun::AnimateDoor(const CKZRCarDoor& door, CarDoorRunState& state, double dt)
{
    // A clock that stands still moves nothing, and one that jumped back must not run the doors
    // against their state.
    if (dt <= 0.0)
        return;
    for (int i = 0; i < door.LeafCount(); ++i) {
        CarDoorLeafState& leaf = state.leaves[i];
        if (!door.LeafPresent(i))
            continue;
        if (door.definition.Swings())
            AnimateSwing(leaf, dt);
        else
            AnimateTwoPhase(leaf, dt);
    }
}

// [SECTION] Car operations

namespace {

// Whether a leaf of the door is on its way: the door step animates it.
bool DoorMoves(const CarDoorRunState& state)
{
    // Paused leaves do not count as moving, so a car whose doors are all paused is no longer
    // stepped until a door operation sets doorsToStep again.
    for (const CarDoorLeafState& leaf : state.leaves)
        if (leaf.state == kDoorOpening || leaf.state == kDoorClosing)
            return true;
    return false;
}

// The car's door operations change a door's state in the record: the next
// door step looks at the doors again.
template <typename Action>
void ForDoorNumbered(const CKZRCar& car, CarRunState& run, std::int32_t number, Action action)
{
    const CKZRCarDoor* door = car.FindDoor(number);
    // An unknown number, or a door the record has no state for, is passed over without a report;
    // only the side operations tell their caller whether something matched.
    if (CarDoorRunState* state = door ? door->FindStateIn(run) : nullptr) {
        action(*door, *state);
        run.doorsToStep = true;
    }
}

// Runs the action on each door that has the given mode and side, and the given number unless that
// is -1. On a reversed car, asking for side 0 finds the doors defined with side 1. The result says
// that a door was found, not that its state changed.
template <typename Action>
bool ForMatchingDoors(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number, std::int32_t mode,
                      Action action)
{
    bool matched = false;
    for (CKZRCarNode* n = car.GetList(CKZRCar::kDoors); n; n = n->NextNode()) {
        auto* door = static_cast<CKZRCarDoor*>(n);
        const CarDoorDefinition& d = door->definition;
        // A car turned round has its sides swapped.
        const std::int32_t doorSide = car.reversed ? 1 - d.side : d.side;
        if (d.mode != mode || (number != -1 && d.number != number) || doorSide != side)
            continue;
        CarDoorRunState* state = door->FindStateIn(run);
        if (!state)
            continue;
        action(*door, *state);
        matched = true;
    }
    if (matched)
        run.doorsToStep = true;
    return matched;
}

} // namespace

void CCarRun::OpenDoor(const CKZRCar& car, CarRunState& run, std::int32_t number)
{
    // The inner call picks the overload for one door, which only sets the leaves' states; the
    // movement itself happens in UpdateDoors.
    ForDoorNumbered(car, run, number, [](const CKZRCarDoor& d, CarDoorRunState& s) { OpenDoor(d, s); });
}

void CCarRun::CloseDoor(const CKZRCar& car, CarRunState& run, std::int32_t number)
{
    ForDoorNumbered(car, run, number, [](const CKZRCarDoor& d, CarDoorRunState& s) { CloseDoor(d, s); });
}

void CCarRun::PauseDoor(const CKZRCar& car, CarRunState& run, std::int32_t number)
{
    ForDoorNumbered(car, run, number, [](const CKZRCarDoor& d, CarDoorRunState& s) { PauseDoor(d, s); });
}

bool CCarRun::OpenDoorSide(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number,
                           std::int32_t mode)
{
    return ForMatchingDoors(car, run, side, number, mode,
                            [](const CKZRCarDoor& d, CarDoorRunState& s) { OpenDoor(d, s); });
}

bool CCarRun::CloseDoorSide(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number,
                            std::int32_t mode)
{
    return ForMatchingDoors(car, run, side, number, mode,
                            [](const CKZRCarDoor& d, CarDoorRunState& s) { CloseDoor(d, s); });
}

bool CCarRun::PauseDoorSide(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number,
                            std::int32_t mode)
{
    return ForMatchingDoors(car, run, side, number, mode,
                            [](const CKZRCarDoor& d, CarDoorRunState& s) { PauseDoor(d, s); });
}

void CCarRun::UpdateDoors(const CKZRCar& car, CarRunState& run, double now)
{
    // The time is stored on every call, even when no door is stepped. If doors rest from 10 to 60
    // and one is opened just after a call at 59.9, the call at 60 steps it by 0.1, not by 50.
    const double since = run.doorStepTime;
    run.doorStepTime = now;
    // Most cars' doors stand still: nothing moves and nothing to show anew
    // unless the indicators go by their own mode.
    if (!run.doorsToStep) {
        // In the mode that follows the doors this changes nothing, and the indicators keep what
        // the last full pass set.
        SetIndicatorsOfTheirOwnMode(run, now);
        return;
    }
    bool moving = false;
    for (CKZRCarNode* n = car.GetList(CKZRCar::kDoors); n; n = n->NextNode()) {
        const auto* door = static_cast<const CKZRCarDoor*>(n);
        CarDoorRunState* state = door->FindStateIn(run);
        if (!state)
            continue;
        // Doors not stepped while still go on from the car's last door step.
        AnimateDoor(*door, *state, now - since);
        // The animation stands outside the short-circuit, so every door is stepped even after one
        // is known to be moving.
        moving = moving || DoorMoves(*state);
    }
    // Cleared once no leaf moves. The indicators are still worked out below in that last step, so
    // they show the doors' final state before the stepping stops.
    run.doorsToStep = moving;
    UpdateDoorIndicators(car, run, now);
}

// [SECTION] Indicators

void CCarRun::SetDoorIndicatorMode(const CKZRCar& car, CarRunState& run, std::int32_t mode, double now)
{
    run.doorIndicatorMode = mode;
    // With the blink time at 0, mode 2 flips the indicators at once when the clock is past 0.8,
    // instead of waiting out an earlier interval.
    run.doorIndicatorBlinkTime = 0.0;
    // Needed here because UpdateDoors skips the door-driven indicators while the doors rest;
    // without it a return to that mode would leave the old lights on.
    UpdateDoorIndicators(car, run, now);
}

// Returns true when the mode alone decides the indicators: 3 lights both, 1 darkens both and 2
// blinks. False leaves them to the doors.
bool CCarRun::SetIndicatorsOfTheirOwnMode(CarRunState& r, double now)
{
    switch (r.doorIndicatorMode) {
    case 3:
        r.doorIndicator[0] = r.doorIndicator[1] = true;
        return true;
    case 1:
        r.doorIndicator[0] = r.doorIndicator[1] = false;
        return true;
    case 2:
        if (now - r.doorIndicatorBlinkTime > 0.8) {
            // Each indicator flips from its own state, so two that differ, say lit and dark, go on
            // blinking in turn, while two that agree blink together.
            r.doorIndicator[0] = !r.doorIndicator[0];
            r.doorIndicator[1] = !r.doorIndicator[1];
            r.doorIndicatorBlinkTime = now;
        }
        return true;
    default:
        return false;
    }
}

void CCarRun::UpdateDoorIndicators(const CKZRCar& car, CarRunState& r, double now)
{
    if (SetIndicatorsOfTheirOwnMode(r, now))
        return;
    // One door is enough to light its side. The side comes from the definition without the swap
    // for a reversed car, so the two indicators belong to the car's own sides, not to the
    // direction it faces.
    bool lit[2] = {false, false};
    for (CKZRCarNode* n = car.GetList(CKZRCar::kDoors); n; n = n->NextNode()) {
        const auto* door = static_cast<CKZRCarDoor*>(n);
        // Doors of other modes can move and still have no effect on the indicators.
        if (door->definition.mode != 0)
            continue;
        // A door the record keeps no state of stands closed.
        const CarDoorRunState* state = door->FindStateIn(r);
        const std::int32_t s = state ? state->Status() : kDoorClosedInitial;
        if (s == kDoorOpen || s == kDoorOpening || s == kDoorClosing || s == kDoorOpeningPaused)
            lit[door->definition.side == 1 ? 1 : 0] = true;
    }
    r.doorIndicator[0] = lit[0];
    r.doorIndicator[1] = lit[1];
}
