#pragma once
// The update helper: finishes an update the main program downloaded. It
// reads the hand-over values (settings sub-key "KZRQJUPD"), checks the
// downloaded package against its digest, asks the running program to close
// (through its single-instance socket, after checking that the listener is
// the process and program file named in the hand-over), lets the installer
// of the current installation install the package, and starts the program
// again, also when the installation failed or was cancelled. No downloaded
// file is ever run.
//
// Output lines and exit codes:
//    0  "restart"               installed; the program was started again
//   -1  -                       installed, but the program could not start
//   -3  "setup process error"   the package or the installer is missing, or
//                               the installer could not be started
//   -4  "kzrqj hwnd error"      "kzrqj_pid" or "kzrqj_socket" missing or bad
//   -5  "kzrqj path error"      "path_kzrqj" missing
//   -6  "setup path error"      "path_setup" missing
//   -7  "kzrqj close refused"   the program stayed open (the user kept
//                               unsaved layouts, or it did not end in time);
//                               nothing was installed
//   -8  "kzrqj process error"   the process named is not the program
//   -9  "setup check error"     the package does not match its digest; it
//                               is deleted and nothing runs
//  -10  -                       the installer's result could not be read
//  -11  "setup cancel"          the installer refused or was cancelled
#include <functional>
#include <string>

inline constexpr const char16_t* kUpdateHandOverSubKey = u"KZRQJUPD";

struct UpdateHelperSetup {
    // The installer of the current installation ("kzrqj_setup" beside the
    // helper).
    std::u16string installer;
    // How long the program may take to answer the close request (the user
    // may be asked about unsaved layouts), and then to end.
    int closeAnswerMs = 10 * 60 * 1000;
    int closeEndMs = 60 * 1000;
    int installMs = 30 * 60 * 1000;
    // Each output line, with its "\n".
    std::function<void(const char* line)> write;
};

int RunUpdateHelper(const UpdateHelperSetup& setup);
