#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"

namespace platform {

// One environment variable's value; nothing when it is not set.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy that the variables name for an https:// address, chosen as
// libcurl itself would choose it: the first of https_proxy, HTTPS_PROXY,
// all_proxy and ALL_PROXY that is set to something, and the hosts reached
// directly from the first of no_proxy and NO_PROXY so set. A variable set to
// nothing counts as not set. http_proxy is for plain http:// addresses,
// which the program never requests.
HttpProxy proxy_from_variables(const VariableLookup& variable);

// The same, from this process's environment.
HttpProxy proxy_from_environment();

// The proxies of a Mac's network settings (System Settings › Network ›
// Proxies), as far as one proxy and one list of exempt hosts per request can
// follow them. Automatic configuration is not among them (docs/mac.md).
struct NetworkProxySettings {
    bool https_enabled = false;
    std::string https_host;
    int https_port = 0;  // 0: not given
    bool socks_enabled = false;
    std::string socks_host;
    int socks_port = 0;
    std::vector<std::string> exceptions;  // host patterns reached directly
};

// The proxy those settings name for an https:// address: the HTTPS proxy
// when it is on and names a host ("http://HOST:PORT"), else the SOCKS proxy
// so set ("socks5h://HOST:PORT"), else none. The exceptions become the exempt
// hosts as libcurl reads them: "*.example.com" → ".example.com",
// "example.com" stays, and a "*" makes the list "*" alone (every host
// direct). Patterns with a wildcard elsewhere
// ("10.*") and address ranges ("169.254/16") are left out: libcurl cannot
// read them, so those hosts go through the proxy.
HttpProxy proxy_from_network_settings(const NetworkProxySettings& settings);

// The proxy the system wants the program's requests to take. Read once, by
// the program's entry. Here the environment's; a Mac build takes the
// environment's when it names one and the network settings' otherwise,
// since a program opened from the Finder has no proxy variables at all.
HttpProxy system_proxy();

}  // namespace platform
