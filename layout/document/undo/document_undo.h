#pragma once
// The snapshot structures the layout document pushes and applies itself
// (record kind 2), and those of the sky (record kind 11). Each is copied byte
// for byte into a record and applied only when the record's length equals
// the structure's. The keys are fixed numbers: never reuse or renumber one.
#include <cstdint>

#include "layout/objects/base/undo/undo_record.h"

// [SECTION] Document settings and texts (object id: the document id)

struct KZRDocUndoInfo_NAME {
    static constexpr UndoTypeKey kUndoType = 0x00020001;
    char16_t title[260]; // zero-terminated, cut to 259 units
};

struct KZRDocUndoInfo_COPYRIGHT {
    static constexpr UndoTypeKey kUndoType = 0x00020002;
    char author[520]; // UTF-8, zero-terminated, cut to 519 bytes
};

struct KZRDocUndoInfo_GUIDE {
    static constexpr UndoTypeKey kUndoType = 0x00020003;
    char description[2048]; // UTF-8, zero-terminated, cut to 2047 bytes
};

struct KZRDocUndoInfo_Focus {
    static constexpr UndoTypeKey kUndoType = 0x00020004;
    // Focus near, focus far, out-of-focus near, out-of-focus far, blur.
    float focus[5];
};

struct KZRDocUndoInfo_SSAO {
    static constexpr UndoTypeKey kUndoType = 0x00020005;
    float ssao;
};

struct KZRDocUndoInfo_GUMMA {
    static constexpr UndoTypeKey kUndoType = 0x00020006;
    float gamma;
    float exposure;
};

// The plan colours block of the document.
struct DocumentPlanColours {
    bool colourSelected = true;
    float selectionColour[4] = {1.0f, 1.0f, 0.7f, 1.0f};
    bool colourByHeight = true;
    double heightMin = 0.0;
    double heightMax = 120.0;
    float heightColour[4] = {162.0f / 255.0f, 250.0f / 255.0f, 246.0f / 255.0f, 1.0f};
};

struct KZRDocUndoInfo_D2DCOLOR {
    static constexpr UndoTypeKey kUndoType = 0x00020007;
    DocumentPlanColours colours;
};

// The start settings of the viewer: one block, saved in 0x10081 to 0x10085.
struct DocumentStartSettings {
    bool lowerLand = false;      // the viewer draws the land 1 mm lower
    std::int32_t startTrain = 0; // object id; 0 = the default train
    bool showSystemCamera = false;
    bool startAtSetCoordinates = false;
    double cameraFrom[3] = {};
    double cameraAt[3] = {};
    double fieldOfView = 0.0;  // degrees
    std::int32_t startAts = 0; // object id; 0 = none
    bool startAtsReversed = false;
};

struct KZRDocUndoInfo_VIEWINIT {
    static constexpr UndoTypeKey kUndoType = 0x00020008;
    DocumentStartSettings settings;
};

struct KZRDocUndoInfo_OBJRESUMELINK {
    static constexpr UndoTypeKey kUndoType = 0x00020009;
    std::int32_t documentId;
};

// [SECTION] Creation and deletion (object id 0)

struct KZRDataUndoInfo_OBJCREATE {
    static constexpr UndoTypeKey kUndoType = 0x0002000A;
    std::int32_t objectId;
};

struct KZRDataUndoInfo_OBJDelete {
    static constexpr UndoTypeKey kUndoType = 0x0002000B;
    std::int32_t objectId;
    std::int32_t partId; // 0 for an object without a part
};

struct KZRDataUndoInfo_LABELCREATE {
    static constexpr UndoTypeKey kUndoType = 0x0002000C;
    std::int32_t labelId;
};

struct KZRDataUndoInfo_LabelDelete {
    static constexpr UndoTypeKey kUndoType = 0x0002000D;
    std::int32_t labelId;
};

struct KZRDataUndoInfo_KASENCREATE {
    static constexpr UndoTypeKey kUndoType = 0x0002000E;
    std::int32_t wireId;
};

struct KZRDataUndoInfo_KasenDelete {
    static constexpr UndoTypeKey kUndoType = 0x0002000F;
    std::int32_t wireId;
};

// [SECTION] Sky (record kind 11, object id 0; applied by the sky)

struct KZRSKYDOMEUndoInfo_NAME {
    static constexpr UndoTypeKey kUndoType = 0x000B0001;
    char16_t name[48];
};

struct KZRSKYDOMEUndoInfo_PARAMCLOUD {
    static constexpr UndoTypeKey kUndoType = 0x000B0002;
    std::uint8_t shown[2];
    std::int32_t blend[2];
};

struct KZRSKYDOMEUndoInfo_FACTOR {
    static constexpr UndoTypeKey kUndoType = 0x000B0003;
    float skyBlend;
    float cloudOpacity;
    float layerOpacity[2];
    std::uint8_t following; // the one-byte sky member stored after them
};

struct KZRSKYDOMEUndoInfo_WEATHER {
    static constexpr UndoTypeKey kUndoType = 0x000B0004;
    std::int32_t weather;
    std::int32_t fogType;
    float fogPower;
};

struct KZRSKYDOMEUndoInfo_SUN {
    static constexpr UndoTypeKey kUndoType = 0x000B0005;
    std::int32_t sunlightType;
    float longitude;
    float latitude;
    float bloom;
    std::uint8_t fixedUndergroundShadow;
};

struct KZRSKYDOMEUndoInfo_SOUND {
    static constexpr UndoTypeKey kUndoType = 0x000B0006;
    float doppler;
};
