#pragma once
// The edit types of CKZRData::SetEditParam, the one entry through which the
// document applies an edit to every selected object, and the value records
// passed with them (by pointer). Tools, panels, key commands and scripts
// build these records.
//
// The base class handles the common types. Emitters (200 to 215), points
// (300 to 302), signals (310, 311) and piers take their own types in their
// own SetEditParam and hand every other type to the base, which answers
// false for a class type.
#include <cstdint>

#include "core/math/geometry.h"
#include "layout/objects/base/services/object_roles.h"

class CObjectDocument;

enum EditType : int {
    kEditColour = 1,        // EditColourValue
    kEditPlacement = 2,     // EditPlacementValue
    kEditOffset = 3,        // EditOffsetValue
    kEditPosition = 4,      // EditPositionValue
    kEditAngle = 5,         // float, degrees
    kEditSelect = 6,        // std::uint8_t flag
    kEditLocked = 7,        // std::uint8_t flag
    kEditVisible = 8,       // std::uint8_t flag (visible)
    kEditDragUpdate = 9,    // EditDragValue
    kEditDragEnd = 10,      // EditDragValue
    kEditDragCancel = 11,   // no value
    kEditManualHeight = 12, // std::uint8_t flag
    kEditPlanPosition = 20, // EditPlanPositionValue
    kEditHeight = 21,       // EditHeightValue
    kEditRefitHeight = 22,  // no value
    kEditUndergroundLightOn = 30,
    kEditUndergroundLightOff = 31,
    kEditCopyToDocument = 100, // EditCopyTargetValue
    // Class types: emitters 200..215, points 300..302, signals 310..311.
    kEditFirstEmitterType = 200,
    kEditLastEmitterType = 215,
    kEditFirstPointType = 300,
    kEditLastPointType = 302,
    kEditFirstSignalType = 310,
    kEditLastSignalType = 311,
};

struct EditColourValue {
    float r, g, b;
};

struct EditPlacementValue {
    double x, y, z;
    float angle; // degrees
    std::uint8_t applyHeight;
};

struct EditOffsetValue {
    double x, y, z;
    float angle;        // degrees, turned about the pivot
    const Vec3d* pivot; // null: each object turns in place
    std::uint8_t autoFit;
};

struct EditPositionValue {
    double x, y, z;
    std::uint8_t applyHeight;
};

// Totals since the drag began.
struct EditDragValue {
    double x, y, z;
    float angle;
    const Vec3d* pivot;
};

struct EditPlanPositionValue {
    double x, z;
};

struct EditHeightValue {
    double y;
};

struct EditCopyTargetValue {
    CObjectDocument* targetDocument;
    CObjectTreeNode* parentNode; // in the target document
};

// What a part replacement asks of the object (CKZRData::ReplacePart).
struct PartReplacementRule {
    bool shift = false; // move the object by (dx, dy, dz) in its own frame
    double dx = 0.0, dy = 0.0, dz = 0.0;
    bool length = false; // keep the length within [minLength, maxLength]
    float minLength = 0.0f, maxLength = 0.0f;
};

// Undo group kinds of the object edits.
enum ObjectEditUndoKind : std::int32_t {
    kUndoGroupName = 4,
    kUndoGroupColour = 8,
    kUndoGroupMove = 9,
    kUndoGroupSelection = 11,
    kUndoGroupLocked = 12,
    kUndoGroupHidden = 13,
    kUndoGroupLevelTag = 16,
    kUndoGroupHeight = 100,
    kUndoGroupRotation = 102,
};
