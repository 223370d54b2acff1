// Reading the server settings from the program's settings key.
#include "online/online_settings.h"

#include <algorithm>
#include <cctype>

#include "core/app/user_settings_file.h"
#include "platform/encoding/utf.h"
#include "platform/network/http_transfer.h"

namespace {

std::u16string ReadText(const char16_t* name)
{
    return ReadUserSettingText(name);
}

} // namespace

// An unset address comes through as ReadUserSettingText gives it, with no check or default here,
// so a caller tests the field it needs before using it.
OnlineSettings ReadOnlineSettings()
{
    OnlineSettings s;
    s.serviceListUrl = ReadText(u"NetServiceListUrl");
    s.packageFallbackUrl = ReadText(u"NetPackageFallbackUrl");
    s.updateBaseUrl = ReadText(u"NetUpdateBaseUrl");
    s.cloudUrl = ReadText(u"NetCloudUrl");
    s.caFile = platform::Utf16ToUtf8(ReadText(u"NetCaFile"));
    s.proxy = platform::Utf16ToUtf8(ReadText(u"NetProxy"));
    std::string hosts = platform::Utf16ToUtf8(ReadText(u"NetAllowedHosts"));
    // Hosts are compared byte for byte later, so their case is settled here. The lambda takes
    // unsigned char because std::tolower is undefined for negative values.
    std::transform(hosts.begin(), hosts.end(), hosts.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string host;
    // The added space ends the last host, which would otherwise never be stored. "a.example,
    // b.example" gives two entries: the empty piece between the comma and the space is skipped.
    for (char c : hosts + " ") {
        if (c == ' ' || c == ',' || c == '\t' || c == ';') {
            if (!host.empty())
                s.allowedHosts.push_back(host);
            host.clear();
        } else {
            host.push_back(c);
        }
    }
    return s;
}

void FillHttpSettings(const OnlineSettings& settings, platform::HttpSettings& http)
{
    http.caFile = settings.caFile;
    // An empty string and no value differ: "direct" sets an empty proxy, while an unset setting
    // resets the optional.
    if (settings.proxy == "direct")
        http.proxy = std::string();
    else if (!settings.proxy.empty())
        http.proxy = settings.proxy;
    else
        http.proxy.reset();
    http.userAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/105.0.0.0";
    http.connectTimeoutMs = 15000;
    http.stallTimeoutMs = 30000;
}

bool IsAllowedServerUrl(const std::u16string& url, const std::vector<std::string>& allowedHosts)
{
    std::string scheme;
    std::string host;
    if (!platform::IsHttpUrl(platform::Utf16ToUtf8(url)) ||
        !platform::SplitHttpUrl(platform::Utf16ToUtf8(url), scheme, host) || scheme != "https")
        return false;
    // The match is on the whole host, so a subdomain needs its own entry, and an empty list allows
    // nothing.
    return std::find(allowedHosts.begin(), allowedHosts.end(), host) != allowedHosts.end();
}
