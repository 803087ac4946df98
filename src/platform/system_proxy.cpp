#include "platform/system_proxy.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>

namespace platform {
namespace {

std::string first_set(const VariableLookup& variable, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (auto value = variable(name); value && !value->empty()) return *value;
    }
    return {};
}

std::string proxy_address(std::string_view scheme, const std::string& host, int port) {
    // NOTE: an IPv6 address names its port after a colon of its own only
    // inside brackets.
    const bool bare_ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    auto address = bare_ipv6 ? fmt::format("{}://[{}]", scheme, host) : fmt::format("{}://{}", scheme, host);
    // Without a port libcurl takes its own default for the scheme.
    if (port > 0) address += fmt::format(":{}", port);
    return address;
}

// An exception as libcurl's exempt host, or nothing where libcurl would
// read it otherwise than the network settings mean it.
std::optional<std::string> exempt_host(std::string_view pattern) {
    if (pattern == "*") return "*";
    if (pattern.starts_with("*.")) pattern.remove_prefix(1);
    if (pattern.empty() || pattern.find_first_of("*/, \t") != std::string_view::npos) return std::nullopt;
    return std::string(pattern);
}

}  // namespace

HttpProxy proxy_from_variables(const VariableLookup& variable) {
    return {first_set(variable, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}),
            first_set(variable, {"no_proxy", "NO_PROXY"})};
}

HttpProxy proxy_from_environment() {
    return proxy_from_variables([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return value;
    });
}

HttpProxy proxy_from_network_settings(const NetworkProxySettings& settings) {
    std::string url;
    if (settings.https_enabled && !settings.https_host.empty()) {
        url = proxy_address("http", settings.https_host, settings.https_port);
    } else if (settings.socks_enabled && !settings.socks_host.empty()) {
        url = proxy_address("socks5h", settings.socks_host, settings.socks_port);
    } else {
        return {};
    }
    std::string exempt;
    for (const auto& pattern : settings.exceptions) {
        auto host = exempt_host(pattern);
        if (!host) continue;
        // NOTE: libcurl reads "*" as every host only when it stands alone.
        if (*host == "*") return {std::move(url), std::move(*host)};
        if (!exempt.empty()) exempt += ',';
        exempt += *host;
    }
    return {std::move(url), std::move(exempt)};
}

}  // namespace platform
