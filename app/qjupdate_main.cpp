// QJUpdate, the update helper the main program starts once an update is
// downloaded: no arguments (the hand-over comes through the settings), no
// window; its steps go to standard output and its result is its exit status
// (see update/update_helper.h).
#include <cstdio>

#include "core/base/command_line.h"
#include "platform/files/paths.h"
#include "update/update_helper.h"

namespace {

constexpr char kUsage[] = "usage: QJUpdate\n"
                          "Finishes an update KZRQJ has downloaded: KZRQJ hands the update over through its\n"
                          "settings (sub-key KZRQJUPD) and starts QJUpdate, which checks the download, asks\n"
                          "KZRQJ to close, installs the package with the installer beside it and starts KZRQJ\n"
                          "again. Its steps go to standard output; the exit status is 0 when KZRQJ was started\n"
                          "again, a negative code otherwise (see README).\n"
                          "\n"
                          "  --help  print this text and exit\n";

constexpr int kNoSetupPath = -6;

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"QJUpdate", kUsage, {}, 0, 0});
    if (!line.Accepted())
        return line.exitStatus;
    UpdateHelperSetup setup;
    setup.installer = platform::ProgramFolder() + u"kzrqj_setup";
    setup.write = [](const char* line) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    };
    const int result = RunUpdateHelper(setup);
    if (result == kNoSetupPath)
        std::fputs("QJUpdate: no update was handed over; KZRQJ starts QJUpdate itself once it has downloaded "
                   "an update (QJUpdate --help)\n",
                   stderr);
    return result;
}
