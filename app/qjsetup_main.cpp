// QJSetup, the setup launcher of the installation medium (see
// setup/setup_launcher.h). No command line is read.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "setup/setup_launcher.h"

int main()
{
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
