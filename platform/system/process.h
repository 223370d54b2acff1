#pragma once
// Starting another program: by its full path and an argument list, never
// through a shell, so no text is ever read as a command. A detached program
// runs in its own session and outlives this one; nobody waits for it.
#include <string>
#include <vector>

namespace platform {

// argv[0] is the program's full path (no search along PATH). False, with
// nothing started, when the file is missing, is not an executable regular
// file, or cannot be started. `pid` (may be null) gets the process id.
bool StartProgram(const std::vector<std::string>& argv, bool detached, int* pid);
// Waits up to `timeoutMs` (negative: without limit) for a program started
// without detaching. True, with its exit code (128 + signal when a signal
// ended it), when it ended; false on time-out or for an unknown id.
bool WaitProgram(int pid, int timeoutMs, int& exitCode);
int CurrentProcessId();
// The program file a running process was started from (/proc/<pid>/exe);
// empty when the process is gone or not ours to inspect.
std::string ProcessProgramFile(int pid);
// Waits up to `timeoutMs` until no process has the id any more (a process
// that ended but was not yet collected counts as gone). True when it is
// gone.
bool WaitProcessGone(int pid, int timeoutMs);

} // namespace platform
