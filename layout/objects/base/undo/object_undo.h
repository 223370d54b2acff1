#pragma once
// The undo snapshots of the fields every layout object has. Plain structures
// copied byte for byte into undo records; each has its own stable type key
// (record kind 1, layout objects, in the high half).
#include <cstdint>

#include "core/math/geometry.h"
#include "layout/objects/base/undo/undo_record.h"

class CKZRParts;

struct KZRDataUndoInfo_LINKID {
    static constexpr UndoTypeKey kUndoType = 0x00010001;
    std::int32_t parentId;
    std::int32_t previousId;
    std::int32_t nextId;
    std::int32_t firstChildId;
};

// The record's text is the name.
struct KZRDataUndoInfo_NAME {
    static constexpr UndoTypeKey kUndoType = 0x00010002;
    std::int32_t length;
};

struct KZRDataUndoInfo_BINDTREE {
    static constexpr UndoTypeKey kUndoType = 0x00010003;
    std::int32_t nodeId;
    std::int32_t parentId;
    std::int32_t previousId;
    std::int32_t nextId;
    std::int32_t firstChildId;
};

struct KZRDataUndoInfo_SETCOLOR {
    static constexpr UndoTypeKey kUndoType = 0x00010004;
    float colour[4];
    std::uint8_t hideModel;
    std::uint8_t undergroundLight;
};

struct KZRDataUndoInfo_EDITPOS {
    static constexpr UndoTypeKey kUndoType = 0x00010005;
    Vec3d position;
    Vec3d secondPoint;
    Vec3d previousPosition;
};

struct KZRDataUndoInfo_EDITROTATEY {
    static constexpr UndoTypeKey kUndoType = 0x00010006;
    float rotation;
};

struct KZRDataUndoInfo_EDITROTATEZ {
    static constexpr UndoTypeKey kUndoType = 0x00010007;
    float rotationZ;
};

struct KZRDataUndoInfo_SETMOVE {
    static constexpr UndoTypeKey kUndoType = 0x00010008;
    Vec3d position;
    Vec3d secondPoint;
    float rotation;
    float rotationZ;
    float lengthScale;
    float fitLength;
    float fitOffsetX;
    float fitOffsetZ;
    std::uint8_t manualHeight;
    Vec3d previousPosition;
};

struct KZRDataUndoInfo_FLEX {
    static constexpr UndoTypeKey kUndoType = 0x00010009;
    std::uint8_t isCurve;
    Vec3d curvePoints[4];
};

struct KZRDataUndoInfo_LEVELTAG {
    static constexpr UndoTypeKey kUndoType = 0x0001000A;
    std::uint8_t noJointAcrossLevelTags;
};

struct KZRDataUndoInfo_REPLACE {
    static constexpr UndoTypeKey kUndoType = 0x0001000B;
    Vec3d position;
    Vec3d secondPoint;
    float rotation;
    float lengthScale;
    // The part's id (0: none), found again among the installed parts when
    // the record is applied.
    std::uint32_t partId;
};

struct KZRDataUndoInfo_ScriptDelete {
    static constexpr UndoTypeKey kUndoType = 0x0001000C;
    std::int32_t scriptId;
};

struct KZRDataUndoInfo_TreeStatus {
    static constexpr UndoTypeKey kUndoType = 0x0001000D;
    std::int32_t objectId;
    std::uint8_t selected;
    std::uint8_t locked;
    std::uint8_t expanded;
    std::uint8_t hidden;
};
