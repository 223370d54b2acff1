// Fetching the service list and choosing a content server.
#include "online/server_url.h"

#include "core/base/app_log.h"
#include "core/text/xml_reader.h"
#include "online/online_settings.h"
#include "platform/system/clock.h"

namespace {

// The text of an element as a string of its own.
std::u16string TextOf(const XmlNode* node)
{
    return std::u16string(node->text);
}

} // namespace

CQJ2024ServerURL::CQJ2024ServerURL()
{
    const OnlineSettings settings = ReadOnlineSettings();
    m_listUrl = settings.serviceListUrl;
    m_fallbackUrl = settings.packageFallbackUrl;
    m_form.GetRequest().SetLimits(1u << 20, 30000);
}

CQJ2024ServerURL::~CQJ2024ServerURL()
{
    Destruct();
}

// An address set here outlasts the setting, because StartGetXml reads the configured one only
// while m_listUrl is empty.
void CQJ2024ServerURL::SetUrl(std::u16string_view address)
{
    if (!address.empty())
        m_listUrl = address;
}

// Resets the outcome and sends the request, waiting for its end or not. A return of 0 with sent
// false means that no address was set, so callers test sent before the code.
int CQJ2024ServerURL::StartGetXml(bool wait, bool& sent)
{
    sent = false;
    m_valid = false;
    m_form.SetFinished(false);
    m_form.Reset();
    // The settings may have changed since the object was made.
    const OnlineSettings settings = ReadOnlineSettings();
    // A fallback cleared in the settings does not erase the one already held; only a non-empty
    // value replaces it.
    if (!settings.packageFallbackUrl.empty())
        m_fallbackUrl = settings.packageFallbackUrl;
    if (m_listUrl.empty())
        m_listUrl = settings.serviceListUrl;
    if (m_listUrl.empty()) {
        BootLog().PrintW(u"CQJ2024ServerURL no list address set");
        return 0;
    }
    sent = true;
    if (wait)
        return m_form.Send(m_listUrl);
    // Set before sending, as the transfer may end on the worker's thread before SendAsync returns.
    m_form.SetCallback(&CQJ2024ServerURL::FetchEnded, this);
    const int code = m_form.SendAsync(m_listUrl);
    // 0 means only started here, so it is replaced to differ from the 0 of a completed Send.
    return code == 0 ? kRequestRunning : code;
}

bool CQJ2024ServerURL::send_getxml()
{
    bool sent = false;
    const int code = StartGetXml(true, sent);
    return sent && EndGetXml(code);
}

bool CQJ2024ServerURL::BeginFetch(std::function<void()> wake)
{
    // Without a wake nothing could tell the caller: the list comes at once.
    if (!wake) {
        // The result is dropped: false tells the caller not to wait, and GetServerBase gives the
        // chosen server or the fallback.
        send_getxml();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wake = std::move(wake);
    }
    bool sent = false;
    const int code = StartGetXml(false, sent);
    if (!sent)
        return false;
    if (code != kRequestRunning) {
        // The code is not 0 here, so this call only logs the failure.
        EndGetXml(code);
        return false;
    }
    // The wake may already have fired, so it should signal the calling thread and leave
    // FinishFetch to it.
    m_fetchPending = true;
    return true;
}

// On the transfer worker's thread: only the flag and the wake.
void CQJ2024ServerURL::FetchEnded(void* context)
{
    auto* self = static_cast<CQJ2024ServerURL*>(context);
    self->m_form.SetFinished(true);
    // The wake is called under the lock, so it must not call BeginFetch, which locks the same
    // mutex.
    std::lock_guard<std::mutex> lock(self->m_wakeMutex);
    if (self->m_wake)
        self->m_wake();
}

// Gives its answer once: with the pending mark gone, a repeated call or one after CancelFetch
// returns false.
bool CQJ2024ServerURL::FinishFetch()
{
    if (!m_fetchPending)
        return false;
    m_fetchPending = false;
    return EndGetXml(kRequestRunning);
}

void CQJ2024ServerURL::CancelFetch()
{
    if (!m_fetchPending)
        return;
    // After Close no completion runs: the fallback address serves.
    m_form.GetRequest().Close();
    m_fetchPending = false;
    BootLog().PrintW(u"CQJ2024ServerURL stopped by the user");
}

std::uint64_t CQJ2024ServerURL::GetFetchBytes() const
{
    return m_form.GetRequest().GetResponseSize();
}

// Turns the reply into a choice of server. True means that a list with at least one server was
// read, even when none is usable; m_selected is then -1 and the fallback serves.
bool CQJ2024ServerURL::EndGetXml(int code)
{
    if (code == kRequestRunning)
        code = m_form.GetRequest().GetResult();
    const OnlineSettings settings = ReadOnlineSettings();
    if (code == 0 && m_form.GetRequest().GetStatus() == 200) {
        std::string bytes;
        m_form.GetRequest().GetResponse(bytes);
        if (!Parse(bytes)) {
            BootLog().PrintW(u"send_getxml error");
            BootLog().PrintW(u"error : CQJ2024ServerURL send_getxml [%d]", -1);
            return false;
        }
        m_valid = true;
    }
    // A server that answered with another status is a network error, not a
    // failed send.
    if (code != 0 && m_form.GetRequest().GetStatus() == 0) {
        BootLog().PrintW(u"error : CQJ2024ServerURL send_getxml [%d]", code);
        return false;
    }
    // Only a parsed list sets m_valid, so this catches a status other than 200 and a transfer that
    // broke off after its status arrived.
    if (!m_valid) {
        BootLog().PrintW(u"error : CQJ2024ServerURL network error");
        return false;
    }
    if (m_servers.empty()) {
        BootLog().PrintW(u"error : CQJ2024ServerURL no data");
        return false;
    }

    // Holds positions in m_servers, not copies, so m_selected can index the full list.
    std::vector<std::int32_t> usable;
    for (std::size_t i = 0; i < m_servers.size(); ++i) {
        const ServiceServerEntry& s = m_servers[i];
        if (!s.live || s.type != 1 || s.url.empty())
            continue;
        // Checked before the choice, so a server on a host outside the settings cannot be drawn.
        if (!IsAllowedServerUrl(s.url, settings.allowedHosts)) {
            BootLog().PrintW(u"CQJ2024ServerURL server not allowed [%s]", s.url.c_str());
            continue;
        }
        usable.push_back(static_cast<std::int32_t>(i));
    }
    if (usable.empty()) {
        m_selected = -1;
    } else {
        // The clock spreads the choice over the usable servers. With usable holding 0, 3 and 4 and
        // a time of 1000, 1000 % 3 is 1 and server 3 is taken. The empty case is handled above,
        // since % 0 is undefined.
        m_selected = usable[platform::TimeMs() % usable.size()];
        BootLog().PrintW(u"CQJ2024ServerURL OK [%s]", m_servers[m_selected].url.c_str());
    }
    BootLog().PrintW(u"CQJ2024ServerURL OK");
    return true;
}

// Adds to m_servers without clearing it. A well-formed document without a "qjservice" node also
// gives true and adds nothing.
bool CQJ2024ServerURL::Parse(const std::string& bytes)
{
    CXmlReader reader;
    if (reader.ParseUtf8(bytes) != 0)
        return false;
    for (const XmlNode* top = reader.GetFirstNode(); top; top = top->next) {
        if (top->name != u"qjservice")
            continue;
        for (const XmlNode* server = top->firstChild; server; server = server->next) {
            if (server->name != u"server")
                continue;
            // A full list counts as success, and the servers read so far are used.
            if (m_servers.size() >= kMaxServers) {
                BootLog().PrintW(u"CQJ2024ServerURL list cut at %d servers", static_cast<int>(kMaxServers));
                return true;
            }
            ServiceServerEntry entry;
            // An entry without a "live" or "type" field keeps false or 0, so EndGetXml passes over
            // it.
            for (const XmlNode* field = server->firstChild; field; field = field->next) {
                if (field->name == u"name")
                    entry.name = TextOf(field);
                else if (field->name == u"url")
                    entry.url = TextOf(field);
                else if (field->name == u"type")
                    entry.type = field->text == u"qjdata" ? 1 : 0;
                else if (field->name == u"live")
                    entry.live = XmlTextToInt(field->text) != 0;
            }
            m_servers.push_back(std::move(entry));
        }
    }
    return true;
}

std::u16string CQJ2024ServerURL::GetServerURL() const
{
    // Guards against both -1 and an index beyond the current list.
    if (m_selected >= 0 && static_cast<std::size_t>(m_selected) < m_servers.size())
        return m_servers[m_selected].url;
    return m_fallbackUrl;
}

void CQJ2024ServerURL::Destruct()
{
    // The request is released before the list it would fill is cleared. With m_selected back at
    // -1, GetServerURL gives the fallback.
    m_form.Release();
    m_servers.clear();
    m_selected = -1;
}
