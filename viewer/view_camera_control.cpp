// The focus and view slots of a run and the global camera's place.
#include "viewer/view_camera_control.h"

#include <cmath>

#include "layout/document/document.h"
#include "layout/document/view_camera.h"
#include "layout/objects/base/layout_object.h"
#include "viewer/view_runtime.h"

// Keeps two sets of slots, one for the object that takes the focus keys and one for the object the
// view follows, and turns the second into a camera each frame. Both setters empty their set before
// filling one slot, so a set holds at most one object and the first filled slot is the answer.
// While the global flag or a test run hides the view object, the stored eye and target give the
// picture. Init has to come before StartAtPlanPoint, because it clears the test-run flag.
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

CKZRData* CViewCameraControl::FirstOf(const std::array<CKZRData*, kSlotCount>& slots)
{
    for (CKZRData* object : slots)
        if (object)
            return object;
    return nullptr;
}

void CViewCameraControl::Init(CKZRDocument* document)
{
    m_document = document;
    m_globalView = false;
    m_testRun = false;
    m_active.fill(nullptr);
    m_view.fill(nullptr);
    m_caption.clear();
    const double w = document ? document->GetWidth() : 0.0, d = document ? document->GetDepth() : 0.0;
    m_eye = {w / 2.0, 120.0, d / 2.0};
    m_target = {w / 2.0, 100.0, d / 2.0 - 300.0};
    // A start value outside 0 to 180, either end included, or a NaN gives 45 degrees; 60 is taken
    // as it is.
    const double fov = document ? document->StartSettings().fieldOfView : 0.0;
    m_fieldOfView = fov > 0.0 && fov < 180.0 ? float(fov) : kDefaultFieldOfView;
}

void CViewCameraControl::Release()
{
    m_active.fill(nullptr);
    m_view.fill(nullptr);
    m_document = nullptr;
}

void CViewCameraControl::StartAtPlanPoint(double x, double z)
{
    if (!std::isfinite(x) || !std::isfinite(z))
        return;
    // Only Init clears this flag again. A point that is not finite was turned away above, so the
    // run then stays an ordinary one.
    m_testRun = true;
    // The line of sight falls 20 units over 300: for z = 0 it starts at height 120 over z = 600
    // and passes the plan point at height 80.
    m_eye = {x, 120.0, z + 600.0};
    m_target = {x, 100.0, z + 300.0};
}

void CViewCameraControl::SetActive(CKZRData* object)
{
    CViewRuntime& runtime = GetViewRuntime();
    const int slot = object ? SlotOfType(object->typeCode) : -1;
    // Trains and the other kinds are told apart: a new train tells the old
    // train, another kind tells the other kinds.
    for (int i = 0; i < kSlotCount; ++i) {
        const bool sameGroup = (i == kTrain) == (slot == kTrain);
        if (m_active[i] && m_active[i] != object && sameGroup)
            runtime.NotifyActive(*m_active[i], false);
    }
    m_active.fill(nullptr);
    if (slot < 0)
        return;
    m_active[slot] = object;
    runtime.NotifyActive(*object, true);
}

void CViewCameraControl::SetView(CKZRData* object)
{
    CViewRuntime& runtime = GetViewRuntime();
    if (!m_globalView) {
        for (CKZRData* viewed : m_view) {
            if (!viewed)
                continue;
            // An object already in view leaves before the slots are cleared, so it gets no second
            // notification.
            if (viewed == object)
                return;
            runtime.NotifyView(*viewed, false);
        }
    }
    m_view.fill(nullptr);
    if (!object) {
        m_globalView = true;
        return;
    }
    const int slot = SlotOfType(object->typeCode);
    // A kind without a slot leaves the set empty and the global flag as it was; the picture then
    // comes from the global camera's place.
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

void CViewCameraControl::SetGlobalCameraPos(const Vec3d& eye, const Vec3d& target)
{
    m_eye = eye;
    m_target = target;
}

void CViewCameraControl::UpdateCamera()
{
    if (CKZRData* viewed = GetViewObject())
        viewed->UpdateViewControl();
}

void CViewCameraControl::UpdateRenderCamera(CViewCamera& camera)
{
    Vec3d eye = m_eye, target = m_target, up{0.0, 1.0, 0.0};
    float fov = m_fieldOfView;
    CKZRData* viewed = GetViewObject();
    if (viewed) {
        // The copies start with the global camera's values, so whatever the object does not set
        // keeps them.
        Vec3d e = eye, t = target, u = up;
        float f = fov;
        viewed->GetViewPoint(e, t, u, f);
        eye = e, target = t, up = u, fov = f;
    }
    const double eyeArray[3] = {eye.x, eye.y, eye.z};
    const double targetArray[3] = {target.x, target.y, target.z};
    const double upArray[3] = {up.x, up.y, up.z};
    camera.SetLookAt(eyeArray, targetArray, upArray);
    camera.m_fieldOfView = fov;
    camera.m_near = kNear;
    camera.m_far = kFar;
    camera.UpdateBasis();
    m_caption = viewed ? viewed->name : std::u16string();
}
