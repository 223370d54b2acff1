#pragma once
// Where the program finds its servers, and how it reaches them. Every
// address is a setting of the program's settings key with no built-in
// value: with none set, nothing goes online. Read anew for each request.
//
//   NetServiceListUrl      the service list (https or http)
//   NetPackageFallbackUrl  the package server when the list names none
//   NetUpdateBaseUrl       the update folder (https only), ends with '/'
//   NetCloudUrl            the cloud account endpoint
//   NetAllowedHosts        hosts a service list may name, separated by
//                          spaces or commas; a server elsewhere is ignored
//   NetCaFile              a PEM file trusted in place of the system store
//   NetProxy               a proxy URL; "direct" for none; unset: the
//                          environment's proxy variables
#include <string>
#include <vector>

namespace platform {
struct HttpSettings;
}

struct OnlineSettings {
    std::u16string serviceListUrl;
    std::u16string packageFallbackUrl;
    std::u16string updateBaseUrl;
    std::u16string cloudUrl;
    std::vector<std::string> allowedHosts; // lower case
    std::string caFile;
    std::string proxy;
};

OnlineSettings ReadOnlineSettings();

// The transfer settings every request starts from: CA file, proxy, user
// agent, connect and stall limits.
void FillHttpSettings(const OnlineSettings& settings, platform::HttpSettings& http);

// True for an https URL whose host is one of the allowed hosts.
bool IsAllowedServerUrl(const std::u16string& url, const std::vector<std::string>& allowedHosts);
