// The installer of the setup medium and of updates: installs a program
// package for the user who runs it. Without an argument it installs the
// package beside itself ("kzrqj.tgz"); QJUpdate hands it a downloaded one.
// Exit status 0 when the new version is installed, 1 when the package was
// refused or could not be installed (the installed version stays as it
// was), 2 for a wrong use.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/utf.h"
#include "setup/program_installer.h"

namespace {

void PrintLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '\0'))) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: %s [package.tgz]\n"
                     "Installs KZRQJ for this user into ~/.local/opt/kzrqj/ (the package beside this\n"
                     "program when none is given).\n",
                     argv[0]);
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const std::u16string package = argc == 2 ? platform::FromNativePath(argv[1])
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
