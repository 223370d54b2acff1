// The focus and view slots of a run, the global camera, the view histories
// and the per-frame camera keys and caption.
//
// Index
//   [SECTION] Run
//   [SECTION] Focus and view
//   [SECTION] Global camera
//   [SECTION] Histories
//   [SECTION] Frame
#include "sim/view_camera_control.h"

#include <cmath>

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/document/scene/view_camera.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/trains/train.h"
#include "sim/view_runtime.h"

namespace {

constexpr int kSystemCameraText = 1949;
// Both start views give the place as SetView's first argument and leave the eye at zero;
// SetGlobalCameraPos and MoveGlobalCameraTo do the reverse, with a zero base and the place in the
// eye.
const Vec3d kStartEye{0.0, 0.0, 0.0};
// The global camera starts looking towards -z and slightly down.
const Vec3d kStartTarget{0.0, -20.0, -300.0};
const Vec3d kNoAngles{0.0, 0.0, 0.0};
constexpr double kStartHeight = 120.0;
// The start view looks towards -z, so standing this far back in +z puts the plan point ahead of
// the camera. The line of sight drops 20 per 300, thus 40 over these 600: from height 120 it
// passes 80 above the point.
constexpr double kPlanPointBack = 600.0;

// The history keys fire once per press for the whole program, across
// frames and runs.
bool g_bookmarkHeld = false;
bool g_backHeld = false;

// Null for a null object, for another type code, and for an object whose class does not match its
// train type code, so callers need only the one test.
CKZRSYSTrain* AsTrain(CKZRData* object)
{
    return object && object->typeCode == kTypeSysTrain ? dynamic_cast<CKZRSYSTrain*>(object) : nullptr;
}

float DefaultFieldOfView(CKZRDocument* document)
{
    // Both bounds are exclusive: 0, 180, negative values and NaN all fall back to the built-in
    // angle, as does a run without a document.
    const double fov = document ? document->StartSettings().fieldOfView : 0.0;
    return fov > 0.0 && fov < 180.0 ? float(fov) : CViewCameraControl::kDefaultFieldOfView;
}

const std::u16string& SystemCameraText()
{
    return UiTextOrBuiltin(kSystemCameraText);
}

} // namespace

CViewCameraControl::CViewCameraControl()
{
    m_globalCamera.SetName("global");
}

// An object whose type gives -1 can hold neither focus nor view: SetActive and SetView still clear
// the slots for it, then stop.
int CViewCameraControl::SlotOfType(int typeCode)
{
    switch (typeCode) {
    case kTypeSysCamera:
        return kCamera;
    case kTypeRailPoint:
        return kPoint;
    case kTypeRailSignal:
        return kSignal;
    case kTypeRailTurntable:
        return kTurntable;
    case kTypeSysTrain:
        return kTrain;
    default:
        return -1;
    }
}

// The order of the slots does not matter: SetActive, SetView and ViewFromHistory clear them all
// before filling one, and ReplaceTrain only swaps the train in its own slot.
CKZRData* CViewCameraControl::FirstOf(const std::array<CKZRData*, kSlotCount>& slots)
{
    for (CKZRData* object : slots)
        if (object)
            return object;
    return nullptr;
}

// [SECTION] Run

void CViewCameraControl::Init(CKZRDocument* document, const CCameraInputSource* input)
{
    m_document = document;
    // Only the pointer is kept, so a source passed in must outlive its use by the run.
    m_device = input ? input : &GetCameraInputSource();
    // False with empty view slots is a state of its own: nothing has been chosen yet. The global
    // camera draws the picture, but the first SetView finds no view to leave and records none, and
    // a camera mode key of the active train may still switch to that train.
    m_globalView = false;
    m_testRun = false;
    m_active.fill(nullptr);
    m_view.fill(nullptr);
    m_caption.clear();
    m_labelsAllowed = true;
    m_globalCamera.Init(0, document ? document->GamepadButtonFlags(0) : nullptr, m_device);
    m_globalCamera.SetName("global");
    const double w = document ? document->GetWidth() : 0.0, d = document ? document->GetDepth() : 0.0;
    // Above the middle of the layout; without a document the width and depth are 0 and the camera
    // starts over the origin.
    m_globalCamera.SetView(Vec3d{w / 2.0, kStartHeight, d / 2.0}, kStartEye, kStartTarget, kNoAngles, 1.0);
    m_fieldOfView = DefaultFieldOfView(document);
    m_viewHistory.clear();
    m_gcHistory.clear();
    m_gcHistoryFullLogged = false;
}

void CViewCameraControl::Release()
{
    m_globalCamera.DetachInput();
    // Trains split off during the run are deleted with it: no slot may
    // keep one. The histories hold ids only.
    m_active.fill(nullptr);
    m_view.fill(nullptr);
    m_document = nullptr;
}

void CViewCameraControl::StartAtPlanPoint(double x, double z)
{
    if (!std::isfinite(x) || !std::isfinite(z))
        return;
    // Stays set until the next Init. While it is set GetViewObject returns null, so the global
    // camera keeps the picture even when a view slot is filled.
    m_testRun = true;
    m_globalCamera.SetView(Vec3d{x, kStartHeight, z + kPlanPointBack}, kStartEye, kStartTarget, kNoAngles, 1.0);
    m_fieldOfView = DefaultFieldOfView(m_document);
}

// [SECTION] Focus and view

void CViewCameraControl::SetActive(CKZRData* object)
{
    CViewRuntime& runtime = GetViewRuntime();
    const int slot = object ? SlotOfType(object->typeCode) : -1;
    // Trains and the other kinds are told apart: a new train tells the old
    // train, another kind tells the other kinds.
    const std::array<CKZRData*, kSlotCount> before = m_active;
    for (int i = 0; i < kSlotCount; ++i) {
        // Slot -1 counts as a non-train kind: SetActive(nullptr) tells an active signal that it
        // lost the focus, but not an active train.
        const bool sameGroup = (i == kTrain) == (slot == kTrain);
        if (before[i] && before[i] != object && sameGroup)
            runtime.NotifyActive(*before[i], false);
    }
    m_active.fill(nullptr);
    if (slot < 0)
        return;
    m_active[slot] = object;
    // An object that is already active is told true again, with no false before it.
    runtime.NotifyActive(*object, true);
}

// A null object means the global camera. With `record` set, the view being left goes onto the
// history before anything changes, so that BackViewHistory can return to it.
void CViewCameraControl::SetView(CKZRData* object, bool record)
{
    CViewRuntime& runtime = GetViewRuntime();
    if (m_globalView) {
        if (record)
            PushViewHistory(nullptr);
    } else {
        const std::array<CKZRData*, kSlotCount> before = m_view;
        for (CKZRData* viewed : before) {
            if (!viewed)
                continue;
            // Asking for the object already in view is no change: no notification, and no
            // duplicate in the history.
            if (viewed == object)
                return;
            if (record)
                PushViewHistory(viewed);
            runtime.NotifyView(*viewed, false);
        }
    }
    m_view.fill(nullptr);
    if (!object) {
        m_globalView = true;
        return;
    }
    const int slot = SlotOfType(object->typeCode);
    if (slot < 0)
        return;
    m_view[slot] = object;
    m_globalView = false;
    runtime.NotifyView(*object, true);
}

CKZRData* CViewCameraControl::GetActiveObject() const
{
    return FirstOf(m_active);
}

CKZRData* CViewCameraControl::GetViewObject() const
{
    return m_globalView || m_testRun ? nullptr : FirstOf(m_view);
}

bool CViewCameraControl::ProcessFocusKeys()
{
    CKZRData* active = GetActiveObject();
    return active && active->ProcessFocusKeys();
}

// Swaps the pointers without any notification, and leaves the view as it is when the old train was
// neither viewed nor active. A null new train empties the slot.
void CViewCameraControl::ReplaceTrain(CKZRData* newTrain, CKZRData* oldTrain)
{
    if (!oldTrain)
        return;
    if (m_view[kTrain] == oldTrain)
        m_view[kTrain] = newTrain;
    if (m_active[kTrain] == oldTrain)
        m_active[kTrain] = newTrain;
}

// [SECTION] Global camera

void CViewCameraControl::SetGlobalCameraPos(const Vec3d& eye, const Vec3d& target)
{
    m_globalCamera.SetView(Vec3d{}, eye, target, kNoAngles, 1.0);
}

void CViewCameraControl::MoveGlobalCameraTo(const Vec3d& point)
{
    // The offset from eye to target is kept, so the camera moves without turning: eye (0,100,0)
    // and target (0,80,-300) moved to (50,10,50) give target (50,-10,-250).
    const Vec3d look = m_globalCamera.GetAtPos() - m_globalCamera.GetFromPos();
    m_globalCamera.SetView(Vec3d{}, point, point + look, kNoAngles, 1.0);
}

// [SECTION] Histories

ViewStateRecord CViewCameraControl::GlobalState() const
{
    ViewStateRecord record;
    record.base = m_globalCamera.GetBase();
    record.camera = m_globalCamera.GetState();
    record.fieldOfView = m_fieldOfView;
    return record;
}

// Restores only the camera and its field of view; the callers set m_globalView themselves.
void CViewCameraControl::RestoreGlobalState(const ViewStateRecord& record)
{
    m_globalCamera.SetBase(record.base);
    m_globalCamera.SetState(record.camera);
    m_fieldOfView = record.fieldOfView;
}

bool CViewCameraControl::PushViewHistory(CKZRData* object)
{
    if (object) {
        ViewStateRecord record;
        // Only the id is kept, since the object may be deleted before the user comes back.
        // BackViewHistory reads id 0 as a global camera record, so a viewed object needs a
        // non-zero id.
        record.objectId = object->GetObjectId();
        m_viewHistory.push_back(record);
    } else {
        m_viewHistory.push_back(GlobalState());
    }
    return true;
}

// SetView without the recording, so that going back adds no new entries. The object must not be
// null.
void CViewCameraControl::ViewFromHistory(CKZRData* object)
{
    CViewRuntime& runtime = GetViewRuntime();
    if (!m_globalView) {
        const std::array<CKZRData*, kSlotCount> before = m_view;
        for (CKZRData* viewed : before) {
            if (!viewed)
                continue;
            if (viewed == object)
                return;
            runtime.NotifyView(*viewed, false);
        }
    }
    m_view.fill(nullptr);
    const int slot = SlotOfType(object->typeCode);
    if (slot < 0)
        return;
    m_view[slot] = object;
    m_globalView = false;
    runtime.NotifyView(*object, true);
}

// Pops until a record can be shown; those passed over are gone for good. With a global place below
// an absorbed train, one press drops the train's record and restores the place. False means the
// history ran out.
bool CViewCameraControl::BackViewHistory()
{
    while (!m_viewHistory.empty()) {
        const ViewStateRecord record = m_viewHistory.back();
        m_viewHistory.pop_back();
        if (record.objectId == 0) {
            RestoreGlobalState(record);
            if (!m_globalView) {
                const std::array<CKZRData*, kSlotCount> before = m_view;
                for (CKZRData* viewed : before)
                    if (viewed)
                        GetViewRuntime().NotifyView(*viewed, false);
            }
            m_view.fill(nullptr);
            m_globalView = true;
            return true;
        }
        // Objects deleted since (a train absorbed by a coupling) and
        // trains left without cars are passed over.
        CKZRData* object = m_document
                               ? m_document->GetObjectList()->FindById(static_cast<std::uint32_t>(record.objectId))
                               : nullptr;
        if (!object)
            continue;
        if (CKZRSYSTrain* train = AsTrain(object)) {
            if (train->cars.empty())
                continue;
            // Going back to a train also gives it the focus; for the other kinds only the view
            // changes.
            SetActive(train);
        }
        ViewFromHistory(object);
        return true;
    }
    return false;
}

void CViewCameraControl::PushGCHistory()
{
    // At the limit the oldest place makes room for the new one. The log line is written once per
    // run, as Init resets its flag.
    if (m_gcHistory.size() >= kMaxGCHistory) {
        m_gcHistory.pop_front();
        if (!m_gcHistoryFullLogged) {
            m_gcHistoryFullLogged = true;
            BootLog().Print("global camera history full: the oldest places are dropped");
        }
    }
    m_gcHistory.push_back(GlobalState());
}

// These records are all global places with no object to look up, so a single pop is enough, unlike
// in BackViewHistory.
void CViewCameraControl::PopGCHistory()
{
    if (m_gcHistory.empty())
        return;
    const ViewStateRecord record = m_gcHistory.back();
    m_gcHistory.pop_back();
    RestoreGlobalState(record);
    m_globalView = true;
}

// [SECTION] Frame

bool CViewCameraControl::UpdateCamera()
{
    CViewRuntime& runtime = GetViewRuntime();
    if (CKZRData* viewed = GetViewObject()) {
        // A viewed object takes the whole frame: the history keys and the global camera below are
        // not reached. True is returned only when the object's own view control reports it.
        if (viewed->UpdateViewControl())
            return true;
        if (CKZRSYSTrain* train = AsTrain(viewed))
            runtime.ProcessCameraModeKeys(*train);
        return false;
    }
    const CCameraInputSource* device = m_device ? m_device : &GetCameraInputSource();
    const bool bookmark = device->IsKeyDown(kKeyBookmark);
    // The bookmark comes before the back key: if both go down in the same frame, the place just
    // pushed is the one popped, and the camera stays put.
    if (bookmark && !g_bookmarkHeld)
        PushViewHistory(nullptr);
    g_bookmarkHeld = bookmark;
    const bool back = device->IsKeyDown(kKeyBack);
    const bool backPressed = back && !g_backHeld;
    // Stored before the early return below; otherwise a held key would take another record off the
    // history each frame.
    g_backHeld = back;
    if (backPressed && BackViewHistory())
        return false;

    // The global camera's reset also answers numeric pad 0, with its own
    // once-per-press memory: on an empty history the key resets it now.
    m_globalCamera.ClearLocalOffset(kNoAngles);
    m_globalCamera.Update();

    // Under the global camera the active train still gets its camera mode keys, but they bring the
    // train into view only if the global view was not chosen explicitly.
    if (CKZRSYSTrain* train = AsTrain(GetActiveObject()))
        if (runtime.ProcessCameraModeKeys(*train) && !m_globalView)
            SetView(train, false);
    return false;
}

void CViewCameraControl::SetCaption(const std::u16string& text)
{
    // A text that has to be cut can't equal the stored caption, so the length test sends it
    // straight on to be cut again.
    if (text.size() < std::size_t(kCaptionCapacity) && text == m_caption)
        return; // the caption of the frame before
    m_caption.assign(text, 0, kCaptionCapacity - 1);
    // Never end on half of a surrogate pair.
    if (!m_caption.empty() && m_caption.size() < text.size() && m_caption.back() >= 0xD800 &&
        m_caption.back() <= 0xDBFF)
        m_caption.pop_back();
}

void CViewCameraControl::UpdateRenderCamera(CViewCamera& camera)
{
    // The global camera's values are the starting point: GetViewPoint takes them by reference, and
    // whatever the viewed object does not write stays as the global camera has it.
    Vec3d eye = m_globalCamera.GetFromPos(), target = m_globalCamera.GetAtPos(), up = m_globalCamera.GetUp();
    float fov = m_fieldOfView;
    CKZRData* viewed = GetViewObject();
    if (viewed)
        viewed->GetViewPoint(eye, target, up, fov);
    const double eyeArray[3] = {eye.x, eye.y, eye.z};
    const double targetArray[3] = {target.x, target.y, target.z};
    const double upArray[3] = {up.x, up.y, up.z};
    // SetLookAt derives the camera's basis; the rest does not enter it.
    camera.SetLookAt(eyeArray, targetArray, upArray);
    camera.m_fieldOfView = fov;
    camera.m_near = kNear;
    camera.m_far = kFar;

    if (!viewed) {
        m_labelsAllowed = true;
        SetCaption(SystemCameraText());
        return;
    }
    if (CKZRSYSTrain* train = AsTrain(viewed)) {
        CViewRuntime& runtime = GetViewRuntime();
        m_labelsAllowed = runtime.CameraModeShowsLabels(*train);
        const double kmh = runtime.GetSpeed(*train) * double(train->GetEffectiveMaxSpeed());
        // Converting a NaN or a value outside int's range is undefined, so these show as 000. The
        // fraction is dropped, not rounded: factor 0.5 at 120 km/h gives 060, and 59.9 gives 059.
        const int shown = std::isfinite(kmh) && std::fabs(kmh) < 1e9 ? static_cast<int>(kmh) : 0;
        const std::u16string mode = runtime.GetCameraModeName(*train);
        SetCaption(FormatW(u"%s[%s] %03dkm/h", train->name.c_str(), mode.c_str(), shown));
        return;
    }
    SetCaption(viewed->name);
}
