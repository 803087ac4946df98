#include "platform/curl_setup.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace platform::curl {
namespace {

// libcurl hands the write callback at most this much at once; a large buffer
// means fewer callbacks and fewer system calls on a fast link.
constexpr long RECEIVE_BUFFER_SIZE = 256 * 1024;

#ifndef CURL_IGNORE_DEPRECATION
#define CURL_IGNORE_DEPRECATION(statements) statements
#endif

// NOTE: the protocol limits as bit masks are deprecated in favour of their
// text forms (7.85.0), and are all that an older library knows.
CURL_IGNORE_DEPRECATION(constexpr CURLoption PROTOCOLS_MASK = CURLOPT_PROTOCOLS;
                        constexpr CURLoption REDIRECT_PROTOCOLS_MASK = CURLOPT_REDIR_PROTOCOLS;)

// Only HTTPS, for the request and for every redirect it follows.
std::vector<Setting> https_only() {
    const Option request_mask{PROTOCOLS_MASK, "CURLOPT_PROTOCOLS", static_cast<long>(CURLPROTO_HTTPS)};
    const Option redirect_mask{REDIRECT_PROTOCOLS_MASK, "CURLOPT_REDIR_PROTOCOLS", static_cast<long>(CURLPROTO_HTTPS)};
#if LIBCURL_VERSION_NUM >= 0x075500
    return {{{CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "https"}, request_mask},
            {{CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "https"}, redirect_mask}};
#else
    return {{request_mask}, {redirect_mask}};
#endif
}

std::string version_text_of(unsigned version_number) {
    return fmt::format("{}.{}.{}", (version_number >> 16) & 0xFF, (version_number >> 8) & 0xFF, version_number & 0xFF);
}

}  // namespace

Status check_version(unsigned version_number, std::string_view version_text) {
    if (version_number >= MINIMUM_VERSION) return {};
    return failure(fmt::format("libcurl {} is older than {}, the oldest version this program works with",
                               version_text.empty() ? version_text_of(version_number) : std::string(version_text),
                               version_text_of(MINIMUM_VERSION)));
}

Status check_tls_library(std::string_view ssl_version, std::string_view required) {
    std::string_view in_use;
    for (auto rest = ssl_version; !rest.empty() && in_use.empty();) {
        auto end = std::min(rest.find(' '), rest.size());
        if (auto name = rest.substr(0, end); !name.empty() && !name.starts_with('(')) in_use = name;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (in_use.empty()) return failure(fmt::format("libcurl has no TLS library in use; this program needs {}", required));
    if (in_use.substr(0, in_use.find('/')) == required) return {};
    return failure(fmt::format(
        "libcurl does TLS with {}; this program needs {}, which checks servers against the certificates this system "
        "trusts",
        in_use, required));
}

std::vector<Setting> transfer_settings(const std::string& url, const HttpOptions& options, bool head_only,
                                       const TransferHooks& hooks) {
    std::vector<Setting> settings = {
        {{CURLOPT_URL, "CURLOPT_URL", url.c_str()}},
        {{CURLOPT_USERAGENT, "CURLOPT_USERAGENT", options.user_agent.c_str()}},
        {{CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L}},
        {{CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", static_cast<void*>(hooks.error_buffer)}},
        {{CURLOPT_FAILONERROR, "CURLOPT_FAILONERROR", 1L}},
        {{CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L}},
        {{CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", options.max_redirects}},
    };
    // NOTE: a redirect must never take the request off TLS, or the archive
    // and manifest could come from anyone on the path.
    for (auto& setting : https_only()) settings.push_back(std::move(setting));
    settings.push_back({{CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L}});
    settings.push_back({{CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L}});
    if (!options.ca_bundle.empty()) {
        settings.push_back({{CURLOPT_CAINFO, "CURLOPT_CAINFO", options.ca_bundle.c_str()}});
        // The bundle replaces the system store, it does not extend it. TLS
        // libraries without certificate folders (Secure Transport) have
        // none to turn off.
        settings.push_back(
            {{CURLOPT_CAPATH, "CURLOPT_CAPATH", static_cast<const char*>(nullptr)}, std::nullopt, true});
    }
    // NOTE: both are set even when empty: left unset, libcurl would read the
    // *_proxy variables itself and could send the request where the
    // program's own choice says it must not go.
    settings.push_back({{CURLOPT_PROXY, "CURLOPT_PROXY", options.proxy.url.c_str()}});
    settings.push_back({{CURLOPT_NOPROXY, "CURLOPT_NOPROXY", options.proxy.no_proxy.c_str()}});

    settings.push_back({{CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS",
                         static_cast<long>(options.connect_timeout.count())}});
    if (options.overall_timeout.count() > 0) {
        settings.push_back(
            {{CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", static_cast<long>(options.overall_timeout.count())}});
    }

    // NOTE: the archive's signature covers the bytes exactly as served, so
    // a Content-Encoding must never be undone here. Chunked transfer
    // framing is still removed: it is not part of the entity body.
    settings.push_back({{CURLOPT_HTTP_CONTENT_DECODING, "CURLOPT_HTTP_CONTENT_DECODING", 0L}});
    settings.push_back({{CURLOPT_HTTP_TRANSFER_DECODING, "CURLOPT_HTTP_TRANSFER_DECODING", 1L}});
    settings.push_back({{CURLOPT_BUFFERSIZE, "CURLOPT_BUFFERSIZE", RECEIVE_BUFFER_SIZE}});

    if (head_only) {
        settings.push_back({{CURLOPT_NOBODY, "CURLOPT_NOBODY", 1L}});
        // A HEAD has no body to frame, and libcurl would refuse the whole
        // response over a content-length it cannot parse; the caller
        // reads the raw header instead.
        settings.push_back({{CURLOPT_IGNORE_CONTENT_LENGTH, "CURLOPT_IGNORE_CONTENT_LENGTH", 1L}});
    }

    settings.push_back({{CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", hooks.on_header}});
    settings.push_back({{CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", hooks.self}});
    settings.push_back({{CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", hooks.on_body}});
    settings.push_back({{CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", hooks.self}});
    return settings;
}

SetOption setter_for(CURL* easy) {
    return [easy](const Option& option) {
        return std::visit([&](auto value) { return curl_easy_setopt(easy, option.id, value); }, option.value);
    };
}

Status apply_settings(std::span<const Setting> settings, const SetOption& set) {
    auto refused = [](const Option& option, CURLcode code) {
        return failure(
            fmt::format("The HTTP library refused the setting {}: {}", option.name, curl_easy_strerror(code)));
    };
    for (const auto& setting : settings) {
        auto code = set(setting.option);
        // NOTE: every other refusal ends the request: a request whose limit
        // was ignored would run without it.
        if (code == CURLE_UNKNOWN_OPTION && setting.older) {
            if (auto older = set(*setting.older); older != CURLE_OK) return refused(*setting.older, older);
            continue;
        }
        if (code == CURLE_NOT_BUILT_IN && setting.turns_off) continue;
        if (code != CURLE_OK) return refused(setting.option, code);
    }
    return {};
}

}  // namespace platform::curl
