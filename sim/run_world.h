#pragma once
// CRunWorld: the running world as the simulation reaches it. The viewer's
// world of a run (CViewerWorld) takes this role: it sorts the document's
// objects into run lists, steps them and draws them; the simulation asks it
// for the running objects, the ATS presences and triggers, the camera
// control, and the services of the drawn world (the sky, the ground's
// pictures, the emitter grid, the driving input).
#include <cstdint>
#include <vector>

#include "core/base/result.h"
#include "layout/document/scene/view_camera.h"
#include "sim/view_camera_control.h"

class CKZRData;
class CKZRDocument;
class CKZRRailPoint;
class CKZRRailTurntable;
class CKZRSYSATS;
class CKZRSYSCamera;
class CKZRSYSTrain;
class CRunSky;
class CTrainDriveInput;
class CViewEmitterGrid;
class CXTexture;

// Who stands on an ATS point.
struct ATSPresence {
    CKZRSYSTrain* currentTrain = nullptr;
    CKZRSYSTrain* lastTrain = nullptr;
    std::int32_t state = 0;
    std::int32_t count = 0;
};

class CRunWorld {
public:
    virtual ~CRunWorld() = default;

    // [SECTION] The document and the views
    virtual CKZRDocument& GetDocument() const = 0;
    virtual CViewCameraControl& CameraControl() = 0;
    virtual CViewCamera& RenderCamera() = 0;

    // [SECTION] Running objects (newest first; running trains only)
    virtual const std::vector<CKZRSYSTrain*>& Trains() const = 0;
    virtual const std::vector<CKZRRailPoint*>& Points() const = 0;
    virtual const std::vector<CKZRRailTurntable*>& Turntables() const = 0;
    virtual CKZRSYSATS* FindATS(std::int32_t id) const = 0;
    virtual CKZRSYSTrain* FindTrain(std::int32_t id) const = 0;
    virtual CKZRSYSTrain* GetFollowedTrain(const CKZRSYSCamera* camera) const = 0;
    // A train made during the run (split off), at the head of the train list.
    virtual void AddTrain(CKZRSYSTrain* train) = 0;
    // Ids of objects made during the run: the document's run counter.
    virtual std::int32_t NextRunId() = 0;

    // [SECTION] ATS points
    virtual ATSPresence& Presence(const CKZRSYSATS* ats) = 0;
    virtual void QueueATSTrigger(CKZRSYSATS* ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) = 0;
    // 0, or E_FAIL when the train id names no running train or the ATS id no
    // ATS.
    virtual HRESULT CallATS(std::int32_t trainId, std::int32_t atsId) = 0;

    // [SECTION] The drawn world
    // A bell or level crossing that asks to sound this frame.
    virtual void AddSoundCandidate(CKZRData* object, double distance) = 0;
    virtual CRunSky& Sky() = 0;
    virtual const CTrainDriveInput& DriveInput() const = 0;
    // The emitters near the camera (null between runs).
    virtual CViewEmitterGrid* EmitterGrid() const = 0;
    // The pictures of the layout's resources: whether the run has them, and
    // the one with the id (null when there is none).
    virtual bool HasLayoutTextures() const = 0;
    virtual CXTexture* FindLayoutTexture(std::int32_t id) const = 0;
    // The ground's picture of the layer from the layout's resource with the
    // id, and back to the layout's own; nothing between runs.
    virtual void SetTerrainTexture(std::int32_t layer, std::int32_t resourceId) = 0;
    virtual void ResetTerrainTexture(std::int32_t layer) = 0;
};
