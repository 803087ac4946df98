/*
 * Checks how the program picks a proxy, both from the environment variables and from the network
 * settings. Each test runs a table of cases through one function and compares the proxy URL and
 * the no_proxy list. A failing case prints its variables or its description.
 */
#include "platform/system_proxy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The table fixes the precedence rules. A lowercase name wins over its uppercase form, and a
// variable set to "" counts as unset. https_proxy wins over all_proxy, and http_proxy is never
// used here. A non-empty no_proxy wins over NO_PROXY.
TEST(SystemProxy, ChoosesFromTheVariablesAsLibcurlWould) {
    using Variables = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Variables variables;
        std::string url;
        std::string no_proxy;
    };
    const std::string a = "http://a.example:3128";
    const std::string b = "http://b.example:8080";
    const Case cases[] = {
        {{}, "", ""},
        {{{"https_proxy", a}}, a, ""},
        {{{"HTTPS_PROXY", a}}, a, ""},
        {{{"https_proxy", a}, {"HTTPS_PROXY", b}}, a, ""},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", b}}, b, ""},  // set to nothing: as if not set
        {{{"all_proxy", a}}, a, ""},
        {{{"ALL_PROXY", a}}, a, ""},
        {{{"all_proxy", a}, {"ALL_PROXY", b}}, a, ""},
        {{{"https_proxy", a}, {"all_proxy", b}}, a, ""},
        {{{"HTTPS_PROXY", a}, {"all_proxy", b}}, a, ""},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"ALL_PROXY", b}}, b, ""},
        // Plain-HTTP proxies are for http:// addresses only.
        {{{"http_proxy", a}, {"HTTP_PROXY", b}}, "", ""},
        {{{"https_proxy", a}, {"no_proxy", "localhost,.example.org"}}, a, "localhost,.example.org"},
        {{{"https_proxy", a}, {"NO_PROXY", "*"}}, a, "*"},
        {{{"https_proxy", a}, {"no_proxy", "x.example"}, {"NO_PROXY", "*"}}, a, "x.example"},
        {{{"https_proxy", a}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, a, "*"},
    };
    for (const auto& c : cases) {
        // The lookup returns nullopt only for a variable that is absent. A variable set to ""
        // comes back as an empty string, which is how the "set to nothing" cases reach the
        // function.
        auto proxy = proxy_from_variables([&](std::string_view name) -> std::optional<std::string> {
            auto found = c.variables.find(name);
            if (found == c.variables.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(proxy.url, c.url) << ::testing::PrintToString(c.variables);
        EXPECT_EQ(proxy.no_proxy, c.no_proxy) << ::testing::PrintToString(c.variables);
    }
}

// Network settings with the HTTPS proxy, the SOCKS proxy (host "" for
// none) and the exceptions given.
NetworkProxySettings network(std::string https_host, int https_port, std::string socks_host = "", int socks_port = 0,
                             std::vector<std::string> exceptions = {}) {
    NetworkProxySettings settings;
    // A port alone also switches HTTPS on. So network("", 3128) gives a proxy that is enabled but
    // has no host, a case that must yield no URL.
    settings.https_enabled = !https_host.empty() || https_port > 0;
    settings.https_host = std::move(https_host);
    settings.https_port = https_port;
    // Unlike HTTPS, SOCKS is switched on by a host only.
    settings.socks_enabled = !socks_host.empty();
    settings.socks_host = std::move(socks_host);
    settings.socks_port = socks_port;
    settings.exceptions = std::move(exceptions);
    return settings;
}

// Keeps every host, port and exception and clears only the two switches. This shows that the
// switches alone decide whether a proxy is used.
NetworkProxySettings switched_off(NetworkProxySettings settings) {
    settings.https_enabled = false;
    settings.socks_enabled = false;
    return settings;
}

TEST(SystemProxy, TakesTheNetworkSettingsAsFarAsLibcurlCanFollowThem) {
    struct Case {
        const char* what;
        NetworkProxySettings settings;
        std::string url;
        std::string no_proxy;
    };
    const std::vector<std::string> exceptions = {"*.local", "169.254/16", "example.com", "10.*", ".corp.example",
                                                 "*.internal.example", "192.168.1.20", "a b", ""};
    // An IPv6 host is bracketed, a port of 0 is left out, and SOCKS becomes socks5h. An enabled
    // HTTPS proxy with a host wins over SOCKS. Exceptions without any proxy give an empty
    // no_proxy.
    const Case cases[] = {
        {"nothing set", {}, "", ""},
        {"HTTPS proxy", network("proxy.example", 3128), "http://proxy.example:3128", ""},
        {"HTTPS proxy without a port", network("proxy.example", 0), "http://proxy.example", ""},
        {"HTTPS proxy at an IPv6 address", network("fd00::1", 8080), "http://[fd00::1]:8080", ""},
        {"HTTPS proxy switched off", switched_off(network("proxy.example", 3128)), "", ""},
        {"HTTPS proxy on without a host", network("", 3128), "", ""},
        {"SOCKS proxy", network("", 0, "socks.example", 1080), "socks5h://socks.example:1080", ""},
        {"SOCKS proxy switched off", switched_off(network("", 0, "socks.example", 1080)), "", ""},
        {"HTTPS before SOCKS", network("proxy.example", 3128, "socks.example", 1080), "http://proxy.example:3128",
         ""},
        {"SOCKS when HTTPS has no host", network("", 3128, "socks.example", 1080), "socks5h://socks.example:1080",
         ""},
        {"exceptions as libcurl reads them", network("proxy.example", 3128, "", 0, exceptions),
         "http://proxy.example:3128", ".local,example.com,.corp.example,.internal.example,192.168.1.20"},
        {"everything exempt", network("proxy.example", 3128, "", 0, {"*.local", "*"}), "http://proxy.example:3128",
         "*"},
        {"exceptions without a proxy", network("", 0, "", 0, exceptions), "", ""},
    };
    for (const auto& c : cases) {
        auto proxy = proxy_from_network_settings(c.settings);
        EXPECT_EQ(proxy.url, c.url) << c.what;
        EXPECT_EQ(proxy.no_proxy, c.no_proxy) << c.what;
    }
}

}  // namespace
}  // namespace platform
