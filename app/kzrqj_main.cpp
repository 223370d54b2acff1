// Entry point of KZRQJ.
//
// Until the main window exists, the program runs the start-up it has (the
// application-data folder, the boot log, the version check, localisation,
// the program folder and both stages of the application object), reports
// what it did and shuts down the way closing the main window will.
#include <cstdio>
#include <string>

#include "core/app_base.h"
#include "core/app_log.h"
#include "core/file_paths.h"
#include "core/language.h"
#include "core/registry_settings.h"
#include "core/version_info.h"
#include "kzr_version.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace {

std::string Utf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

} // namespace

int main()
{
    // The application object comes first, before any other subsystem runs,
    // and goes last.
    CAppBase* app = CAppBase::Get();

    char16_t appData[kMaxPathChars] = {};
    GetAppDataFolder(appData);
    const std::u16string oteran = std::u16string(appData) + u"/oteran";
    if (!FolderExists(oteran.c_str()))
        platform::MakeDirectories(oteran);
    BootLog().Open(u"kzrqj_boot.log", true, CAppLog::kLocationAppData, false);
    BootLog().SetTimePrefix(true);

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
    RegWriteMachineDword(kAppSettingsSubKey, u"ver 0.1");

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
    std::printf("boot log: %s\n", Utf8(BootLog().GetPath()).c_str());
    std::printf("application data: %s\n", Utf8(app->GetAppDataFolder()).c_str());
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
    std::printf("brush presets written: %s\n", Utf8(CAppBase::BrushFilePath()).c_str());
    std::printf("history written: %s\n", Utf8(CAppBase::HistoryFilePath()).c_str());
    GetLanguageDic()->Release();
    BootLog().PrintW(u"release data OK");
    CAppBase::DestroyInstance();
    return 0;
}
