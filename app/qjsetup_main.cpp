// QJSetup, the setup launcher of the installation medium (see
// setup/setup_launcher.h). It takes no arguments besides --help.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/command_line.h"
#include "setup/setup_launcher.h"

namespace {

constexpr char kUsage[] = "usage: QJSetup\n"
                          "The setup launcher of the installation medium: its window checks whether KZRQJ is\n"
                          "installed at the version inst.json names and starts the installer system/setup\n"
                          "beside it. It needs a desktop (or xvfb-run -a ./QJSetup).\n"
                          "\n"
                          "  --help  print this text and exit\n";

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"QJSetup", kUsage, {}, 0, 0});
    if (!line.Accepted())
        return line.exitStatus;
    // The desktop platforms need DISPLAY or WAYLAND_DISPLAY, or the toolkit
    // aborts with a message that does not say what is missing.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platformName ? platformName : "";
    const bool desktop = chosen.empty() || chosen.starts_with("xcb") || chosen.starts_with("wayland");
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (desktop && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        std::fputs("QJSetup: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it from a desktop session, or under a virtual display: xvfb-run -a ./QJSetup\n",
                   stderr);
        return 1;
    }
    return qjsetup::RunSetupLauncher();
}
