// Entry point of KZRQJ.
//
// Until the main window exists, the program runs the start-up it has (the
// application-data folder, the boot log, the version check, localisation,
// the program folder and both stages of the application object), reports
// what it did and shuts down the way closing the main window will.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/app_base.h"
#include "core/app_log.h"
#include "core/file_paths.h"
#include "core/language.h"
#include "core/registry_settings.h"
#include "core/version_info.h"
#include "app/startup_report.h"
#include "kzr_version.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace {

std::string Utf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = AnswerInfoOption(argc, argv); status >= 0)
        return status;

    // The application object comes first, before any other subsystem runs,
    // and goes last.
    CAppBase* app = CAppBase::Get();

    const bool bootLogOpen = OpenDataFolderAndBootLog();
    bool dataWritten = bootLogOpen;

    CVersionInfo version;
    if (version.Load(nullptr) == S_OK) {
        const char16_t* productVersion = version.GetString(u"ProductVersion", 1200, 0x0411, nullptr);
        if (!productVersion) {
            BootLog().PrintW(u"ERROR : no version info");
            std::fprintf(stderr, "KZRQJ: no version information\n");
            CAppBase::DestroyInstance();
            return -1;
        }
        BootLog().PrintW(u"System version [%s]", productVersion);
    }

    BootLog().PrintW(u"init local");
    GetLanguageDic()->LoadFromRegistry();
    BootLog().PrintW(u"init dir");
    InitAppPath(kAppSettingsSubKey);
    if (!RegWriteMachineDword(kAppSettingsSubKey, u"ver 0.1")) {
        std::fprintf(stderr, "KZRQJ: cannot write the settings under %s\n", Utf8(platform::ConfigFolder()).c_str());
        dataWritten = false;
    }

    // The main window's first stage, without its windows.
    BootLog().PrintW(u"init appbase");
    app->Init(nullptr);
    app->CreateClipDocument();
    // Its second stage.
    BootLog().PrintW(u"QJ APP InitData");
    const bool stopped = app->InitData();
    app->CloudAutoLogin();
    BootLog().PrintW(u"cloud init");

    std::printf("KZRQJ %s\n", KZR_VERSION_STRING);
    if (bootLogOpen)
        std::printf("boot log: %s\n", Utf8(BootLog().GetPath()).c_str());
    std::printf("application data: %s\n", Utf8(app->GetAppDataFolder()).c_str());
    if (!FolderExists(app->GetAppDataFolder().c_str())) {
        std::fprintf(stderr, "KZRQJ: the application-data folder %s cannot be created\n",
                     Utf8(app->GetAppDataFolder()).c_str());
        dataWritten = false;
    }
    std::printf("language: %s\n",
                GetLanguageDic()->GetLanguage().empty() ? "built-in" : Utf8(GetLanguageDic()->GetLanguage()).c_str());
    int resourceItems = 0;
    for (const ResEntry* entry = app->GetResource()->FirstEntry(); entry; entry = entry->next.get())
        ++resourceItems;
    std::printf("resource package items: %d\n", resourceItems);
    std::printf("land brush presets: %d (current %d)\n", app->CountBrushes(), app->GetCurrentBrushId());
    std::printf("recent layouts: %d\n", app->GetHistory().GetCount());
    if (stopped)
        std::printf("The package manager stopped the start-up.\n");
    std::printf("The main window is not built yet; shutting down.\n");

    // What closing the main window does.
    app->Exit();
    dataWritten = ReportShutdownWrite(app->GetBrushFileWrite(), "brush presets", CAppBase::BrushFilePath()) &&
                  dataWritten;
    dataWritten = ReportShutdownWrite(app->GetHistoryFileWrite(), "history", CAppBase::HistoryFilePath()) &&
                  dataWritten;
    GetLanguageDic()->Release();
    BootLog().PrintW(u"release data OK");
    CAppBase::DestroyInstance();
    if (!dataWritten) {
        std::fprintf(stderr, "KZRQJ: the start-up could not write its data; see the lines above\n");
        return 1;
    }
    return 0;
}
