#pragma once
// The entry routine of KZRQJ: one instance edits layouts, a later start
// hands its layout to the running one, the process-wide services come up in
// a fixed order, the main window is made and the one message loop runs;
// then everything is taken down in reverse order.
#include <functional>
#include <string>
#include <vector>

struct ProgramEntryHooks {
    // Installs the services of every subsystem before anything runs.
    std::function<void()> installServices;
    // Makes the data folder and opens the boot log; false when either
    // cannot be written. Without it the entry routine opens the log itself.
    std::function<bool()> openBootLog;
    // Runs once the staged start-up is complete.
    std::function<void()> startUpComplete;
    // Runs after the application's exit; false when a file the shutdown
    // should have written was not written.
    std::function<bool()> reportShutdown;
};

// The arguments with the program name first. Exactly two parts mean the
// program and one layout path. Returns the exit code: WM_QUIT's after a
// normal run, 0 when a running instance took the start over or the main
// window could not be made, -1 without a product version, 1 when the
// program could not write its data (the reasons are on standard error).
int RunProgramEntry(const std::vector<std::u16string>& args, const ProgramEntryHooks& hooks);

// The name the running instance holds its lock and socket under.
inline constexpr const char16_t* kInstanceName = u"KZRQJ";
