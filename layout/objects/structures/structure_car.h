#pragma once
// CKZRStructureCar: a road vehicle. It keeps two light settings and a link
// to another object of the layout, and while a motion path drives it in the
// viewer, the place and turn it had at the viewer's start.
//
// The link is held by the other object's id and resolved through the
// document's object list whenever it is used: a pointer kept across the
// removal of the other object would dangle. When that object is removed the
// link is cleared (with an undo record, so undoing the removal brings both
// back together).
#include <cstdint>
#include <memory>

#include "layout/objects/base/object/layout_object.h"

struct KZRDataUndoInfo_QJCAR_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00012021;
    std::uint8_t lightsOn;
    std::uint8_t lightsOffByDay;
};

// The vehicle's link (the id of the linked object, 0 for none).
struct KZRDataUndoInfo_QJCAR_LINK {
    static constexpr UndoTypeKey kUndoType = 0x00012022;
    std::uint32_t linkedObjectId;
};

class CKZRStructureCar : public CKZRData {
public:
    static constexpr std::uint32_t kChunkLink = 0x20180;
    static constexpr std::uint32_t kChunkLights = 0x20181;
    static constexpr std::int32_t kUndoGroupCar = 1025;

    CKZRStructureCar();
    ~CKZRStructureCar() override;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectsRemoved(const RemovedObjects& removed) override;
    void ViewerInit() override;
    void ViewerRelease() override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void AfterLoad() override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // The linked object, looked up by id in the document's list; null when
    // there is none or no object has that id any more.
    CKZRData* GetLinkedObject() const;
    // Ties the vehicle to the object (null unties); no undo record.
    void SetLinkedObject(const CKZRData* object);
    std::uint32_t GetLinkedObjectId() const { return linkedObjectId; }
    // The turn a motion path gives the vehicle while the viewer runs (yaw
    // and the second angle); the run's end puts the saved turn back.
    void SetRotation(float yaw, float second)
    {
        rotation = yaw;
        rotationZ = second;
    }
    // Whether its light models and lamps shine in the run: its lights are
    // on, and it is night, or it stands underground, or it keeps its lights
    // on by day.
    bool RunLightsShown(bool daytime) const;

    // Undoable edits of the light settings (one group each).
    void EditLightsOn(bool flag);
    void EditLightsOffByDay(bool flag);
    void PushUndoCarParam();
    void PushUndoCarLink();

    std::uint8_t lightsOn = 1;
    std::uint8_t lightsOffByDay = 0; // off in daylight, except underground
    // The turn (rotation, rotationZ) and place at the viewer's start.
    float savedRotation[2] = {0.0f, 0.0f};
    Vec3d savedPosition;
    // Run-time chain of road vehicles in the viewer (by id, 0: none).
    std::uint32_t nextVehicleId = 0;
    // The light settings as the layout runs with them.
    std::uint8_t runLightsOn = 0;
    std::uint8_t runLightsOffByDay = 0;

private:
    std::uint32_t linkedObjectId = 0;
    // Set between ViewerInit and ViewerRelease: only a saved place is put back.
    bool m_viewerStateSaved = false;
};
