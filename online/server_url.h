#pragma once
// The server service list: at start-up the program fetches a small XML list
// of content servers, picks one live "qjdata" server and hands its address
// to the package manager. Without a list, or without a usable server in it,
// the fallback address serves. Both addresses are settings
// (online_settings.h); with none set nothing is fetched.
//
// A server from the list becomes the base of every package request, so only
// an https address on an allowed host is ever chosen.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_services.h"
#include "online/inet_http_form.h"

struct ServiceServerEntry {
    bool live = false;
    std::int32_t type = 0; // 1 for "qjdata"
    std::u16string name;
    std::u16string url;
};

class CQJ2024ServerURL : public ServerListService {
public:
    // A list naming more servers is read up to this many.
    static constexpr std::size_t kMaxServers = 256;

    // List and fallback address from the settings; nothing chosen.
    CQJ2024ServerURL();
    ~CQJ2024ServerURL() override;

    // ServerListService. An empty address keeps the configured one.
    void SetUrl(std::u16string_view address) override;
    bool Fetch() override { return send_getxml(); }
    bool BeginFetch(std::function<void()> wake) override;
    bool FinishFetch() override;
    void CancelFetch() override;
    std::uint64_t GetFetchBytes() const override;
    std::u16string GetServerBase() const override { return GetServerURL(); }

    // Fetches and parses the list and chooses a server; true when a list
    // with at least one server was read (chosen or not).
    bool send_getxml();
    // Appends the servers of a list document; false when it does not parse.
    bool Parse(const std::string& bytes);
    // The chosen server's address, else the fallback (empty when unset).
    std::u16string GetServerURL() const;
    void Destruct();

    const std::vector<ServiceServerEntry>& GetServers() const { return m_servers; }
    int GetSelected() const { return m_selected; }
    bool IsValid() const { return m_valid; }

private:
    // send_getxml in two halves: `sent` false when it ended before sending.
    static constexpr int kRequestRunning = 1000;
    int StartGetXml(bool wait, bool& sent);
    bool EndGetXml(int code);
    static void FetchEnded(void* context);

    std::u16string m_listUrl;
    std::vector<ServiceServerEntry> m_servers;
    std::int32_t m_selected = -1;
    std::u16string m_fallbackUrl;
    bool m_valid = false;
    bool m_fetchPending = false;
    // The worker reads the wake function while the UI thread may set it.
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;
    // Last: it closes first, so its completion never sees a half-gone list.
    CInetHttpForm m_form;
};
