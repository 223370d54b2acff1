// The doors of a running car: what the part defines of each door, the
// open/close/pause state machine of a door or its leaves, the animation step,
// the leaf transform the draw passes use, the side operations and the two
// door indicators.
//
// Index
//   [SECTION] Definitions
//   [SECTION] Door node
//   [SECTION] Car operations
//   [SECTION] Indicators
#include <cmath>

#include "content/cars/car.h"

// [SECTION] Definitions

CarDoorDefinition ReadDoorDefinition(const CTrainSrcDoor& s)
{
    CarDoorDefinition d;
    d.side = s.direction ? 1 : 0;
    // Passenger doors drive the door indicators; service doors do not.
    d.mode = s.passenger ? 0 : 1;
    d.number = s.doorIndex;
    const std::uint32_t record = s.recordType;
    if (record >= static_cast<std::uint32_t>(kLeafTwoPhaseFirst) && record <= static_cast<std::uint32_t>(kLeafSwing)) {
        d.leafKind = static_cast<std::int32_t>(record);
        d.type = record == static_cast<std::uint32_t>(kLeafSwing) ? 1 : 0;
        CarDoorLeafDefinition& first = d.leaves[0];
        first.present = true;
        first.base = {s.floatA, 0.0, s.z};
        switch (record) {
        case 0x1606: // one leaf that slides
            first.slideDistance = s.floatB;
            first.slideTime = s.time1;
            break;
        case 0x1607: // two leaves sliding apart
            first.slideDistance = s.floatB;
            first.slideTime = s.time1;
            d.leaves[1] = first;
            d.leaves[1].base = {s.floatC, 0.0, s.z};
            d.leaves[1].slideDistance = -s.floatB;
            break;
        case 0x1608: // one leaf that moves out, then slides
            first.slideDistance = s.floatB;
            first.outDistance = s.floatC;
            first.slideTime = s.time1;
            first.outTime = s.time2;
            break;
        case 0x1609: // two leaves that move out, then slide apart
            first.slideDistance = s.floatB;
            first.outDistance = s.floatD;
            first.slideTime = s.time1;
            first.outTime = s.time2;
            d.leaves[1] = first;
            d.leaves[1].base = {s.floatC, 0.0, s.z};
            d.leaves[1].slideDistance = -s.floatB;
            break;
        default: // 0x160A: a swinging leaf
            first.swingAngle = s.floatB;
            first.swingTime = s.time1;
            break;
        }
        return d;
    }
    d.type = s.mode == 1 ? 1 : 0;
    if (d.type == 0) {
        d.slideDistance = s.floatA;
        d.outDistance = s.floatB;
        d.slideTime = s.time1;
        d.outTime = s.time2;
    } else {
        d.hingeX = s.floatA;
        d.hingeZ = s.floatB;
        d.swingAngle = s.floatC;
        d.swingTime = s.time1;
    }
    return d;
}

// [SECTION] Door node

namespace {

float SpeedOf(float distance, float time)
{
    return time != 0.0f ? std::abs(distance / time) : 0.0f;
}

float SignOf(float value)
{
    return value < 0.0f ? -1.0f : 1.0f;
}

void PrepareLeaf(CarDoorLeafState& leaf, float slide, float slideTime, float out, float outTime, float swing,
                 float swingTime, double now)
{
    leaf = CarDoorLeafState{};
    leaf.lastTime = now;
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
    if (swings) {
        if (leaf.state != kDoorOpen)
            leaf.state = kDoorOpening;
        return;
    }
    switch (leaf.state) {
    case kDoorClosedInitial:
    case kDoorClosed:
        leaf.state = kDoorOpening;
        leaf.slidePhase = leaf.outSpeed == 0.0f;
        break;
    case kDoorOpening:
    case kDoorClosing:
    case kDoorOpeningPaused:
    case kDoorClosingPaused:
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
        leaf.slidePhase = true;
        leaf.state = kDoorClosing;
        break;
    case kDoorOpening:
    case kDoorClosing:
    case kDoorOpeningPaused:
    case kDoorClosingPaused:
        leaf.state = kDoorClosing;
        break;
    default:
        break;
    }
}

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
            if (leaf.outOffset > leaf.outLimit) {
                leaf.outOffset = leaf.outLimit;
                leaf.slidePhase = true;
            }
        }
    } else if (leaf.state == kDoorClosing) {
        if (leaf.slidePhase) {
            leaf.slideOffset -= leaf.slideSpeed * step;
            if (leaf.slideOffset < 0.0f || leaf.slideSpeed == 0.0f) {
                leaf.slideOffset = 0.0f;
                if (leaf.outSpeed != 0.0f)
                    leaf.slidePhase = false;
                else
                    leaf.state = kDoorClosed;
            }
        } else {
            leaf.outOffset -= leaf.outSpeed * step;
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

void CKZRCarDoor::ViewerInitNode(double now)
{
    if (listSource && listSource->kind == kTrainNodeDoor)
        definition = ReadDoorDefinition(*static_cast<const CTrainSrcDoor*>(listSource));
    const CarDoorDefinition& d = definition;
    if (!d.HasLeaves()) {
        PrepareLeaf(leaves[0], d.slideDistance, d.slideTime, d.outDistance, d.outTime, d.swingAngle, d.swingTime, now);
        leaves[1] = CarDoorLeafState{};
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const CarDoorLeafDefinition& l = d.leaves[i];
        PrepareLeaf(leaves[i], l.slideDistance, l.slideTime, l.outDistance, l.outTime, l.swingAngle, l.swingTime, now);
    }
}

void CKZRCarDoor::Open()
{
    for (int i = 0; i < LeafCount(); ++i)
        if (LeafPresent(i))
            OpenLeaf(leaves[i], definition.Swings());
}

void CKZRCarDoor::Close()
{
    for (int i = 0; i < LeafCount(); ++i)
        if (LeafPresent(i))
            CloseLeaf(leaves[i], definition.Swings());
}

void CKZRCarDoor::Pause()
{
    for (int i = 0; i < LeafCount(); ++i)
        if (LeafPresent(i))
            PauseLeaf(leaves[i]);
}

void CKZRCarDoor::Animate(double now)
{
    for (int i = 0; i < LeafCount(); ++i) {
        CarDoorLeafState& leaf = leaves[i];
        const double dt = now - leaf.lastTime;
        leaf.lastTime = now;
        if (!LeafPresent(i) || dt <= 0.0)
            continue;
        if (definition.Swings())
            AnimateSwing(leaf, dt);
        else
            AnimateTwoPhase(leaf, dt);
    }
}

CKZRCarDoor::LeafTransform CKZRCarDoor::GetLeafTransform(int leaf) const
{
    LeafTransform t;
    const int i = leaf == 1 ? 1 : 0;
    const CarDoorLeafState& s = leaves[i];
    const Vec3d base = definition.HasLeaves() ? definition.leaves[i].base : Vec3d{};
    if (definition.Swings()) {
        t.pivot = definition.HasLeaves() ? base : Vec3d{definition.hingeX, 0.0, definition.hingeZ};
        t.translation = definition.HasLeaves() ? base : Vec3d{};
        t.turnDegrees = -(s.swingAngle * s.swingSign);
        return t;
    }
    t.translation = Vec3d{s.slideOffset * s.slideSign, 0.0, s.outOffset * s.outSign} + base;
    return t;
}

// [SECTION] Car operations

namespace {

template <typename Action>
bool ForMatchingDoors(const CKZRCar& car, std::int32_t side, std::int32_t number, std::int32_t mode, Action action)
{
    bool matched = false;
    for (CKZRCarNode* n = car.GetList(CKZRCar::kDoors); n; n = n->NextNode()) {
        auto* door = static_cast<CKZRCarDoor*>(n);
        const CarDoorDefinition& d = door->definition;
        // A car turned round has its sides swapped.
        const std::int32_t doorSide = car.reversed ? 1 - d.side : d.side;
        if (d.mode != mode || (number != -1 && d.number != number) || doorSide != side)
            continue;
        action(*door);
        matched = true;
    }
    return matched;
}

} // namespace

CKZRCarDoor* CKZRCar::FindDoor(std::int32_t number) const
{
    for (CKZRCarNode* n = GetList(kDoors); n; n = n->NextNode()) {
        auto* door = static_cast<CKZRCarDoor*>(n);
        if (door->definition.number == number)
            return door;
    }
    return nullptr;
}

void CKZRCar::OpenDoor(std::int32_t number)
{
    if (CKZRCarDoor* door = FindDoor(number))
        door->Open();
}

void CKZRCar::CloseDoor(std::int32_t number)
{
    if (CKZRCarDoor* door = FindDoor(number))
        door->Close();
}

void CKZRCar::PauseDoor(std::int32_t number)
{
    if (CKZRCarDoor* door = FindDoor(number))
        door->Pause();
}

bool CKZRCar::OpenDoorSide(std::int32_t side, std::int32_t number, std::int32_t mode)
{
    return ForMatchingDoors(*this, side, number, mode, [](CKZRCarDoor& d) { d.Open(); });
}

bool CKZRCar::CloseDoorSide(std::int32_t side, std::int32_t number, std::int32_t mode)
{
    return ForMatchingDoors(*this, side, number, mode, [](CKZRCarDoor& d) { d.Close(); });
}

bool CKZRCar::PauseDoorSide(std::int32_t side, std::int32_t number, std::int32_t mode)
{
    return ForMatchingDoors(*this, side, number, mode, [](CKZRCarDoor& d) { d.Pause(); });
}

std::int32_t CKZRCar::GetDoorMode(std::int32_t number) const
{
    const CKZRCarDoor* door = FindDoor(number);
    return door ? door->definition.mode : 0;
}

std::int32_t CKZRCar::GetDoorSide(std::int32_t number) const
{
    const CKZRCarDoor* door = FindDoor(number);
    return door ? door->definition.side : 0;
}

std::int32_t CKZRCar::GetDoorStatus(std::int32_t number) const
{
    const CKZRCarDoor* door = FindDoor(number);
    return door ? door->GetStatus() : -1;
}

std::int32_t CKZRCar::GetDoorType(std::int32_t number) const
{
    const CKZRCarDoor* door = FindDoor(number);
    if (!door)
        return 0;
    const CarDoorDefinition& d = door->definition;
    if (!d.HasLeaves())
        return d.type;
    return d.leafKind == kLeafSwing ? 1 : 0;
}

void CKZRCar::UpdateDoors(double now)
{
    for (CKZRCarNode* n = GetList(kDoors); n; n = n->NextNode())
        static_cast<CKZRCarDoor*>(n)->Animate(now);
    UpdateDoorIndicators(now);
}

// [SECTION] Indicators

void CKZRCar::SetDoorIndicatorMode(std::int32_t mode, double now)
{
    run.doorIndicatorMode = mode;
    run.doorIndicatorBlinkTime = 0.0;
    UpdateDoorIndicators(now);
}

void CKZRCar::UpdateDoorIndicators(double now)
{
    CarRunState& r = run;
    switch (r.doorIndicatorMode) {
    case 3:
        r.doorIndicator[0] = r.doorIndicator[1] = true;
        return;
    case 1:
        r.doorIndicator[0] = r.doorIndicator[1] = false;
        return;
    case 2:
        if (now - r.doorIndicatorBlinkTime > 0.8) {
            r.doorIndicator[0] = !r.doorIndicator[0];
            r.doorIndicator[1] = !r.doorIndicator[1];
            r.doorIndicatorBlinkTime = now;
        }
        return;
    default:
        break;
    }
    bool lit[2] = {false, false};
    for (CKZRCarNode* n = GetList(kDoors); n; n = n->NextNode()) {
        const auto* door = static_cast<CKZRCarDoor*>(n);
        if (door->definition.mode != 0)
            continue;
        const std::int32_t s = door->GetStatus();
        if (s == kDoorOpen || s == kDoorOpening || s == kDoorClosing || s == kDoorOpeningPaused)
            lit[door->definition.side == 1 ? 1 : 0] = true;
    }
    r.doorIndicator[0] = lit[0];
    r.doorIndicator[1] = lit[1];
}
