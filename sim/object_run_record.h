#pragma once
// The run record every object has (ObjectRunState) as the behaviours, the
// scripts and the viewer reach it: the object's record in the run of its
// layout, its command queue, its status values, the ATS that holds it, the
// script function that takes its events and whether the run shows it.
// Outside a run the reads give the record's defaults and the writes change
// nothing that lasts.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/object_run_state.h"

class CKZRData;
class CVirtualData;
class CommandQueue;
struct ATSParamToken;

// The object's record in the run of its layout, made on first ask; null
// when the layout is not running.
ObjectRunState* ObjectRecordOf(const CKZRData& object);
// The record if the run has made one, else null.
ObjectRunState* FindObjectRecordOf(const CKZRData& object);
// The record, or outside a run a blank one that nothing keeps (made afresh
// on each call).
ObjectRunState& ObjectRecordOrBlank(const CKZRData& object);

CommandQueue& CommandQueueOf(const CKZRData& object);
// The object's status value of that name, made empty when missing, and
// stamped with the object's id.
CVirtualData* SetStatusData(const CKZRData& object, std::string_view key);
CVirtualData* FindStatusData(const CKZRData& object, std::string_view key);
// SetStatusData with the key a command parameter gives: an integer in
// decimal, a text or status name as it is; null for other kinds.
CVirtualData* GetParamStatus(const CKZRData& object, const ATSParamToken& param);
std::int32_t GetLockOwner(const CKZRData& object);
void SetLockOwner(const CKZRData& object, std::int32_t atsId);
// The script function that takes the object's events instead of its own
// script ("module.function" or a global "function"), when the interpreter
// has it; a failure logs one script-log line and leaves none.
void SetUserFunc(const CKZRData& object, std::string_view text);
const std::string& GetUserEventFunction(const CKZRData& object);
const std::string& GetUserEventModule(const CKZRData& object);
void ClearUserEventFunction(const CKZRData& object);
// Whether the viewer draws the object in this run (true outside a run).
bool IsViewerVisible(const CKZRData& object);
void SetViewerVisible(const CKZRData& object, bool visible);
