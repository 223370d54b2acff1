// CKZRData's viewer side: the operations handed to the behaviour of the
// object's type, and the run-time state (queue, status values, lock, user
// event function, visibility) they work on.
#include <fmt/format.h>

#include "core/base/text.h"
#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/run/object_run.h"

// [SECTION] Operations of the installed behaviour

void CKZRData::ViewerInit()
{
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
    ObjectRunBehaviour(typeCode).GetViewPoint(*this, eye, target, up, fieldOfView);
}
bool CKZRData::UpdateViewControl()
{
    return ObjectRunBehaviour(typeCode).UpdateViewControl(*this);
}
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
    return &position;
}
void CKZRData::SetPosition(const Vec3d& point)
{
    position = point;
}

// [SECTION] Run-time state

ObjectRunState& CKZRData::MakeRunState()
{
    runState = std::make_unique<ObjectRunState>();
    return *runState;
}

CommandQueue& CKZRData::GetCommandQueue()
{
    return RunState().queue;
}

CVirtualData* CKZRData::SetStatusData(std::string_view key)
{
    CVirtualData* value = RunState().status.Get(key);
    value->SetOwnerObjectId(GetObjectId());
    return value;
}

CVirtualData* CKZRData::FindStatusData(std::string_view key) const
{
    return runState ? runState->status.Find(key) : nullptr;
}

CVirtualData* CKZRData::GetParamStatus(const ATSParamToken& param)
{
    switch (param.kind) {
    case ATSParamToken::kInt:
        return SetStatusData(fmt::format("{}", param.intValue));
    case ATSParamToken::kText:
    case ATSParamToken::kStatus:
        return SetStatusData(param.text);
    default:
        return nullptr;
    }
}

std::int32_t CKZRData::GetLockOwner() const
{
    return runState ? runState->lockOwner : 0;
}

void CKZRData::SetLockOwner(std::int32_t atsId)
{
    RunState().lockOwner = atsId;
}

bool CKZRData::IsViewerVisible() const
{
    return runState ? runState->visible : true;
}

void CKZRData::SetViewerVisible(bool visible)
{
    RunState().visible = visible;
}

// [SECTION] User event function

const std::string& CKZRData::GetUserEventFunction() const
{
    static const std::string kNone;
    return runState ? runState->userFunction : kNone;
}

const std::string& CKZRData::GetUserEventModule() const
{
    static const std::string kNone;
    return runState ? runState->userModule : kNone;
}

void CKZRData::ClearUserEventFunction()
{
    if (!runState)
        return;
    runState->userFunction.clear();
    runState->userModule.clear();
}

void CKZRData::SetUserFunc(std::string_view text)
{
    ClearUserEventFunction();
    static CScriptEventSink noInterpreter;
    CScriptEventSink* sink = document ? document->GetScriptEvents() : nullptr;
    if (!sink)
        sink = &noInterpreter;

    std::vector<std::string> parts;
    if (!text.empty())
        SplitString(parts, ".", std::string(text));
    if (parts.empty()) {
        const std::string who = nameUtf8.empty() ? std::string("Data") : nameUtf8;
        sink->WriteScriptLog(fmt::format("Key Empty (SetUserFunc) {}[{}]", who, GetObjectId()));
        return;
    }
    if (parts.size() >= 2) {
        if (!sink->HasModule(parts.front())) {
            sink->WriteScriptLog(fmt::format("No Module (SetUserFunc): {}", text));
            return;
        }
        if (!sink->ModuleHasKey(parts.front(), parts.back())) {
            sink->WriteScriptLog(fmt::format("No Module Key (SetUserFunc): {}", text));
            return;
        }
        RunState().userModule = parts.front();
        RunState().userFunction = parts.back();
        return;
    }
    if (!sink->HasGlobal(parts.front())) {
        sink->WriteScriptLog(fmt::format("No Global Key (SetUserFunc): {}", text));
        return;
    }
    RunState().userFunction = parts.front();
}
