// The object's run record as its callers reach it.
#include "sim/object_run_record.h"

#include <fmt/format.h>

#include <vector>

#include "core/base/text.h"
#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/run/object_run.h"
#include "sim/run_states.h"

// [SECTION] The record

ObjectRunState* ObjectRecordOf(const CKZRData& object)
{
    // Makes the record on a first ask, so code that only wants to look uses FindObjectRecordOf
    // instead.
    return RunRecordOf(object);
}

ObjectRunState* FindObjectRecordOf(const CKZRData& object)
{
    // Asked for by every object's step every frame: straight to the table.
    CObjectRun* run = object.document ? object.document->GetRun() : nullptr;
    // The cast has no check at run time: it relies on the run registered with the document being a
    // CRunStates, whose constructor registers it.
    return run ? static_cast<CRunStates*>(run)->Find(object) : nullptr;
}

ObjectRunState& ObjectRecordOrBlank(const CKZRData& object)
{
    return RunRecordOrBlank(object);
}

CommandQueue& CommandQueueOf(const CKZRData& object)
{
    return ObjectRecordOrBlank(object).queue;
}

// [SECTION] Status values and lock

CVirtualData* SetStatusData(const CKZRData& object, std::string_view key)
{
    // Outside a run the returned pointer lies in the blank record, so it must not be kept across
    // another call that asks for one.
    CVirtualData* value = ObjectRecordOrBlank(object).status.Get(key);
    value->SetOwnerObjectId(object.GetObjectId());
    return value;
}

CVirtualData* FindStatusData(const CKZRData& object, std::string_view key)
{
    // Makes neither a record nor a value, so callers must expect null where SetStatusData would
    // give an empty value.
    const ObjectRunState* record = FindObjectRecordOf(object);
    return record ? record->status.Find(key) : nullptr;
}

CVirtualData* GetParamStatus(const CKZRData& object, const ATSParamToken& param)
{
    // An integer 5 becomes the key "5" and so shares its status value with a text parameter "5".
    switch (param.kind) {
    case ATSParamToken::kInt:
        return SetStatusData(object, fmt::format("{}", param.intValue));
    case ATSParamToken::kText:
    case ATSParamToken::kStatus:
        return SetStatusData(object, param.text);
    default:
        return nullptr;
    }
}

std::int32_t GetLockOwner(const CKZRData& object)
{
    const ObjectRunState* record = FindObjectRecordOf(object);
    // 0 means that no ATS holds the object, which is also what a new record starts with.
    return record ? record->lockOwner : 0;
}

void SetLockOwner(const CKZRData& object, std::int32_t atsId)
{
    // Replaces any holder without asking; a caller that must respect a lock reads GetLockOwner
    // first.
    ObjectRecordOrBlank(object).lockOwner = atsId;
}

bool IsViewerVisible(const CKZRData& object)
{
    const ObjectRunState* record = FindObjectRecordOf(object);
    return record ? record->visible : true;
}

void SetViewerVisible(const CKZRData& object, bool visible)
{
    ObjectRecordOrBlank(object).visible = visible;
}

// [SECTION] User event function

const std::string& GetUserEventFunction(const CKZRData& object)
{
    // The static empty string gives the returned reference something to refer to when there is no
    // record. With a record the reference follows later changes, so copy the name before calling
    // code that may set or clear it.
    static const std::string kNone;
    const ObjectRunState* record = FindObjectRecordOf(object);
    return record ? record->userFunction : kNone;
}

const std::string& GetUserEventModule(const CKZRData& object)
{
    static const std::string kNone;
    const ObjectRunState* record = FindObjectRecordOf(object);
    return record ? record->userModule : kNone;
}

void ClearUserEventFunction(const CKZRData& object)
{
    ObjectRunState* record = FindObjectRecordOf(object);
    if (!record)
        return;
    record->userFunction.clear();
    record->userModule.clear();
}

void SetUserFunc(const CKZRData& object, std::string_view text)
{
    // Clearing first makes each failure below leave no function, and keeps the module of an
    // earlier setting from staying beside a new global function.
    ClearUserEventFunction(object);
    static CScriptEventSink noInterpreter;
    CScriptEventSink* sink = object.document ? object.document->GetScriptEvents() : nullptr;
    if (!sink)
        sink = &noInterpreter;

    std::vector<std::string> parts;
    if (!text.empty())
        SplitString(parts, ".", std::string(text));
    if (parts.empty()) {
        const std::string who = object.nameUtf8.empty() ? std::string("Data") : object.nameUtf8;
        sink->WriteScriptLog(fmt::format("Key Empty (SetUserFunc) {}[{}]", who, object.GetObjectId()));
        return;
    }
    // Only the first and last parts count: "door.open" asks module door for open, and "a.b.c" asks
    // module a for c.
    if (parts.size() >= 2) {
        if (!sink->HasModule(parts.front())) {
            sink->WriteScriptLog(fmt::format("No Module (SetUserFunc): {}", text));
            return;
        }
        if (!sink->ModuleHasKey(parts.front(), parts.back())) {
            sink->WriteScriptLog(fmt::format("No Module Key (SetUserFunc): {}", text));
            return;
        }
        // Asked for only after both checks, so a rejected name makes no record.
        ObjectRunState& record = ObjectRecordOrBlank(object);
        record.userModule = parts.front();
        record.userFunction = parts.back();
        return;
    }
    if (!sink->HasGlobal(parts.front())) {
        sink->WriteScriptLog(fmt::format("No Global Key (SetUserFunc): {}", text));
        return;
    }
    ObjectRecordOrBlank(object).userFunction = parts.front();
}
