#pragma once
// Undo snapshots of a train and of its cars. The train's records (kind 1,
// keyed by the train's object id) restore its settings and its car list;
// the cars' records (kind 10, keyed by the car id) restore one car's
// settings. Deleting a train pushes both for every car, so undoing the
// delete brings the cars back with their ids, order and settings.
#include <cstdint>

#include "layout/objects/base/undo/undo_record.h"

// [SECTION] Train records

struct KZRTRAINUndoInfo_NUMBER {
    static constexpr UndoTypeKey kUndoType = 0x00013071;
    char16_t trainNumber[24];
};
struct KZRTRAINUndoInfo_MEMO {
    static constexpr UndoTypeKey kUndoType = 0x00013072;
    char16_t memo[256];
};
struct KZRTRAINUndoInfo_TRAINCODE {
    static constexpr UndoTypeKey kUndoType = 0x00013073;
    std::int32_t trainTypeCode;
};
struct KZRTRAINUndoInfo_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00013074;
    float soundRadius;
    std::int32_t soundMode;
    std::int32_t gauge;
    std::int32_t flags;
    std::int32_t flags2;
    std::uint8_t undergroundLightOff;
    std::uint8_t dummy;
};
struct KZRTRAINUndoInfo_SPEED {
    static constexpr UndoTypeKey kUndoType = 0x00013075;
    float catalogMaxSpeed;
    float maxSpeed;
    std::uint8_t reverseFormation;
    std::uint8_t reverseDirection;
    float accelFactor;
    float decelFactor;
    std::uint8_t factorOnVoltage;
    std::uint8_t autoStart;
    std::int32_t startTime;
    std::int32_t targetSpeed;
    std::int32_t targetDistance;
    std::uint8_t dummy;
};
struct KZRTRAINUndoInfo_GRAPH {
    static constexpr UndoTypeKey kUndoType = 0x00013076;
    float accelCurve[101];
};
// The cars in formation order; a longer train records its first 256.
struct KZRTRAINUndoInfo_CARLIST {
    static constexpr UndoTypeKey kUndoType = 0x00013077;
    static constexpr int kCars = 256;
    std::int32_t carIds[kCars];
};
// A car was created: undo removes it again.
struct KZRDTRAINUndoInfo_CARCREATE {
    static constexpr UndoTypeKey kUndoType = 0x00013078;
    std::int32_t carId;
};
// A car was removed: undo makes it again from its part behind the car that
// stood in front of it (at the front when that is gone).
struct KZRTRAINUndoInfo_CARDelete {
    static constexpr UndoTypeKey kUndoType = 0x00013079;
    std::int32_t carId;
    std::int32_t partKey;
    std::int32_t frontCarId;
};

// [SECTION] Car records

struct KZRCarUndoInfo_DISP {
    static constexpr UndoTypeKey kUndoType = 0x000A0001;
    std::uint8_t reserved;
    std::uint8_t reversed;
    std::uint8_t smoke;
    std::uint8_t headmarkDisplay[8];
    std::uint8_t textureColourKey;
};
struct KZRCarUndoInfo_LIGHT {
    static constexpr UndoTypeKey kUndoType = 0x000A0002;
    // Head, tail, room, shunting indicator, EG, destination sign, LED sign,
    // cab room (smoke is in DISP).
    std::uint8_t switches[8];
};
struct KZRCarUndoInfo_OPTION {
    static constexpr UndoTypeKey kUndoType = 0x000A0003;
    std::uint8_t optionDisplay[16];
};
struct KZRCarUndoInfo_PANTOGRAPH {
    static constexpr UndoTypeKey kUndoType = 0x000A0004;
    std::int32_t nodeIds[8]; // 0 = empty entry
    std::uint8_t raised[8];
};
struct KZRCarUndoInfo_LIGHTPARAM {
    static constexpr UndoTypeKey kUndoType = 0x000A0005;
    float params[8][5]; // red, green, blue, alpha, intensity
};
struct KZRCarUndoInfo_OBJLINK {
    static constexpr UndoTypeKey kUndoType = 0x000A0006;
    struct Link {
        std::int32_t objectId;
        double offset[3];
        float angle;
    } links[4];
};
struct KZRCarUndoInfo_ONRAIL {
    static constexpr UndoTypeKey kUndoType = 0x000A0007;
    std::int32_t onRail;
    std::int32_t turntableId;
    std::int32_t pointId;
};
// The name travels as the record's text.
struct KZRCarUndoInfo_NAME {
    static constexpr UndoTypeKey kUndoType = 0x000A0008;
    std::int64_t length;
};
