#pragma once
// CKZRSYSCamera: a fixed ground camera of the layout. The viewer can switch
// to it; it can follow passing trains that pass its train filter within a
// detection distance. The editor keeps its settings; the run works on
// copies it makes when the viewer starts and keeps them itself.
#include <cstdint>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/run/camera_offset.h"

class CDiskFile;

struct KZRDataUndoInfo_CAMERA_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00013041;
    float traceRange;
    std::uint8_t traceTailMode;
    std::uint8_t traceMode;
    std::uint8_t inViewMode;
    std::uint8_t pad0;
    float fov;
    std::uint8_t parkedTrainAct;
    std::uint8_t outViewMode;
    std::uint8_t noPanning;
    std::uint8_t reservedFlag;
    float reservedValue1;
    float reservedValue2;
};
static_assert(sizeof(KZRDataUndoInfo_CAMERA_PARAM) == 24);

struct KZRDataUndoInfo_CAMERA_TRAIN {
    static constexpr UndoTypeKey kUndoType = 0x00013042;
    static constexpr int kNumberUnits = 24;
    std::int32_t trainFilterMode;
    std::int32_t trainFilterID;
    std::int32_t trainFilterType;
    char16_t trainFilterNumber[kNumberUnits];
};
static_assert(sizeof(KZRDataUndoInfo_CAMERA_TRAIN) == 60);

class CKZRSYSCamera : public CKZRData {
public:
    enum Tag : std::uint32_t {
        kTagRangeAndFov = 0x20500, // float traceRange, float fov
        kTagSwitches = 0x20501,    // six 4-byte bools
        kTagReserved = 0x20503,    // bool, two floats
        kTagTrainFilter = 0x20504, // mode, id, type, 48 bytes of train number
    };
    static constexpr std::int32_t kUndoGroupCamera = 1011;
    static constexpr int kNumberUnits = KZRDataUndoInfo_CAMERA_TRAIN::kNumberUnits;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectsRemoved(const RemovedObjects& removed) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;
    // While the viewer runs the layout: the camera's own place, 50 above
    // the object; otherwise the object's position.
    Vec3d* GetPosition() override;
    void SetPosition(const Vec3d& point) override;

    // The camera's records of the older stream format, from just after its
    // section head up to the section's end record. False when the stream
    // ends or a record's size cannot be right.
    bool LoadOldFormatCamera(CDiskFile& file);

    // Undoable edits (group 1011), each kept within its range: angle of view
    // 10..220, detection distance 20..8000, filter mode 0..3, train id
    // 0..65535 (a negative id read as unsigned is above it), train number 23
    // characters.
    void SetViewSettings(float newFov, bool newTraceMode);
    void SetTraceSettings(float range, bool inView, bool tail, bool parked, bool outView, bool noPan);
    void SetTrainFilter(int mode, int type, const char16_t* number, std::int64_t trainId);
    void PushUndoParam();
    void PushUndoTrain();

    float traceRange = 300.0f; // mm
    float fov = 45.0f;         // degrees
    bool traceTailMode = false;
    bool traceMode = false;
    bool parkedTrainAct = false;
    bool inViewMode = false;
    bool outViewMode = true;
    bool noPanning = false;
    bool reservedFlag = false;
    float reservedValue1 = 0.05f;
    float reservedValue2 = 0.05f;
    std::int32_t trainFilterMode = 0; // 0 all, 1 train number, 2 train type, 3 train id
    std::int32_t trainFilterID = 0;
    std::int32_t trainFilterType = 0;
    char16_t trainFilterNumber[kNumberUnits] = {};
    CCameraOffset offset;
};
