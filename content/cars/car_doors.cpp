// The doors of a car: what the part defines of each door, a door's state in
// a run's record, the leaf transform the draw passes use and the queries by
// door number. The run moves them (CCarRun, sim/car_doors.cpp).
//
// Index
//   [SECTION] Definitions
//   [SECTION] Door node
//   [SECTION] Car queries
#include <cmath>
#include <cstddef>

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

const CarDoorRunState& CKZRCarDoor::StateIn(const CarRunState& run) const
{
    static const CarDoorRunState closed;
    const auto i = static_cast<std::size_t>(place);
    return i < run.doors.size() ? run.doors[i] : closed;
}

CKZRCarDoor::LeafTransform CKZRCarDoor::GetLeafTransform(const CarDoorRunState& state, int leaf) const
{
    LeafTransform t;
    const int i = leaf == 1 ? 1 : 0;
    const CarDoorLeafState& s = state.leaves[i];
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

// [SECTION] Car queries

CKZRCarDoor* CKZRCar::FindDoor(std::int32_t number) const
{
    for (CKZRCarNode* n = GetList(kDoors); n; n = n->NextNode()) {
        auto* door = static_cast<CKZRCarDoor*>(n);
        if (door->definition.number == number)
            return door;
    }
    return nullptr;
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

std::int32_t CKZRCar::GetDoorStatus(const CarRunState& run, std::int32_t number) const
{
    const CKZRCarDoor* door = FindDoor(number);
    return door ? door->StateIn(run).Status() : -1;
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
