#pragma once
// The command line's information options and what the start-up and the
// shutdown tell the user about the files they write: small free functions,
// so that any entry routine can call them.
#include <string>

#include "core/app/app_base.h"

// --help and --version are answered before anything starts up, so that they
// write no file. The exit status, or -1 to go on with the start-up.
// An unknown option is refused with the usage on standard error (2).
int AnswerInfoOption(int argc, char** argv);

// Without a display to show windows on, says so and how to run under
// xvfb-run: the exit status 1; -1 when a display (or a platform that needs
// none) is there.
int CheckDisplay();

// The start-up's data folder and boot log. False, said on standard error,
// when the folder cannot be made or the log cannot be written there.
bool OpenDataFolderAndBootLog();

// One line per file the shutdown writes: on standard output when written,
// on standard error when not. False for a failed write.
bool ReportShutdownWrite(CAppBase::FileWrite write, const char* what, const std::u16string& path);
