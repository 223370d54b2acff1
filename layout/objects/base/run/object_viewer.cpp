// CKZRData's viewer side: the operations handed to the behaviour of the
// object's type.
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/run/object_run.h"

// [SECTION] Operations of the installed behaviour

void CKZRData::ViewerInit()
{
    // The type is looked up on every call, so a behaviour installed or removed between two calls
    // counts from the next one; a type without an entry gets the default, which does nothing.
    ObjectRunBehaviour(typeCode).ViewerInit(*this);
}
void CKZRData::ViewerRelease()
{
    ObjectRunBehaviour(typeCode).ViewerRelease(*this);
}
void CKZRData::ViewerRestore()
{
    ObjectRunBehaviour(typeCode).ViewerRestore(*this);
}
void CKZRData::ViewerFrame(double time)
{
    ObjectRunBehaviour(typeCode).ViewerFrame(*this, time);
}
void CKZRData::NotifyActive(bool active)
{
    ObjectRunBehaviour(typeCode).NotifyActive(*this, active);
}
void CKZRData::NotifyView(bool view)
{
    ObjectRunBehaviour(typeCode).NotifyView(*this, view);
}
bool CKZRData::ProcessFocusKeys()
{
    return ObjectRunBehaviour(typeCode).ProcessFocusKeys(*this);
}
void CKZRData::GetViewPoint(Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView)
{
    // The default behaviour writes none of the four references, so the caller's values must be set
    // before the call.
    ObjectRunBehaviour(typeCode).GetViewPoint(*this, eye, target, up, fieldOfView);
}
bool CKZRData::UpdateViewControl()
{
    return ObjectRunBehaviour(typeCode).UpdateViewControl(*this);
}
// The draw passes do not consult the behaviour table: these bodies draw nothing, whatever is
// installed for the type.
void CKZRData::DrawPassMain(ScenePass&)
{
}
void CKZRData::DrawPassSecond(ScenePass&)
{
}
void CKZRData::DrawPassBlend(ScenePass&)
{
}
bool CKZRData::PostCommand(const ATSRunCommand* command, std::int32_t value)
{
    // The pointer is passed on unchecked, so a null command reaches the behaviour as null.
    return ObjectRunBehaviour(typeCode).PostCommand(*this, command, value);
}
bool CKZRData::ExecCommand(const ATSRunCommand& command, std::int32_t value)
{
    return ObjectRunBehaviour(typeCode).ExecCommand(*this, command, value);
}
void CKZRData::ProcessCommands()
{
    ObjectRunBehaviour(typeCode).ProcessCommands(*this);
}
void CKZRData::ResetStoreCMD()
{
    ObjectRunBehaviour(typeCode).ResetStoreCMD(*this);
}
Vec3d* CKZRData::GetPosition()
{
    // Points into the object itself: writing through it moves the object without going through
    // SetPosition.
    return &position;
}
void CKZRData::SetPosition(const Vec3d& point)
{
    // Stores the point only; no undo record, grid update or height fit is triggered here.
    position = point;
}
