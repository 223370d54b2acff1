// CKZRDocument's run side: the layout's command queue, common status values
// and run counters.
#include "layout/document/core/document_run.h"

#include <fmt/format.h>

#include <cstring>

#include "core/app/app_base.h"
#include "layout/document/core/document.h"

namespace {
// The default executor does nothing, so g_executor always has a target and callers need no null
// test.
CLayoutCommandExecutor g_noExecutor;
CLayoutCommandExecutor* g_executor = &g_noExecutor;
} // namespace

CLayoutCommandExecutor& LayoutCommandExecutor()
{
    return *g_executor;
}

void SetLayoutCommandExecutor(CLayoutCommandExecutor* executor)
{
    // Only the pointer is kept: the executor must stay alive until another one, or null, is set.
    g_executor = executor ? executor : &g_noExecutor;
}

// The result says whether the queue took the command, not what it did. A command that is already
// due runs before this returns.
bool CKZRDocument::PostCommand(const ATSRunCommand* command, std::int32_t value)
{
    if (!m_layoutQueue.Push(command, value, GetRunTime()))
        return false;
    ProcessCommands();
    return true;
}

void CKZRDocument::ProcessCommands()
{
    // The time is read once, so this loop measures all entries against the same moment.
    const double now = GetRunTime();
    ATSRunCommand record;
    while (m_layoutQueue.TakeDue(now, record))
        ExecCommand(record, record.value);
}

bool CKZRDocument::ExecCommand(const ATSRunCommand& command, std::int32_t value)
{
    LayoutCommandExecutor().ExecLayoutCommand(*this, command, value);
    return false;
}

CVirtualData* CKZRDocument::SetStatusData(std::string_view key)
{
    return m_commonStatus.Get(key);
}

CVirtualData* CKZRDocument::FindStatusData(std::string_view key) const
{
    return m_commonStatus.Find(key);
}

CVirtualData* CKZRDocument::GetParamStatus(const ATSParamToken& param)
{
    switch (param.kind) {
    case ATSParamToken::kInt:
        // A number is looked up by its decimal text, so the integer 12 and the text "12" name the
        // same status value.
        return SetStatusData(fmt::format("{}", param.intValue));
    case ATSParamToken::kText:
    case ATSParamToken::kStatus:
        return SetStatusData(param.text);
    default:
        // Other kinds name no status value; callers must be ready for null.
        return nullptr;
    }
}

void CKZRDocument::StartRunState()
{
    m_layoutQueue.Clear();
    m_commonStatus.Clear();
    m_atsLog.SetEnabled(CAppBase::Get()->Settings().atsLog);
    m_nextRunId = 0x40000000;
    // The run counts on from the layout's script ids in its own counter, so m_nextScriptId stays
    // as it was.
    m_nextRunScriptId = m_nextScriptId;
    std::memset(m_padButtonFlags, 0, sizeof m_padButtonFlags);
}

void CKZRDocument::EndRunState()
{
    m_commonStatus.Clear();
}

double CKZRDocument::GetRunTime()
{
    // An installed run clock goes before the system time. Queueing and taking commands both read
    // this, so their times are comparable.
    if (m_runClock)
        return m_runClock();
    return CAppBase::Get()->GetSystemTime();
}
