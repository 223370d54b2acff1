#pragma once
// CRunWorld: the running world as the simulation reaches it. The viewer's
// world of a run (CViewerWorld) takes this role: it sorts the document's
// objects into run lists, steps them and draws them; the simulation asks it
// for the running objects, the ATS presences and triggers, the camera
// control, and the services of the drawn world (the sky, the ground's
// pictures, the emitter grid, the driving input, the objects' own model
// copies).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/render_handle.h"
#include "core/base/result.h"
#include "core/math/geometry.h"
#include "layout/document/scene/view_camera.h"
#include "layout/parts/part_model_handle.h"
#include "sim/view_camera_control.h"

class CKZRData;
class CKZRDocument;
class CKZRParts;
class CKZRRailPoint;
class CKZRRailTurntable;
class CKZRSYSATS;
class CKZRSYSCamera;
class CKZRSYSEmitter;
class CKZRSYSTrain;
class CRunSky;
class CTrainDriveInput;
class CViewEmitterGrid;

// Who stands on an ATS point.
struct ATSPresence {
    CKZRSYSTrain* currentTrain = nullptr;
    CKZRSYSTrain* lastTrain = nullptr;
    std::int32_t state = 0;
    std::int32_t count = 0;
};

// The picture an emitter's particles are drawn with (the drawn world's
// texture, opaque to the run) and its size in pixels.
struct RunParticleTexture {
    RenderTextureHandle texture = nullptr;
    float width = 128.0f, height = 128.0f;
};

// How a flexible rail bends its own model copies: the curve's ends and
// handles, the samples it takes, and how far the copy first rises over the
// part's length (0: it stays flat).
struct RunModelBend {
    Vec3f ends[2];
    Vec3f controls[2];
    int samples = 0;
    float rise = 0.0f;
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
    // The picture of the emitter's particles: the picture of the layout's
    // resources it names, or else the built-in emitter texture of its
    // system index; none in a run without textures.
    virtual RunParticleTexture ParticleTexture(const CKZRSYSEmitter& emitter) const = 0;
    // The ground's picture of the layer from the layout's resource with the
    // id, and back to the layout's own; nothing between runs.
    virtual void SetTerrainTexture(std::int32_t layer, std::int32_t resourceId) = 0;
    virtual void ResetTerrainTexture(std::int32_t layer) = 0;

    // [SECTION] The drawn models (an object's own copies, as ObjectModelPtr;
    // null where the part has no model in the slot or nothing is drawn)
    // A copy of the part's slot model `tag` stretched by `rise` over the
    // part's slope (slope mode 1) or spiral.
    virtual std::unique_ptr<void, void (*)(PartModelHandle)> StretchedModel(const CKZRParts& part, std::uint32_t tag,
                                                                            float rise) = 0;
    // A copy of the part's structure model in slot `slot` (0 for the first,
    // 0x1400) bent along a flexible rail's curve.
    virtual std::unique_ptr<void, void (*)(PartModelHandle)> BentModel(const CKZRParts& part, int slot,
                                                                       const RunModelBend& bend) = 0;
    // The key of the part's own wave in the application's sound bank, kept
    // when its models were built; 0 for none.
    virtual std::int32_t PartSoundKey(const CKZRParts& part) const = 0;
};
