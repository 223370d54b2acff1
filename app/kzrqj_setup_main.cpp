// The installer of the setup medium and of updates: installs a program
// package for the user who runs it. Without an argument it installs the
// package beside itself ("kzrqj.tgz"); QJUpdate hands it a downloaded one.
// Exit status 0 when the new version is installed, 1 when the package was
// refused or could not be installed (the installed version stays as it
// was), 2 for a wrong use.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/base/command_line.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "setup/program_installer.h"

namespace {

// The installer is "kzrqj_setup" in the build and "system/setup" on the
// medium: its messages use the name it was started by.
constexpr char kUsage[] = " [package.tgz]\n"
                          "Installs KZRQJ for this user into ~/.local/opt/kzrqj/ (the package kzrqj.tgz beside\n"
                          "this program when none is given). Exit status 0 installed, 1 refused or failed,\n"
                          "2 wrong use.\n"
                          "\n"
                          "  --help  print this text and exit\n";

void PrintLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string name = argc > 0 && argv[0] && *argv[0] ? std::filesystem::path(argv[0]).filename().string()
                                                             : std::string("setup");
    const std::string usage = "usage: " + name + kUsage;
    const CommandLineSyntax syntax{name.c_str(), usage.c_str(), {}, 0, 1};
    const CommandLine line = ParseCommandLine(argc, argv, syntax);
    if (!line.Accepted())
        return line.exitStatus;
    if (!line.arguments.empty() && line.arguments[0].empty())
        return RefuseCommandLine(syntax, "the package path is empty");
    const std::u16string package = !line.arguments.empty() ? platform::FromNativePath(line.arguments[0])
                                                           : platform::ProgramFolder() + kPackageFileName;
    const InstallOutcome outcome = InstallProgramPackage(package, InstallPlaces::ForUser(), PrintLine);
    if (outcome.status != InstallStatus::Ok) {
        std::fprintf(stderr, "kzrqj setup: %s\n", outcome.message.c_str());
        return 1;
    }
    if (!outcome.message.empty())
        std::fprintf(stderr, "kzrqj setup: installed, but %s\n", outcome.message.c_str());
    PrintLine("KZRQJ " + outcome.version + " installed");
    return 0;
}
