#pragma once
// CViewerWorld: a layout document while it runs in the viewer. Start-up
// sorts the document's objects into typed run lists, lets every object
// prepare itself, chooses the train under control and the first view, and
// links ATS points to the track under them; every frame steps the world in
// a fixed order of kinds, settles train contacts, fires ATS points, routes
// the mouse, and chooses which sounds play; release takes it all down again
// and puts the layout back as it was, so a run never changes what is saved.
//
// Everything an object, train or ATS does in its own update belongs to the
// simulation runtime and reaches it through CViewRuntime; the simulation
// reaches the world back through its CRunWorld role. The world needs no
// window and no GPU.
//
// Index
//   [SECTION] Run records
//   [SECTION] Start-up and release (viewer_world.cpp)
//   [SECTION] Frame (viewer_world_frame.cpp)
//   [SECTION] Lookups
//   [SECTION] What the simulation asks of the drawn world
//   [SECTION] Members
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "layout/document/scene/view_camera.h"
#include "shell/viewer_service.h"
#include "sim/ats_run_state.h"
#include "sim/object_run_state.h"
#include "sim/run_world.h"
#include "sim/view_camera_control.h"

class CKZRData;
class CKZRDocument;
class CKZRRailPoint;
class CKZRRailSignal;
class CKZRRailTurntable;
class CKZRStructureBillboard;
class CKZRStructureCar;
class CKZRStructureCrossingQJ;
class CKZRSYSATS;
class CKZRSYSBell;
class CKZRSYSCamera;
class CKZRSYSEmitter;
class CKZRSYSMotionPath;
class CKZRSYSTrain;
class CTrainCar;
class CViewEmitterGrid;
class CRunSky;
class CTrainDriveInput;
class CViewResTextureList;
class CViewRunOverlays;
class CViewRuntime;
class CViewTerrain;
class CXDevice;
class CXTexture;

// [SECTION] Run records

// An ATS of the run beside the run's record of it (null when the run keeps
// none), so that the frame's detection searches for nothing.
struct RunningATS {
    CKZRSYSATS* ats = nullptr;
    ATSRunState* record = nullptr;
};

struct QueuedATSTrigger {
    CKZRSYSATS* ats = nullptr;
    CKZRSYSTrain* train = nullptr;
    std::uint8_t direction = 0;
    std::uint8_t direct = 0;
};

// A bell or level crossing that asks to sound this frame.
struct SoundCandidate {
    CKZRData* object = nullptr;
    double distance = 0.0;
};

// A running train's cars as they were at start-up.
struct StartFormation {
    CKZRSYSTrain* train = nullptr;
    std::vector<std::shared_ptr<CTrainCar>> cars;
};

// An overlay of the scene that can take the mouse (the mini-map); button 1
// is the left button.
class CViewMouseOverlay {
public:
    virtual bool MousePress(int button, int x, int y) { return false; }
    virtual bool MouseHold(int button, int x, int y) { return false; }
    virtual bool MouseRelease(int button, int x, int y) { return false; }

protected:
    ~CViewMouseOverlay() = default;
};

// The post-effect values of a run: focus near, focus far, out-of-focus
// near, out-of-focus far, blur strength, ambient occlusion, two gammas.
struct RunPostEffects {
    float focus[4] = {};
    float blur = 0.0f;
    float ambientOcclusion = 0.0f;
    float gamma[2] = {1.0f, 1.0f};
};

class CViewerWorld final : public CRunWorld {
public:
    static constexpr int kMaxPlayedSounds = 8;
    static constexpr int kMaxSoundTrains = 512;
    static constexpr int kMaxCycledTrains = 6000;
    static constexpr int kATSLinksPerPath = 16;
    static constexpr int kReverbBelowGround = 11;
    static constexpr int kReverbAboveGround = 8;

    explicit CViewerWorld(CKZRDocument& document);
    ~CViewerWorld() override;
    CViewerWorld(const CViewerWorld&) = delete;
    CViewerWorld& operator=(const CViewerWorld&) = delete;

    // [SECTION] Start-up and release
    // The render device the run's service objects are made on (none in a
    // run without a window).
    void SetDevice(CXDevice* device) { m_device = device; }
    // The textures of the layout's resources (the host's): the run's ground
    // takes its replacements from them, and emitters that name a picture
    // draw with it. Without one the ground makes its own and emitters take
    // their built-in textures. The caller keeps the list.
    void SetLayoutTextures(CViewResTextureList* textures) { m_layoutTextures = textures; }
    CViewResTextureList* LayoutTextures() const { return m_layoutTextures; }
    void ViewerInit(bool startFlag);
    void StartRun();
    void ViewerRelease();
    void ReleaseTrains();
    void LinkATSToRails();
    void ScanATSAtTrain(CKZRSYSTrain& train, CKZRSYSTrain* replaced);
    // A train made during the run (split off), at the head of the train list.
    void AddTrain(CKZRSYSTrain* train) override;
    std::int32_t NextObjectId() { return m_nextObjectId++; }
    // Ids of objects made during the run: the document's run counter.
    std::int32_t NextRunId() override;
    bool IsReleased() const { return m_released; }
    bool IsRunStarted() const { return m_runStarted; }

    // [SECTION] Frame
    void ViewerFrame(const ViewerFrameInput& input);
    void UpdateWorld();
    void FrameObjects();
    bool CycleActiveTrain(bool forward);
    void UpdateAutoCameras();
    void UpdateTrainSounds();
    void PlayNearestSounds();
    bool MousePress(int button, int x, int y);
    bool MouseHold(int button, int x, int y);
    bool MouseRelease(int button, int x, int y);
    void QueueATSTrigger(CKZRSYSATS* ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) override;
    void AddSoundCandidate(CKZRData* object, double distance) override;
    // 0, or E_FAIL when the train id names no running train or the ATS id no
    // ATS.
    HRESULT CallATS(std::int32_t trainId, std::int32_t atsId) override;
    void SetMouseOverlay(CViewMouseOverlay* overlay) { m_mouseOverlay = overlay; }
    // The object labels and the ticker drawn over the scene each frame (in
    // a frame with ImGui); a left click in the scene goes to the labels
    // after the mouse overlay. The caller keeps them.
    void SetRunOverlays(CViewRunOverlays* overlays) { m_runOverlays = overlays; }
    // The GPU side of the run's overlays (sprites, label atlas, lines): made
    // at their step of the start-up and released at theirs. None without a
    // device.
    void SetOverlaySteps(std::function<void()> create, std::function<void()> release)
    {
        m_createOverlays = std::move(create);
        m_releaseOverlays = std::move(release);
    }

    // [SECTION] Lookups (null for no object of that type)
    CKZRSYSATS* FindATS(std::int32_t id) const override;
    CKZRSYSBell* FindBell(std::int32_t id) const;
    CKZRSYSCamera* FindCamera(std::int32_t id) const;
    CKZRStructureCrossingQJ* FindCrossing(std::int32_t id) const;
    CKZRSYSEmitter* FindEmitter(std::int32_t id) const;
    CKZRSYSMotionPath* FindMotionPath(std::int32_t id) const;
    CKZRRailPoint* FindPoint(std::int32_t id) const;
    CKZRRailSignal* FindSignal(std::int32_t id) const;
    CKZRRailTurntable* FindTurntable(std::int32_t id) const;
    // Running trains only.
    CKZRSYSTrain* FindTrain(std::int32_t id) const override;
    CKZRSYSTrain* FindTrainHolding(const CKZRData& object) const;
    void FindCrossingGroup(std::vector<CKZRStructureCrossingQJ*>& out, const std::u16string& name) const;
    // Status 0 to 2 on every crossing of the group; other values do nothing.
    void CrossingGroupCTRL(const std::u16string& name, std::int32_t status);

    // [SECTION] What other parts of the viewer read
    CKZRDocument& GetDocument() const override { return m_document; }
    CViewCameraControl& CameraControl() override { return m_cameraControl; }
    CViewCamera& RenderCamera() override { return m_renderCamera; }
    RunPostEffects& PostEffects() { return m_postEffects; }
    // Clamps each focus value to 0.0001..1.0 and the strength to 0..2, then
    // orders them so that out-of-focus far <= far <= near <= out-of-focus
    // near, and stores them as the run's values (the renderer reads them
    // the next frame).
    void SetFocusParams(float focusNear, float focusFar, float outNear, float outFar, float strength);
    // The side panel's shown flag (its window's close box clears it).
    bool IsPanelShown() const { return m_panelShown; }
    void SetPanelShown(bool on) { m_panelShown = on; }
    bool IsTestRun() const { return m_cameraControl.IsTestRun(); }
    // Newest first, as the run pushed them.
    const std::vector<CKZRSYSTrain*>& Trains() const override { return m_trains; }
    const std::vector<RunningATS>& ATSList() const { return m_ats; }
    const std::vector<CKZRData*>& TrackObjects() const { return m_trackObjects; }
    const std::vector<CKZRSYSCamera*>& Cameras() const { return m_cameras; }
    const std::vector<CKZRSYSBell*>& Bells() const { return m_bells; }
    const std::vector<CKZRStructureCrossingQJ*>& Crossings() const { return m_crossings; }
    const std::vector<CKZRSYSEmitter*>& Emitters() const { return m_emitters; }
    const std::vector<CKZRSYSMotionPath*>& MotionPaths() const { return m_motionPaths; }
    const std::vector<CKZRRailPoint*>& Points() const override { return m_points; }
    const std::vector<CKZRRailSignal*>& Signals() const { return m_signals; }
    const std::vector<CKZRRailTurntable*>& Turntables() const override { return m_turntables; }
    const std::vector<CKZRStructureCar*>& RoadVehicles() const { return m_roadVehicles; }
    const std::vector<StartFormation>& StartFormations() const { return m_startFormations; }
    // The trains with cars left out of the run because not all of their
    // cars stand on the track, in document order.
    const std::vector<CKZRSYSTrain*>& LeftOutTrains() const { return m_leftOutTrains; }
    // The program ATS points linked to a track path of an object, each with
    // its record (its path ATS lists, filled at start-up).
    const std::vector<PathATS>* LinkedATS(const CKZRData* object, int path) const;
    ATSPresence& Presence(const CKZRSYSATS* ats) override { return m_presence[ats]; }
    int GetPlayedCount() const { return m_playedCount; }
    CKZRData* GetPlayed(int i) const { return i >= 0 && i < m_playedCount ? m_played[i] : nullptr; }
    const std::vector<SoundCandidate>& SoundCandidates() const { return m_soundCandidates; }
    const std::string& GetLayoutPathUtf8() const { return m_layoutPath; }
    // The emitters near the camera (null between runs). Carriers of an
    // emitter that moves (cars, the sky's weather) call SetMoving on it.
    CViewEmitterGrid* EmitterGrid() const override { return m_emitterGrid.get(); }
    CKZRSYSTrain* GetFollowedTrain(const CKZRSYSCamera* camera) const override;
    // The land of the run and its ground textures (null between runs).
    CViewTerrain* Terrain() const { return m_terrain.get(); }

    // [SECTION] What the simulation asks of the drawn world
    CRunSky& Sky() override;
    const CTrainDriveInput& DriveInput() const override;
    // The layout's picture (one log line when the layout lacks it), else
    // the application's built-in emitter texture.
    RunParticleTexture ParticleTexture(const CKZRSYSEmitter& emitter) const override;
    void SetTerrainTexture(std::int32_t layer, std::int32_t resourceId) override;
    void ResetTerrainTexture(std::int32_t layer) override;
    // Copies of the part's structure models (CPRMStructure), stretched or
    // bent; the sound key of its structure models.
    std::unique_ptr<void, void (*)(PartModelHandle)> StretchedModel(const CKZRParts& part, std::uint32_t tag,
                                                                    float rise) override;
    std::unique_ptr<void, void (*)(PartModelHandle)> BentModel(const CKZRParts& part, int slot,
                                                               const RunModelBend& bend) override;
    std::int32_t PartSoundKey(const CKZRParts& part) const override;

private:
    template <class T>
    T* FindTyped(std::int32_t id, std::int32_t typeCode) const;
    void PushRunList(CKZRData* object);
    void ClearRunLists();
    void ReverseRunLists();
    void StartTrains(CViewRuntime& runtime);
    void ChooseControlledTrain();
    void ReportLeftOutTrains();

    // [SECTION] Members
    CKZRDocument& m_document;
    CXDevice* m_device = nullptr;
    bool m_released = true;
    bool m_runStarted = false;
    CViewCameraControl m_cameraControl;
    CViewCamera m_renderCamera;
    RunPostEffects m_postEffects;
    bool m_panelShown = false;
    bool m_atsLog = false;
    std::string m_layoutPath; // UTF-8, at most 259 bytes
    std::int32_t m_nextObjectId = 0;
    bool m_soundReady = false;

    // The run lists, newest first.
    std::vector<CKZRData*> m_trackObjects;
    std::vector<CKZRSYSTrain*> m_trains;
    std::vector<RunningATS> m_ats;
    std::vector<CKZRSYSMotionPath*> m_motionPaths;
    std::vector<CKZRSYSEmitter*> m_emitters;
    std::vector<CKZRSYSBell*> m_bells;
    std::vector<CKZRSYSCamera*> m_cameras;
    std::vector<CKZRRailPoint*> m_points;
    std::vector<CKZRStructureCrossingQJ*> m_crossings;
    std::vector<CKZRRailSignal*> m_signals;
    std::vector<CKZRRailTurntable*> m_turntables;
    std::vector<CKZRStructureBillboard*> m_billboards;
    std::vector<CKZRStructureCar*> m_roadVehicles;

    std::vector<StartFormation> m_startFormations;
    std::vector<CKZRSYSTrain*> m_leftOutTrains;
    std::unordered_map<const CKZRSYSATS*, ATSPresence> m_presence;
    struct CameraFollow {
        CKZRSYSTrain* train = nullptr;
        double value = 0.0;
    };
    std::unordered_map<const CKZRSYSCamera*, CameraFollow> m_follow;
    std::vector<QueuedATSTrigger> m_triggers;
    std::vector<SoundCandidate> m_soundCandidates;
    std::array<CKZRData*, kMaxPlayedSounds> m_played{};
    int m_playedCount = 0;
    std::vector<CKZRSYSTrain*> m_cycle; // reserved once for kMaxCycledTrains
    // The train list as a frame's walk began: the simulation may add a
    // train (a split) or take one (a coupling) while the walk calls it.
    std::vector<CKZRSYSTrain*> m_trainWalk;
    const std::vector<CKZRSYSTrain*>& TrainWalk()
    {
        m_trainWalk.assign(m_trains.begin(), m_trains.end());
        return m_trainWalk;
    }
    bool m_cameraBelowGround = false;
    bool m_mousePressed = false;
    int m_mouseOwner = 0;
    CViewMouseOverlay* m_mouseOverlay = nullptr;
    CViewRunOverlays* m_runOverlays = nullptr;
    std::unique_ptr<CViewEmitterGrid> m_emitterGrid;
    std::unique_ptr<CViewTerrain> m_terrain;
    CViewResTextureList* m_layoutTextures = nullptr;
    std::unique_ptr<CViewResTextureList> m_ownLayoutTextures;
    std::function<void()> m_createOverlays;
    std::function<void()> m_releaseOverlays;
};
