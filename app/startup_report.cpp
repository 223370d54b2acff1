#include "app/startup_report.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/app/user_settings_file.h"
#include "core/base/app_log.h"
#include "core/base/command_line.h"
#include "core/io/file_paths.h"
#include "kzr_version.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

namespace {

std::string Utf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

constexpr char kUsage[] = "usage: KZRQJ [--help] [--version] [--settings-file] [layout.kzrqj]\n"
                          "Builds model-railway layouts in 3D and runs them. A layout named here\n"
                          "opens in the running KZRQJ when there is one.\n"
                          "\n"
                          "  --help           print this text and exit\n"
                          "  --version        print the version and exit\n"
                          "  --settings-file  print the path of the settings file (server addresses\n"
                          "                   and other settings written by hand) and exit\n";

} // namespace

int AnswerInfoOption(int argc, char** argv)
{
    // A mistyped option would otherwise be taken for a layout path and
    // quietly ignored: the shared parser refuses it.
    const CommandLineSyntax syntax{"KZRQJ", kUsage, {"--version", "--settings-file"}, 0, -1};
    const CommandLine line = ParseCommandLine(argc, argv, syntax);
    if (!line.Accepted())
        return line.exitStatus;
    if (line.Has("--version")) {
        std::printf("KZRQJ %s\n", KZR_VERSION_STRING);
        return 0;
    }
    if (line.Has("--settings-file")) {
        std::printf("%s\n", Utf8(UserSettingsFilePath()).c_str());
        return 0;
    }
    return -1;
}

int CheckDisplay()
{
    // Platforms that need no display server (offscreen, vnc, ...) are the
    // user's explicit choice; the desktop ones need DISPLAY or
    // WAYLAND_DISPLAY, or the toolkit aborts with a message that does not
    // say what is missing.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platformName ? platformName : "";
    const bool desktopPlatform = chosen.empty() || chosen.starts_with("xcb") || chosen.starts_with("wayland");
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!desktopPlatform || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return -1;
    std::fputs("KZRQJ: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
               "Start it from a desktop session, or without one under a virtual display:\n"
               "    xvfb-run -a KZRQJ [layout.kzrqj]\n",
               stderr);
    return 1;
}

bool OpenDataFolderAndBootLog()
{
    char16_t appData[kMaxPathChars] = {};
    GetAppDataFolder(appData);
    const std::u16string oteran = std::u16string(appData) + u"/oteran";
    if (!FolderExists(oteran.c_str()) && !platform::MakeDirectories(oteran))
        std::fprintf(stderr, "KZRQJ: cannot create the data folder %s\n", Utf8(oteran).c_str());
    // The last start's log is kept beside the new one: after an update's
    // restart it holds the download and the hand-over.
    const std::u16string previous = oteran + u"/kzrqj_boot.log";
    if (platform::IsRegularFile(previous) && !platform::MoveFile(previous, previous + u".1"))
        std::fprintf(stderr, "KZRQJ: cannot keep the last boot log as %s.1\n", Utf8(previous).c_str());
    // A log that cannot be written hands the lines it kept to standard error.
    if (BootLog().Open(u"kzrqj_boot.log", true, CAppLog::kLocationAppData, false) != S_OK) {
        std::fprintf(stderr, "KZRQJ: cannot write the boot log %s\n", Utf8(BootLog().GetPath()).c_str());
        return false;
    }
    BootLog().SetTimePrefix(true);
    // Lines of the hand-written settings file that were left out.
    const std::string settingsFile = Utf8(UserSettingsFilePath());
    for (const std::string& problem : ReadUserSettingsFile().problems) {
        BootLog().Print("settings file %s: %s", settingsFile.c_str(), problem.c_str());
        std::fprintf(stderr, "KZRQJ: settings file %s: %s\n", settingsFile.c_str(), problem.c_str());
    }
    return true;
}

bool ReportShutdownWrite(CAppBase::FileWrite write, const char* what, const std::u16string& path)
{
    switch (write) {
    case CAppBase::FileWrite::Written:
        std::printf("%s written: %s\n", what, Utf8(path).c_str());
        return true;
    case CAppBase::FileWrite::Failed:
        std::fprintf(stderr, "KZRQJ: %s not written: %s\n", what, Utf8(path).c_str());
        return false;
    case CAppBase::FileWrite::None:
        break;
    }
    return true;
}
