#pragma once
// The content package manager: which packages are installed and which parts
// belong to them, the part data itself in the two part stores, and the
// install pass at start-up. The pass adds the packages the installer left
// waiting, fetches every package's parts list from the package server,
// queues the parts that are new, newer on the server or missing locally,
// downloads them one per install step (parts_download.cpp), deletes stored
// parts no package references any longer, and leaves the stores to the
// parts libraries.
//
// Its own lists live in the data store "qjdata": entry (100, 0) the
// installed parts, (200, 0) the installed packages, (500, 0) the waiting
// packages. Every reader of stored or downloaded bytes checks each count
// and length against the bytes there and throws exception::CoreException
// when a list ends without its end item.
//
// Nothing is ever deleted on a guess: stored parts are removed only when
// every installed package's parts list arrived in full in this pass.
//
// [SECTION] Records
// [SECTION] CKZRQJ2025Package
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "layout/parts/package_part_stores.h"
#include "online/inet_http_form.h"

class CAppLog;

// [SECTION] Records

struct WaitingPack {
    std::uint32_t packageId = 0;
    std::uint32_t value = 0;
};

struct PackEntry {
    std::uint32_t packageId = 0;
    std::uint32_t value = 0;
    std::uint64_t installTime = 0; // seconds since 1970; 0 before the first install
    std::uint64_t reserved = 0;    // read and written back unchanged
    std::u16string name;           // not stored: looked up from the id
};

struct PartEntry {
    std::uint32_t partId = 0;
    std::uint32_t subId = 0;
    std::uint32_t version = 0;
    std::uint64_t installTime = 0; // 0: to be installed in this pass
    std::uint64_t key = 0;
    std::uint32_t refCount = 0;
    std::uint64_t size = 0;
};

struct PackPartRef {
    std::uint32_t partId = 0;
    std::uint32_t subId = 0;
    std::uint32_t version = 0;
    std::uint64_t key = 0;
};

struct PackPartList {
    std::uint32_t packageId = 0;
    std::uint32_t headerValue = 0;
    std::vector<PackPartRef> refs;
    // The reply had status 200, a header naming the requested package and
    // its end item: only then does the list say which parts are unused.
    bool arrived = false;
};

struct ServerPack {
    std::uint32_t packageId = 0;
    std::uint32_t secondValue = 0;
    std::array<std::uint8_t, 128> name{};
};

struct ServerPartFile {
    std::uint32_t first = 0;
    std::uint64_t third = 0;
    std::uint32_t second = 0;
    std::array<std::uint8_t, 16> digest{};
};

struct ServerPart {
    std::uint32_t partId = 0;
    std::uint32_t subId = 0;
    std::uint32_t version = 0;
    std::uint64_t key = 0;
    std::uint32_t size = 0;
    std::array<std::uint8_t, 16> digest{};
    std::vector<ServerPartFile> files;
};

class CKZRQJ2025Package;

struct PackRequest {
    bool ok = false;
    CInetHttpForm form;
    // The manager whose install pass a request without waiting wakes.
    CKZRQJ2025Package* owner = nullptr;
};

// (sub-id << 32) | part id: the order of every list sorted by part.
constexpr std::uint64_t PartKey(std::uint32_t partId, std::uint32_t subId)
{
    return (static_cast<std::uint64_t>(subId) << 32) | partId;
}

// The seed a part's bytes are scrambled with on the server:
// sub-id x 0x10000 + part id, in 32 bits.
constexpr std::uint32_t PartScrambleSeed(std::uint32_t partId, std::uint32_t subId)
{
    return subId * 0x10000u + partId;
}

// Scrambles or unscrambles in place (the operation is its own inverse).
void UnscramblePartBytes(std::uint32_t seed, std::uint8_t* data, std::size_t size);

// [SECTION] CKZRQJ2025Package

class CKZRQJ2025Package {
public:
    static constexpr std::uint32_t kStarterPackage = 5000;
    static constexpr std::uint32_t kRefusedFirst = 19800;
    static constexpr std::uint32_t kRefusedLast = 19899;
    // Entries of the data store.
    static constexpr std::uint32_t kPartsListEntry = 100;
    static constexpr std::uint32_t kPackListEntry = 200;
    static constexpr std::uint32_t kWaitingEntry = 500;
    static constexpr std::uint32_t kListFormat = 1000;
    static constexpr const char16_t* kDataStoreName = u"qjdata";
    static constexpr const char16_t* kUnknownPackageName = u"カゼミルQJ 未定義パッケージ";
    // No list holds more entries than this, whatever its header says.
    static constexpr std::size_t kMaxListEntries = 200000;
    // Limits of one request.
    static constexpr std::uint64_t kMaxListBytes = 32ull << 20;
    static constexpr std::uint64_t kMaxPartBytes = 256ull << 20;
    static constexpr long kListTimeoutMs = 30000;
    static constexpr long kPartTimeoutMs = 300000;

    CKZRQJ2025Package();
    ~CKZRQJ2025Package();
    CKZRQJ2025Package(const CKZRQJ2025Package&) = delete;
    CKZRQJ2025Package& operator=(const CKZRQJ2025Package&) = delete;

    // Test seams: the log (the boot log by default) and the clock of the
    // install times (seconds since 1970).
    void SetLog(CAppLog* log) { m_log = log; }
    void SetClock(std::function<std::uint64_t()> now) { m_now = std::move(now); }

    void SetPaths(std::u16string folder, bool noRegistry, std::u16string serverBase, std::u16string settingsKey);

    // The start-up steps of the package manager.
    // QJPackageInit's reading of the stored lists, without its requests.
    void ReadInstalledLists();
    bool Begin_InstalledPackage();
    bool LoadWaittingPackFromSetup();
    bool AddPack(std::uint32_t packageId, std::uint32_t value);
    void AddStarterPack() { AddPack(kStarterPackage, 1); }
    bool InstallPack();
    bool CheckLocalDataset();
    bool UninstallPack();
    void SavePackList();
    void SavePartsList();
    bool OpenPartStores();
    void ClosePartStores();
    void ClearLists();

    // The application-level pass: the start-up's package init (always
    // false), the install pass's begin (true when parts are queued), one
    // step (true while steps remain) and end (true when the pass failed).
    bool QJPackageInit();
    bool BeginPackageInstall(bool allowUninstall);
    bool PackageInstallStep(int& done, int& total);
    bool EndPackageInstall();
    // The server's lists and every installed package's parts list arrived
    // in this run: the installed parts were checked against the server.
    bool WerePackagesChecked() const;

    // The same pass for the UI thread, which must never wait for the
    // network: the server's lists, every installed package's parts list,
    // the local checks and the part downloads, run one step per call. A
    // step that starts a request returns kWaiting; the request runs on the
    // transfer worker, whose completion calls `wake` on the worker's thread
    // (the owner then asks for the next step on its own thread). Begin
    // after ReadInstalledLists; end with EndPackageInstall after kDone.
    enum class PassStep { kRan, kWaiting, kDone };
    enum class PassPhase { kIdle, kPackList, kPartsList, kPackParts, kParts, kDone };
    void BeginPass(bool allowUninstall, std::function<void()> wake);
    PassStep RunPass();
    // The request under way ends at once and no other is sent: the lists
    // that did not arrive count as not arrived (nothing is deleted on their
    // account, the waiting parts stay queued for the next run) and no more
    // parts are downloaded.
    void CancelPass();
    bool WasPassCancelled() const { return m_passCancelled; }
    PassPhase GetPassPhase() const { return m_passPhase; }
    bool IsPassWaiting() const { return m_passRequest != nullptr; }
    // Bytes of the reply under way; 0 when no request runs.
    std::uint64_t GetPassBytes() const;
    // The package whose parts list is asked for (from 1) and how many.
    void GetPackPartsProgress(int& done, int& total) const;

    // The network side (parts_download.cpp). Each of these waits for its
    // request; the install pass above uses their halves that do not.
    int send_getpacklist();
    bool FetchPackList();
    int send_getpartslist();
    bool FetchPartsList();
    bool GetInstall_PackParts();
    bool Begin_Install_Parts();
    bool Exec_Install_Parts();
    int send_getparts(std::vector<std::uint8_t>& out, std::size_t serverIndex, std::uint32_t subId,
                      std::uint32_t partId);
    void GetInstallProgress(int& done, int& total) const;
    bool IsInstallDone() const { return m_queuePos >= m_queue.size(); }

    // Readers: true when the end item was met; they throw
    // exception::CoreException when the data ends before it.
    bool load_installed_package();
    bool load_installed_parts();
    // The stored lists' readers over the entries' bytes, as the two above
    // take them from the data store.
    bool load_installed_package(const std::uint8_t* data, std::size_t size);
    bool load_installed_parts(const std::uint8_t* data, std::size_t size);
    bool load_packlist(const std::uint8_t* data, std::size_t size);
    bool load_partslist(const std::uint8_t* data, std::size_t size);
    bool load_packprt(const std::uint8_t* data, std::size_t size);

    // The stored forms of entries (200, 0) and (100, 0).
    std::vector<std::uint8_t> BuildPackListBytes() const;
    std::vector<std::uint8_t> BuildPartsListBytes() const;

    static std::u16string GetPackageName(std::uint32_t packageId);

    const std::vector<WaitingPack>& GetWaitingPacks() const { return m_waiting; }
    const std::vector<PackEntry>& GetPackages() const { return m_packages; }
    const std::vector<PartEntry>& GetParts() const { return m_parts; }
    const std::vector<PackPartList>& GetPackPartLists() const { return m_packPartLists; }
    const PackPartList& GetCurrentPackPartList() const { return m_currentList; }
    const std::vector<ServerPack>& GetServerPacks() const { return m_serverPacks; }
    const std::vector<ServerPart>& GetServerParts() const { return m_serverParts; }
    std::uint32_t GetStructurePartCount() const { return m_structureCount; }
    std::uint32_t GetTrainPartCount() const { return m_trainCount; }
    const std::u16string& GetPackageFolder() const { return m_folder; }
    const std::u16string& GetServerBase() const { return m_serverBase; }
    CPackagePartStores& GetPartStores() { return m_stores; }
    bool HadError() const { return m_error; }

private:
    std::u16string DataStorePath() const { return m_folder + kDataStoreName; }
    std::uint64_t Now() const;
    void Log(const char16_t* format, ...);
    void LogException(const char* context, const std::exception& e);
    PartEntry* FindPart(std::uint64_t key);
    const PackPartList* FindPackPartList(std::uint32_t packageId) const;
    void ResetRequest(PackRequest& request, std::uint64_t maxBytes, long timeoutMs);
    bool AllPackPartListsArrived() const;

    // Requests in two halves: a start that sends (and, waiting, returns
    // the request's code once it ended) and an end that reads the reply.
    // A start that did not wait returns kRequestRunning; the end then takes
    // the code from the request.
    static constexpr int kRequestRunning = 1;
    int SendRequest(PackRequest& slot, const std::u16string& url, bool wait);
    static int EndedCode(const PackRequest& slot, int code);
    static void OnRequestEnded(void* context);
    void WakePass();
    int StartPackList(bool wait);
    int EndPackList(int code);
    int StartPartsList(bool wait);
    int EndPartsList(int code);
    // False when the package's list is there already (skipped).
    bool PackPartsWanted(std::uint32_t packageId);
    int StartPackParts(std::uint32_t packageId, bool wait);
    void EndPackParts(std::uint32_t packageId, int code);
    void RecordPackPartsFailure(std::uint32_t packageId, const std::exception& e);
    int StartGetParts(std::size_t serverIndex, std::uint32_t subId, std::uint32_t partId, bool wait);
    int EndGetParts(std::vector<std::uint8_t>& out, std::size_t serverIndex, std::uint32_t subId, std::uint32_t partId,
                    int code);
    // The queue's current part on the server; false (logged, the queue
    // moved on) when the server does not list it.
    bool FindQueuedPartOnServer(std::size_t& serverIndex);
    // Stores the reply of the queue's current part and moves the queue on;
    // true when it was stored.
    bool StoreQueuedPart(std::size_t serverIndex, int code);
    // BeginPackageInstall's halves around the package parts lists.
    void StartPackageInstall();
    bool FinishPackageInstallLists(bool allowUninstall);
    // The pass's bookkeeping once a request it started ended.
    void EndPassRequest(int code);
    PassStep PassStarted(int code, PackRequest& slot);

    std::u16string m_folder;
    std::u16string m_serverBase;
    std::u16string m_settingsKey;
    std::uint32_t m_structureCount = 0;
    std::uint32_t m_trainCount = 0;
    std::vector<WaitingPack> m_waiting;
    std::vector<PackEntry> m_packages;
    std::vector<PartEntry> m_parts;
    std::vector<PackPartList> m_packPartLists;
    PackPartList m_currentList;
    std::vector<ServerPack> m_serverPacks;
    std::vector<ServerPart> m_serverParts;
    CVDisk m_dataStore;
    CPackagePartStores m_stores;
    PackRequest m_packListRequest;
    PackRequest m_partsListRequest;
    PackRequest m_packPartsRequest;
    PackRequest m_partRequest;
    std::vector<std::uint32_t> m_queue;
    std::uint32_t m_queuePos = 0;

    bool m_noRegistry = false;
    bool m_error = false;
    // A stored list could not be read whole: what was read is used, but
    // nothing is deleted on its account in this run.
    bool m_localListsDamaged = false;
    bool m_packListArrived = false;
    bool m_partsListArrived = false;
    bool m_packPartsFetched = false;
    CAppLog* m_log = nullptr;
    std::function<std::uint64_t()> m_now;

    // The install pass without waiting.
    PassPhase m_passPhase = PassPhase::kIdle;
    bool m_passUninstall = false;
    bool m_passCancelled = false;
    std::size_t m_passPackage = 0;
    PackRequest* m_passRequest = nullptr;
    std::size_t m_passServerIndex = 0;
    // The worker reads the wake function while the UI thread may replace it.
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;
};
