#pragma once
// The program update: during start-up the program reads "update.xml" from
// its update folder (a setting, https only), compares the version offered
// with its own, asks the user, downloads every file of the update while the
// main window shows the progress, checks each against its MD5 digest, saves
// them in the application-data folder and hands over to the update helper
// QJUpdate, which closes the program, runs the setup and starts it again.
//
// Hand-over values (settings sub-key "KZRQJUPD", text values):
//   path_kzrqj    the running program file
//   path_setup    the downloaded "setup.exe" in the application-data folder
//   kzrqj_pid     this process's id
//   kzrqj_socket  the single-instance name through which the helper asks
//                 this program to close
//   setup_md5     the digest the setup file was checked against; the
//                 helper checks it again right before running the file
//
// A file name from the list is used only when it is a bare name of
// [A-Za-z0-9._-] (not "." or ".."): it never leaves the update folder.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "online/inet_http_form.h"

struct UpdateItem {
    std::int32_t type = 0;
    std::u16string fileName;
    std::u16string md5;
    std::int32_t size = 0;
    bool verified = false;   // set on the worker thread before the finished flag
    bool downloaded = false; // set by the step that saw the download end well
};

struct UpdateProgress {
    int count = 0;
    std::int64_t index = 0;
    std::u16string fileName;
    std::int32_t size = 0;
    std::uint64_t received = 0;
    float fraction = 0.0f;
};

// Four unsigned parts, compared part by part.
struct UpdateVersion {
    std::uint32_t part[4] = {};
    bool operator<(const UpdateVersion& other) const;
};

// "6.1.0.500" or "6,1,0,500"; a part that does not parse stays 0, and so do
// the parts after it.
UpdateVersion ParseUpdateVersion(std::u16string_view text);
// True for a bare file name of [A-Za-z0-9._-], not "." or "..".
bool IsSafeUpdateFileName(std::u16string_view name);

class CQJUpdate {
public:
    static constexpr std::size_t kMaxItems = 64;
    // A file larger than this is not held in memory.
    static constexpr std::uint64_t kMaxFileBytes = 512ull << 20;

    // The update folder from the settings; no items, version 0.0.0.0.
    CQJUpdate();
    ~CQJUpdate();
    CQJUpdate(const CQJUpdate&) = delete;
    CQJUpdate& operator=(const CQJUpdate&) = delete;

    void SetBaseURL(const std::u16string& url);
    const std::u16string& GetBaseURL() const { return m_baseUrl; }
    // Where the program's own version comes from (the version block of the
    // running program unless replaced); false when it cannot be read.
    void SetOwnVersionSource(std::function<bool(std::u16string&)> source) { m_ownVersion = std::move(source); }

    // Fetches and parses "update.xml"; true when the version offered is
    // newer than the program's own.
    bool send_getinfo();
    // The same without waiting for the server: true when the request is
    // under way; `wake` is called on the transfer worker's thread when it
    // ended, and FinishGetInfo then gives send_getinfo's answer. False when
    // nothing is waited for, with the answer in `newer`. CancelGetInfo ends
    // the request at once (no update is offered).
    bool BeginGetInfo(std::function<void()> wake, bool& newer);
    bool FinishGetInfo();
    void CancelGetInfo();
    // Bytes of the reply so far.
    std::uint64_t GetInfoBytes() const { return m_infoForm.GetRequest().GetResponseSize(); }
    // The confirmation box; true on Yes.
    bool AskUser(void* window);
    void ResetProgress();
    // At most one state change; true when every item was handled or a
    // download could not be started.
    bool Step(UpdateProgress& progress);
    int send_getfile(std::int64_t index);
    void GetProgress(UpdateProgress& progress) const;
    bool AllVerified() const;
    // Writes the hand-over values and starts the helper (`helperPath`, or
    // "QJUpdate" in the program's folder) detached. False when an item is
    // missing, a value cannot be written or the helper cannot be started.
    bool HandOver(std::u16string_view instanceName, std::u16string_view helperPath = {});
    void Destruct();

    const std::vector<UpdateItem>& GetItems() const { return m_items; }
    const UpdateVersion& GetUpdateVersion() const { return m_updateVersion; }
    const UpdateVersion& GetOwnVersion() const { return m_ownVersionParts; }
    // The folder the files are saved in, ending with '/'.
    const std::u16string& GetFolder() const { return m_folder; }

private:
    struct DownloadBlock {
        std::atomic<bool> ok{false};
        std::atomic<bool> done{false};
        std::int32_t index = 0;
        CInetHttpForm form;
        CQJUpdate* owner = nullptr;
    };

    static void OnDownloadEnded(void* context);
    static void OnInfoEnded(void* context);
    // send_getinfo in two halves: `sent` false when it ended before sending.
    static constexpr int kRequestRunning = 1000;
    int StartGetInfo(bool wait, bool& sent);
    bool EndGetInfo(int code);
    void _resv_getfile(DownloadBlock& block);
    bool ReadInfo(const std::string& bytes);

    std::u16string m_infoUrl;
    std::u16string m_baseUrl;
    std::u16string m_folder;
    std::vector<UpdateItem> m_items;
    UpdateVersion m_updateVersion;
    UpdateVersion m_ownVersionParts;
    bool m_infoOk = false;
    std::int64_t m_currentIndex = 0;
    std::int32_t m_stepState = 0;
    std::function<bool(std::u16string&)> m_ownVersion;
    bool m_infoPending = false;
    // The worker reads the wake function while the UI thread may set it.
    std::mutex m_infoWakeMutex;
    std::function<void()> m_infoWake;
    // Last: their requests close before the items go.
    CInetHttpForm m_infoForm;
    DownloadBlock m_download;
};
