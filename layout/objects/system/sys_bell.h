#pragma once
// CKZRSYSBell: a system object that plays a sound of the layout's resources
// at its place. The editor keeps which sound, whether it is placed in 3D,
// loops or starts by itself, and the radius within which it is heard; the
// playing belongs to the run, which keeps its own copies of them.
#include <cstdint>
#include <string>

#include "layout/objects/base/object/layout_object.h"

class COptionResource;

struct KZRDataUndoInfo_BELL_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00013031;
    std::int32_t soundResourceId;
    std::uint8_t sound3D;
    std::uint8_t loop;
    std::uint8_t autoStart;
    double audibleRadius;
};

class CKZRSYSBell : public CKZRData {
public:
    static constexpr std::uint32_t kChunkSettings = 0x20160;
    static constexpr std::int32_t kUndoGroupBell = 1010;
    static constexpr double kMinRadius = 1.0;
    static constexpr double kMaxRadius = 10000.0;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectRemoved(CKZRData* removed) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;
    // While the viewer runs, the place the sound comes from: a script or a
    // motion path moves the sound, never the object, so the run leaves the
    // layout as it was. Outside a run, the object's place.
    Vec3d* GetPosition() override;
    void SetPosition(const Vec3d& point) override;

    // The bell's own records of the older stream format, read from just
    // after its section head up to the section's end record. False when the
    // stream ends or a record's size cannot be right.
    bool LoadOldFormatBell(CDiskFile& file);

    // Undoable edits (one group each); the radius is kept within 1..10000.
    void EditFlags(bool newSound3D, bool newLoop, bool newAutoStart);
    void EditRadius(double radius);
    void PushUndoBellParam();

    std::int32_t soundResourceId = 0;
    std::uint8_t sound3D = 1;
    std::uint8_t loop = 0;
    std::uint8_t autoStart = 0;
    double audibleRadius = 400.0; // mm
    // Run-time chain of bells in the viewer (by id, 0: none).
    std::uint32_t nextBellId = 0;
};
