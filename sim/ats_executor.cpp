/*
 * Carries out an ATS's program commands across frames. A trigger's run is built in steps: PushRun
 * opens it, AddCommand copies commands in, SortNewestRun puts them in delay order, and
 * CompileIfBlocks, which must follow the sort because it stores positions, notes where each if
 * block branches and closes. Run then has Step work through each open run until a wait, a delay or
 * the end stops it, and removes the finished ones afterwards. The counter, the open ifs and the
 * wait data live in the run itself, so a later frame picks up where the last one stopped.
 */
#include "sim/ats_executor.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/math/virtual_data.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/ats_run_state.h"
#include "sim/base_behaviour.h"
#include "sim/command_params.h"
#include "sim/object_run_record.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"

namespace {

// kIfFirst and kIfLast bound the if codes for the range tests. ExecIf and kIfMessages both count
// from these values, so the eight if codes must stay consecutive.
enum ProgramCode : std::int32_t {
    kEndif = 0x19210,
    kIfFirst = 0x19211,
    kIfZero = 0x19211,
    kIfNonZero = 0x19212,
    kIfLast = 0x19218,
    kElse = 0x19219,
    kDiscard = 0x19220,
    kWaitStatus = 0x19222,
    kWaitFrontBogie = 0x19223,
    kWaitRearBogie = 0x19224,
};

// Object types whose executors take program commands.
constexpr std::int32_t kExecTypes[] = {0x1002, 0x1003, 0x1004, 0x2003, 0x3003, 0x3004, 0x3005, 0x3007, 0x3009, 0xFFF0};

// Indexed by code - kIfFirst, so the order must follow the codes: 0x19215 gives entry 4, "if
// (status < a)".
const char* const kIfMessages[] = {"if zero",         "if non zero",     "if (status == a)", "if (status != a)",
                                   "if (status < a)", "if (status > a)", "if (status <= a)", "if (status >= a)"};

// Commands keep their target by id and look it up again when they come up, so an object no longer
// in the list gives null instead of a stale pointer.
CKZRData* FindObject(const CKZRSYSATS& ats, std::int32_t id)
{
    CKZRDataList* list = ats.document ? ats.document->GetObjectList() : nullptr;
    return list ? list->FindById(static_cast<std::uint32_t>(id)) : nullptr;
}

// Null when CompileIfBlocks recorded no block at that position, as can happen behind the point
// where it stopped on an error.
const ATSIfEntry* FindIfEntry(const ATSProgramRun& run, std::int32_t ifIndex)
{
    for (const ATSIfEntry& entry : run.ifTable)
        if (entry.ifIndex == ifIndex)
            return &entry;
    return nullptr;
}

// The wait's limit: a number parameter in milliseconds, negative taken as 0.
double LimitParam(const CommandScope& scope, std::size_t index)
{
    return std::max(0.0, GetParamDouble(scope, index));
}

} // namespace

ATSLog* ATSLogOf(const CKZRSYSATS& ats)
{
    return ats.document ? ats.document->GetATSLog() : nullptr;
}

// Delays, waits and posted times are compared in milliseconds; Message and CommandLine divide by
// 1000 again for the log.
double ATSNowMs(const CKZRSYSATS& ats)
{
    return ObjectRunTime(ats) * 1000.0;
}

bool ATSExecutor::LogOn() const
{
    const ATSLog* log = ATSLogOf(m_ats);
    return log && log->IsEnabled();
}

void ATSExecutor::Message(const char* message)
{
    if (ATSLog* log = ATSLogOf(m_ats))
        log->WriteMessage(m_ats.GetObjectId(), message, ATSNowMs(m_ats) / 1000.0);
}

void ATSExecutor::CommandLine(const ATSRunCommand& command, const char* message, const std::string& detail)
{
    if (ATSLog* log = ATSLogOf(m_ats))
        log->WriteCommand(command, message, detail, ATSNowMs(m_ats) / 1000.0);
}

// A caller must stop on false. The other building steps work on the newest run, which would then
// be one that an earlier trigger opened.
bool ATSExecutor::PushRun()
{
    ATSRunState& st = m_run;
    if (st.runs.size() >= kMaxOpenRuns) {
        Message("System : process limit, trigger dropped");
        return false;
    }
    st.runs.push_back(std::make_unique<ATSProgramRun>());
    return true;
}

void ATSExecutor::AddCommand(const ATSRunCommand& command, std::int32_t value, CKZRData* target)
{
    ATSRunState& st = m_run;
    if (st.runs.empty())
        return;
    ATSProgramRun& run = *st.runs.back();
    auto copy = std::make_unique<ATSRunCommand>(command);
    // The 1-based place in the order of adding. It is set before the sort and so need not match
    // the index in the run afterwards.
    copy->position = static_cast<std::int32_t>(run.commands.size()) + 1;
    copy->value = value;
    copy->postedTime = ATSNowMs(m_ats);
    copy->programFlag = true;
    // The run is held by a unique_ptr, so this address stays valid when the vector of runs grows.
    copy->process = &run;
    copy->targetId = target ? target->GetObjectId() : 0;
    copy->targetName = target ? target->nameUtf8 : "LAYOUT";
    run.commands.push_back(std::move(copy));
}

// The sort has to be stable: an if, its body and its endif usually share one delay, and only their
// order of adding keeps the block together.
void ATSExecutor::SortNewestRun()
{
    ATSRunState& st = m_run;
    if (st.runs.empty())
        return;
    auto& commands = st.runs.back()->commands;
    std::stable_sort(commands.begin(), commands.end(),
                     [](const std::unique_ptr<ATSRunCommand>& a, const std::unique_ptr<ATSRunCommand>& b) {
                         return a->delay < b->delay;
                     });
}

// Matches each else and endif with the innermost if still open, using a stack of table indices. On
// a stray else or endif it logs and stops, keeping the blocks found so far. The run is not ended
// here; Step ends it when it reaches an else or endif with no if open.
void ATSExecutor::CompileIfBlocks()
{
    ATSRunState& st = m_run;
    if (st.runs.empty())
        return;
    ATSProgramRun& run = *st.runs.back();
    run.ifTable.clear();
    std::vector<std::size_t> open;
    std::int32_t depth = 0;
    for (std::size_t i = 0; i < run.commands.size(); ++i) {
        const std::int32_t code = run.commands[i]->code;
        const auto index = static_cast<std::int32_t>(i);
        if (code >= kIfFirst && code <= kIfLast) {
            // The zeros stand for "no else" and "no endif". Index 0 is free for that, since an
            // else or endif that belongs to an if comes after it.
            run.ifTable.push_back(ATSIfEntry{index, 0, 0, depth});
            open.push_back(run.ifTable.size() - 1);
            ++depth;
        } else if (code == kElse) {
            if (open.empty()) {
                Message("Compile Error : empty ifblock (else)");
                return;
            }
            run.ifTable[open.back()].elseIndex = index;
        } else if (code == kEndif) {
            if (open.empty()) {
                Message("Compile Error : empty ifblock (endif)");
                return;
            }
            run.ifTable[open.back()].endifIndex = index;
            open.pop_back();
            --depth;
        }
    }
}

// Expects the if to be on ifStack already. For if(0) A(1) else(2) B(3) endif(4), a false condition
// sets the counter to 3, so B runs; without the else it goes straight to the endif.
bool ATSExecutor::JumpOnFalse(ATSProgramRun& run, std::string& detail)
{
    if (run.ifStack.empty()) {
        Message("Execute Error : empty ifblock (if)");
        return false;
    }
    const ATSIfEntry* entry = FindIfEntry(run, run.ifStack.back());
    if (!entry)
        return false;
    const bool log = LogOn();
    if (entry->elseIndex != 0) {
        // One past the else, because running the else command itself would skip to the endif.
        run.counter = static_cast<std::size_t>(entry->elseIndex) + 1;
        if (log)
            detail = " jump to else";
        return true;
    }
    if (entry->endifIndex != 0) {
        // Lands on the endif, not behind it, so that Step still pops this block from ifStack.
        run.counter = static_cast<std::size_t>(entry->endifIndex);
        if (log)
            detail = " jump to endif";
        return true;
    }
    return false;
}

void ATSExecutor::Run()
{
    ATSRunState& st = m_run;
    // A command of a run can trigger this ATS again (a call of itself): the
    // new run joins this pass instead of a nested one.
    if (st.executing)
        return;
    st.executing = true;
    const double now = ATSNowMs(m_ats);
    // Goes by index and reads the size anew each round, because a command may push runs while this
    // loop is under way. An iterator could be left dangling by that.
    for (std::size_t i = 0; i < st.runs.size(); ++i) {
        ATSProgramRun* run = st.runs[i].get();
        if (!run->ended)
            Step(*run, now);
    }
    // Removal waits until no Step is active. A waiting run survives even when the wait is its last
    // command, since its counter stays on that command until EndWait.
    st.runs.erase(std::remove_if(st.runs.begin(), st.runs.end(),
                                 [](const std::unique_ptr<ATSProgramRun>& run) {
                                     return run->ended || run->counter >= run->commands.size();
                                 }),
                  st.runs.end());
    st.executing = false;
}

void ATSExecutor::EndWait(ATSProgramRun& run, double now, const char* message)
{
    run.waiting = false;
    run.waitStatus = nullptr;
    // Shifts the delays of the later commands by the time spent waiting. With a post at 1000 ms, a
    // delay of 500 and a wait from 1200 to 3200, the offset is 2000 and the command falls due at
    // 3500 instead of 1500.
    run.timeOffset = now - run.waitStart;
    ++run.counter;
    Message(message);
}

// A run in a wait only has that wait tested; when it ends, the next command follows on a later
// call. Otherwise commands run one after another until something returns from the loop.
void ATSExecutor::Step(ATSProgramRun& run, double now)
{
    if (run.waiting) {
        // The limit is tested before the awaited condition, and running over it resumes the run
        // with the next command instead of ending it. A limit of 0 waits without end.
        if (run.waitLimit != 0.0 && now - run.waitStart > run.waitLimit) {
            EndWait(run, now, "System : Delay exec. over time");
            return;
        }
        if (run.waitKind == ATSProgramRun::kWaitStatus) {
            if (run.waitStatus && run.waitStatus->GetInt64() != 0)
                EndWait(run, now, "System : Delay exec. status - resume");
            return;
        }
        CRunWorld* world = RunWorldOf(m_ats);
        const ATSPresence* presence = world ? &world->Presence(&m_ats) : nullptr;
        const bool front = run.waitKind == ATSProgramRun::kWaitFrontBogie;
        // Without a run world or a current train the bogie wait simply goes on, until its limit if
        // it has one.
        if (presence && presence->currentTrain && presence->state == (front ? 1 : 2))
            EndWait(run, now,
                    front ? "System : Delay exec. front truck - resume" : "System : Delay exec. back truck - resume");
        return;
    }
    auto* document = dynamic_cast<CKZRDocument*>(m_ats.document);
    while (!run.ended && run.counter < run.commands.size()) {
        ATSRunCommand& command = *run.commands[run.counter];
        // A command with delay 0 skips the clock test. Since the commands are in delay order, one
        // that is not yet due holds back those behind it.
        if (command.delay != 0.0 && command.delay + command.postedTime > now - run.timeOffset)
            return;
        command.process = &run;
        CKZRData* target = command.targetId != 0 ? FindObject(m_ats, command.targetId) : nullptr;
        const CommandScope scope{m_ats.document, &command, target};
        const std::int32_t code = command.code;
        if (code == kEndif) {
            if (run.ifStack.empty()) {
                Message("Execute Error : empty ifblock (endif)");
                run.ended = true;
                return;
            }
            run.ifStack.pop_back();
            ++run.counter;
            continue;
        }
        if (code >= kIfFirst && code <= kIfLast) {
            if (!ExecIf(run, command, target, now))
                run.ended = true;
            continue;
        }
        if (code == kElse) {
            // An else is reached in sequence only after the true branch has run, so it skips to
            // the endif: from 2 to 4 in if(0) A(1) else(2) B(3) endif(4).
            const std::size_t at = run.counter++;
            if (run.ifStack.empty()) {
                Message("Execute Error : empty ifblock (else)");
                run.ended = true;
                return;
            }
            const ATSIfEntry* entry = FindIfEntry(run, run.ifStack.back());
            // Jumps only go forward: a run can never loop.
            if (!entry || entry->endifIndex == 0 || static_cast<std::size_t>(entry->endifIndex) <= at) {
                run.ended = true;
                return;
            }
            run.counter = static_cast<std::size_t>(entry->endifIndex);
            continue;
        }
        if (code == kDiscard) {
            CommandLine(command, "System : discard", "");
            run.ended = true;
            return;
        }
        if (code == kWaitStatus || code == kWaitFrontBogie || code == kWaitRearBogie) {
            command.startTime = now;
            run.waitStart = now;
            run.timeOffset = 0.0;
            if (code == kWaitStatus) {
                // The status is looked up once, as the wait begins, and Step polls the stored
                // pointer from then on. Without a status nothing could end the wait, so the run
                // ends instead.
                CVirtualData* status = FindStatusParam(scope, 0);
                if (!status) {
                    CommandLine(command, "System : delay cmd.", std::string(kParamError));
                    run.ended = true;
                    return;
                }
                run.waitKind = ATSProgramRun::kWaitStatus;
                run.waitStatus = status;
                run.waitLimit = LimitParam(scope, 1);
                CommandLine(command, "System : delay cmd.", "");
            } else {
                const bool front = code == kWaitFrontBogie;
                run.waitKind = front ? ATSProgramRun::kWaitFrontBogie : ATSProgramRun::kWaitRearBogie;
                run.waitStatus = nullptr;
                run.waitLimit = LimitParam(scope, 0);
                CommandLine(command, front ? "System : delay cmd. front truck" : "System : delay cmd. back truck", "");
            }
            // The counter stays on the wait command; EndWait moves it on.
            run.waiting = true;
            return;
        }
        // Advanced before the command executes, so that a command whose target is gone or takes no
        // program commands is passed over and not tried again.
        ++run.counter;
        command.startTime = now;
        if (command.targetId != 0) {
            if (!target)
                continue;
            // Owner 0 means unlocked; a lock this ATS holds itself does not stop its commands.
            const std::int32_t owner = GetLockOwner(*target);
            if (owner != 0 && owner != m_ats.GetObjectId())
                return;
            if (std::find(std::begin(kExecTypes), std::end(kExecTypes), target->typeCode) != std::end(kExecTypes))
                target->ExecCommand(command, command.value);
            continue;
        }
        if (document)
            document->ExecCommand(command, command.value);
    }
}

// Opens the block, tests the condition and, when it is false, moves the counter to the else branch
// or the endif. False means that no jump was possible, and Step then ends the run.
bool ATSExecutor::ExecIf(ATSProgramRun& run, ATSRunCommand& command, CKZRData* target, double now)
{
    // The position pushed here is the ifIndex that FindIfEntry searches for, so it must be taken
    // before the counter moves on.
    run.ifStack.push_back(static_cast<std::int32_t>(run.counter));
    ++run.counter;
    command.startTime = now;
    const CommandScope scope{m_ats.document, &command, target};
    const CVirtualData* status = FindStatusParam(scope, 0);
    // Stays true when the status or the comparison value cannot be read, so the body runs in that
    // case.
    bool condition = true;
    if (status) {
        switch (command.code) {
        case kIfZero:
            condition = status->GetInt64() == 0;
            break;
        case kIfNonZero:
            condition = status->GetInt64() != 0;
            break;
        default: {
            ATSParamToken a;
            if (!GetParamValue(scope, 1, a))
                break;
            const int op = command.code - 0x19213; // ==, !=, <, >, <=, >=
            auto compare = [op](auto l, auto r) {
                switch (op) {
                case 0:
                    return l == r;
                case 1:
                    return l != r;
                case 2:
                    return l < r;
                case 3:
                    return l > r;
                case 4:
                    return l <= r;
                default:
                    return l >= r;
                }
            };
            // The parameter's type decides whether the status is read as integer, floating point
            // or text. Text supports only == and !=; the ordering operators leave the condition
            // true.
            if (a.kind == ATSParamToken::kInt) {
                condition = compare(status->GetInt64(), a.intValue);
            } else if (a.kind == ATSParamToken::kFloat) {
                condition = compare(status->GetDouble(), a.floatValue);
            } else if (a.kind == ATSParamToken::kText && op <= 1) {
                const std::string text = status->GetType() == CVirtualData::kTypeText ? status->GetTextSlot()
                                                                                      : status->ToString();
                // For != the right side is false, so equal texts give true == false, which is
                // false.
                condition = (text == a.text) == (op == 0);
            }
            break;
        }
        }
    }
    std::string detail;
    bool ok = true;
    if (!condition)
        ok = JumpOnFalse(run, detail);
    if (LogOn()) {
        detail += condition ? " (true)" : " (false)";
        CommandLine(command, kIfMessages[command.code - kIfFirst], detail);
    }
    return ok;
}
