#pragma once
// The per-user installer: checks a program package whole, unpacks it into
// ~/.local/opt/kzrqj/<version>/, then switches ~/.local/opt/kzrqj/current
// to it in one step, links ~/.local/bin/kzrqj, installs the desktop entry
// and the MIME type into the user's data folder and records the program
// folder as "InstPath" (settings sub-key "KZRQJ"). Nobody needs root.
//
// Until the switch nothing the installed program uses has changed: a
// damaged package, a full disk or an installer that is killed leaves the
// version that was current running as before. The version that was current
// is kept beside the new one; older ones are removed.
#include <string>
#include <string_view>

struct InstallPlaces {
    std::u16string programRoot; // ~/.local/opt/kzrqj
    std::u16string binFolder;   // ~/.local/bin
    std::u16string dataFolder;  // $XDG_DATA_HOME (~/.local/share)

    // From HOME and XDG_DATA_HOME.
    static InstallPlaces ForUser();
    // "<programRoot>/current/bin/": what "InstPath" holds.
    std::u16string ProgramFolder() const { return programRoot + u"/current/bin/"; }
};

enum class InstallStatus {
    Ok = 0,
    CannotRead = 1, // the package file cannot be read
    Damaged = 2,    // the package is refused
    Busy = 3,       // another installation is running
    CannotWrite = 4 // the files cannot be written; nothing was switched
};

struct InstallOutcome {
    InstallStatus status = InstallStatus::Ok;
    std::string version;
    std::u16string folder; // the version folder made
    std::string message;   // what went wrong, or notes on optional steps
};

// Installs the package; `progress` (may be null) gets one line per step.
InstallOutcome InstallProgramPackage(std::u16string_view packagePath, const InstallPlaces& places,
                                     void (*progress)(const std::string& line) = nullptr);

// The file name of the package beside the installer on the medium.
inline constexpr const char16_t* kPackageFileName = u"kzrqj.tgz";
