#pragma once
// CViewCameraControl: which object of a running layout is active (it takes
// the focus keys) and which one the view follows, or instead the free
// global camera; each frame it reads the camera keys, drives the global
// camera and writes the chosen view into the viewer host's camera with a
// caption naming it.
//
// Views the user steps back through (numeric pad 0) and global camera
// places the scripts keep are held by object id, never by pointer: an
// object deleted meanwhile is simply skipped.
//
// Index
//   [SECTION] Run
//   [SECTION] Focus and view
//   [SECTION] Global camera
//   [SECTION] Histories
//   [SECTION] Frame
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "core/math/geometry.h"
#include "layout/objects/base/run/camera_offset.h"

class CKZRData;
class CKZRDocument;
class CViewCamera;

// A view to go back to: an object's id, or with id 0 the global camera's
// place and field of view.
struct ViewStateRecord {
    std::int32_t objectId = 0;
    Vec3d base;
    CCameraOffset::State camera;
    float fieldOfView = 0.0f;
};

class CViewCameraControl {
public:
    // The kinds of object the controller accepts, in its lookup order.
    enum Slot { kCamera, kPoint, kSignal, kTurntable, kTrain, kSlotCount };
    static constexpr float kNear = 10.0f;
    static constexpr float kFar = 30000.0f;
    static constexpr float kDefaultFieldOfView = 45.0f;
    // Captions hold at most this many units with the terminator.
    static constexpr int kCaptionCapacity = 260;
    static constexpr int kKeyBookmark = 110; // numeric pad decimal point
    static constexpr int kKeyBack = 96;      // numeric pad 0
    // The global-camera history keeps the newest places up to this many.
    static constexpr std::size_t kMaxGCHistory = 4096;

    CViewCameraControl();

    // [SECTION] Run
    // Stores the document; no focus, no view object, empty histories, the
    // global camera 120 units above the middle of the layout looking
    // towards -z and slightly down. The input defaults to the installed
    // source.
    void Init(CKZRDocument* document, const CCameraInputSource* input = nullptr);
    // The run is over: the global camera lets go of the input and nothing
    // keeps a pointer to an object (trains split off in the run are deleted
    // with it).
    void Release();
    // A test run: the global camera over the plan point, for the whole run.
    void StartAtPlanPoint(double x, double z);
    bool IsTestRun() const { return m_testRun; }

    // [SECTION] Focus and view
    void SetActive(CKZRData* object);
    // Null switches to the global camera; with record, the view left is
    // kept in the view history.
    void SetView(CKZRData* object, bool record = false);
    void SetViewGlobal(bool on) { m_globalView = on; }
    bool IsViewGlobal() const { return m_globalView; }
    CKZRData* GetActiveObject() const;
    // Null while the global camera gives the picture.
    CKZRData* GetViewObject() const;
    // The active object's own keys; false without one.
    bool ProcessFocusKeys();
    // A coupling kept the cars of the old train in the new one: focus and
    // view pass to it without events.
    void ReplaceTrain(CKZRData* newTrain, CKZRData* oldTrain);

    // [SECTION] Global camera
    void SetGlobalCameraPos(const Vec3d& eye, const Vec3d& target);
    // The eye jumps to the point and keeps its viewing vector.
    void MoveGlobalCameraTo(const Vec3d& point);
    void SetFOV(float degrees) { m_fieldOfView = degrees; }
    float GetFOV() const { return m_fieldOfView; }
    Vec3d GetGlobalEye() const { return m_globalCamera.GetFromPos(); }
    Vec3d GetGlobalTarget() const { return m_globalCamera.GetAtPos(); }
    CCameraOffset& GlobalCamera() { return m_globalCamera; }

    // [SECTION] Histories
    bool PushViewHistory(CKZRData* object);
    bool BackViewHistory();
    bool IsEmptyViewHistory() const { return m_viewHistory.empty(); }
    void PushGCHistory();
    void PopGCHistory();
    bool IsEmptyGCHistory() const { return m_gcHistory.empty(); }

    // [SECTION] Frame
    // The camera keys and the camera in use; true when the view object's
    // own control took the frame.
    bool UpdateCamera();
    // Writes this frame's view into the host's camera and the caption.
    void UpdateRenderCamera(CViewCamera& camera);
    const std::u16string& GetCaption() const { return m_caption; }
    // Whether the object labels may show in this view.
    bool LabelsAllowed() const { return m_labelsAllowed; }

    // The slot an object of that type code takes, or -1.
    static int SlotOfType(int typeCode);

private:
    static CKZRData* FirstOf(const std::array<CKZRData*, kSlotCount>& slots);
    ViewStateRecord GlobalState() const;
    void RestoreGlobalState(const ViewStateRecord& record);
    // Views the object without recording; the SetView visit of the slots.
    void ViewFromHistory(CKZRData* object);
    void SetCaption(const std::u16string& text);

    CKZRDocument* m_document = nullptr;
    const CCameraInputSource* m_device = nullptr;
    bool m_globalView = false;
    bool m_testRun = false;
    std::u16string m_caption;
    std::array<CKZRData*, kSlotCount> m_active{};
    std::array<CKZRData*, kSlotCount> m_view{};
    float m_fieldOfView = kDefaultFieldOfView;
    CCameraOffset m_globalCamera;
    std::deque<ViewStateRecord> m_viewHistory;
    std::deque<ViewStateRecord> m_gcHistory;
    bool m_gcHistoryFullLogged = false;
    bool m_labelsAllowed = true;
};
