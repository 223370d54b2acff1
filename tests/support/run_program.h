#pragma once
// Runs a program of the build as a child of the test (argument vector, no
// shell) and collects its standard output and exit status.
#include <string>
#include <vector>

namespace kzr_test {

struct ProgramRun {
    int status = -1; // exit status; 128 + signal when a signal ended it
    std::string output;
};

// Waits up to `timeoutMs`, then kills the program (status -1). The
// default is for a program that ends by itself: a bound against a hang,
// generous for a sanitized build on a busy machine.
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs = 60000);

// Starts the program with its output sent to /dev/null; -1 when it cannot.
int StartProgramAsync(const std::vector<std::string>& argv);

} // namespace kzr_test
