#pragma once
// ATSExecutor: the program runs of one program ATS. Each trigger pushes a
// run holding copies of the ATS's commands in delay order; the executor
// steps every open run each frame, command by command, until the run waits
// (on a status value or on a bogie reaching the sensor), its next command is
// not yet due, or it ends. If/else/endif blocks are compiled per run; an
// error ends the run and is written to the ATS log. Commands reach their
// targets' executors directly (not their queues) and commands aimed at the
// layout go to the layout executor. The ATS log and the viewer clock an ATS
// writes with are found here too.
#include <cstddef>
#include <cstdint>
#include <string>

class ATSLog;
class CKZRData;
class CKZRSYSATS;
class ATSProgramRun;
struct ATSRunCommand;
struct ATSRunState;

// The ATS log of the ATS's document, or null.
ATSLog* ATSLogOf(const CKZRSYSATS& ats);
// The viewer clock of the ATS's document in milliseconds.
double ATSNowMs(const CKZRSYSATS& ats);

class ATSExecutor {
public:
    // A trigger that no train carries is never held: an ATS started over and
    // over by scripts or by itself keeps no more runs open than this.
    static constexpr std::size_t kMaxOpenRuns = 256;

    // The ATS and its record in the run, which holds the runs.
    ATSExecutor(CKZRSYSATS& ats, ATSRunState& run) : m_ats(ats), m_run(run) {}

    // A new empty run on the stack; false (and a log line) at the limit.
    bool PushRun();
    // Appends a copy of the command to the newest run, with its place, the
    // trigger value, the posted time and its target (null: the layout).
    void AddCommand(const ATSRunCommand& command, std::int32_t value, CKZRData* target);
    // Orders the newest run's commands by delay (equal delays keep order).
    void SortNewestRun();
    void CompileIfBlocks();
    // Moves the run past the body of its innermost open if; false when that
    // cannot be done. `detail` gets the jump text while the log is on.
    bool JumpOnFalse(ATSProgramRun& run, std::string& detail);
    // Steps every open run and removes the ended ones.
    void Run();

private:
    // True when the run goes on in this frame.
    void Step(ATSProgramRun& run, double now);
    bool ExecIf(ATSProgramRun& run, ATSRunCommand& command, CKZRData* target, double now);
    void EndWait(ATSProgramRun& run, double now, const char* message);
    void Message(const char* message);
    void CommandLine(const ATSRunCommand& command, const char* message, const std::string& detail);
    bool LogOn() const;

    CKZRSYSATS& m_ats;
    ATSRunState& m_run;
};
