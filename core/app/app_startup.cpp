// CAppBase: the two start-up stages and the shutdown. The boot log lines
// show how far a start-up came; support reads them, so they stay as they are.
#include "core/app/app_base.h"

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "platform/files/paths.h"

namespace {

// Creates the folder with its missing parents unless it exists. A failure
// is not fatal: what needs the folder fails on its own later.
void MakeFolderIfMissing(const std::u16string& folder)
{
    if (!FolderExists(folder.c_str()) && !platform::MakeDirectories(folder))
        BootLog().PrintW(u"cannot create folder %s", folder.c_str());
}

} // namespace

int CAppBase::Init(MainWindowService* mainWindow, std::function<void()> serverListWake)
{
    m_mainWindow = mainWindow;
    RestartCounter();

    BootLog().PrintW(u"init xinput");
    m_inputDevices->Init(mainWindow ? mainWindow->GetWindowHandle() : nullptr, GetInstance());

    BootLog().PrintW(u"get doc dir");
    if (m_lastFolder.empty()) {
        char16_t documents[kMaxPathChars] = {};
        if (GetDocumentsFolder(documents))
            SetLastFolder(documents);
    }

    BootLog().PrintW(u"make appdata dir");
    char16_t appData[kMaxPathChars] = {};
    ::GetAppDataFolder(appData);
    const std::u16string dataFolder = std::u16string(appData) + u"/oteran/kzrqj";
    MakeFolderIfMissing(dataFolder);
    m_appDataFolder = dataFolder + u"/";

    BootLog().PrintW(u"get url info");
    m_serverList->SetUrl({});
    if (serverListWake)
        m_serverListPending = m_serverList->BeginFetch(std::move(serverListWake));
    else
        m_serverList->Fetch();
    // The package paths take the server the list chose: they follow its end.
    if (!m_serverListPending)
        FinishServerList();

    // A missing or damaged package does not stop the start-up (its items
    // are looked up one by one and their users cope without them), but it
    // is never reported as loaded: the window tells the user.
    BootLog().PrintW(u"load resource");
    m_resourceLoaded = m_resource.Load(m_resourceName.c_str(), false, &BootLog()) == S_OK;
    if (m_resourceLoaded)
        BootLog().PrintW(u"load resource OK");
    else
        BootLog().PrintW(u"load resource failed: %s", m_resource.GetLastMessage().c_str());

    m_pythonLibFolder = m_appDataFolder + u"python/Lib/";
    MakeFolderIfMissing(m_pythonLibFolder);
    m_pythonSiteFolder = m_pythonLibFolder + u"site-packages/";
    MakeFolderIfMissing(m_pythonSiteFolder);

    LoadSettings();
    return 0;
}

void CAppBase::FinishServerList()
{
    if (m_serverListPending) {
        m_serverListPending = false;
        m_serverList->FinishFetch();
    }
    BootLog().PrintW(u"init pack pathinfo");
    m_packageManager->SetPaths(m_appDataFolder, false, m_serverList->GetServerBase(), kAppSettingsSubKey);
}

void CAppBase::CancelServerList()
{
    if (!m_serverListPending)
        return;
    m_serverListPending = false;
    m_serverList->CancelFetch();
    FinishServerList();
}

bool CAppBase::InitData()
{
    InitBrushes();
    BootLog().PrintW(u"init brush");

    m_containers->SetFolder(u"/oteran/kzrqj");
    m_containers->Load();
    BootLog().PrintW(u"init container");

    if (m_packageManager->Start())
        return true;
    BootLog().PrintW(u"init qjpack");
    return false;
}

void CAppBase::Exit()
{
    if (m_cloudSession->IsLoggedIn())
        CloudLogoutNow();
    if (m_started == 1)
        Shutdown();
    m_started = 0;
}

void CAppBase::Shutdown()
{
    m_containers->Clear();
    SaveBrushes();
    DeleteClipDocument();
    DeleteAllDocuments();
    m_userTrains->Clear();
    ClearPackageLists();
    ClearPartsLibraries();
    ReleaseViewerObjects();
    m_historyFileWrite = m_history.Save(HistoryFilePath()) ? FileWrite::Written : FileWrite::Failed;
    SaveDispMoveWin();
}
