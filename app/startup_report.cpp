#include "app/startup_report.h"

#include <cstdio>
#include <string_view>

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "kzr_version.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace {

std::string Utf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

constexpr char kUsage[] = "usage: KZRQJ [--help] [--version] [layout.kzrqj]\n"
                          "Builds model-railway layouts in 3D and runs them. A layout named here\n"
                          "opens in the running KZRQJ when there is one.\n"
                          "\n"
                          "  --help     print this text and exit\n"
                          "  --version  print the version and exit\n";

} // namespace

int AnswerInfoOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("KZRQJ %s\n", KZR_VERSION_STRING);
            return 0;
        }
    }
    return -1;
}

bool OpenDataFolderAndBootLog()
{
    char16_t appData[kMaxPathChars] = {};
    GetAppDataFolder(appData);
    const std::u16string oteran = std::u16string(appData) + u"/oteran";
    if (!FolderExists(oteran.c_str()) && !platform::MakeDirectories(oteran))
        std::fprintf(stderr, "KZRQJ: cannot create the data folder %s\n", Utf8(oteran).c_str());
    // A log that cannot be written hands the lines it kept to standard error.
    if (BootLog().Open(u"kzrqj_boot.log", true, CAppLog::kLocationAppData, false) != S_OK) {
        std::fprintf(stderr, "KZRQJ: cannot write the boot log %s\n", Utf8(BootLog().GetPath()).c_str());
        return false;
    }
    BootLog().SetTimePrefix(true);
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
