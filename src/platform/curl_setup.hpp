#pragma once

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/http.hpp"
#include "platform/result.hpp"

// How requests set libcurl up, failing closed: an option that the library
// does not take ends the request instead of being left out of it.
namespace platform::curl {

// The oldest libcurl this program works with: 7.66.0 brought
// curl_multi_poll, in which every request waits for its data.
inline constexpr unsigned MINIMUM_VERSION = 0x074200;

// Succeeds when the library's `version_number` (curl_version_info's
// version_num, 0xXXYYZZ) is at least the minimum; `version_text` names it in
// the failure.
[[nodiscard]] Status check_version(unsigned version_number, std::string_view version_text);

// The TLS library every request goes through. On a Mac, the system's own
// (Secure Transport): it checks servers against the certificates the Mac
// trusts, those an administrator or a company added to the Keychain
// included, where an OpenSSL or LibreSSL in libcurl would read a file of
// certificates that the Mac never updates. Here OpenSSL, with which Debian
// builds libcurl and which reads the system's store.
struct TlsLibrary {
    curl_sslbackend id;
    std::string_view name;  // as curl_version_info's ssl_version names it
};
#if defined(__APPLE__)
inline constexpr TlsLibrary REQUIRED_TLS{CURLSSLBACKEND_SECURETRANSPORT, "SecureTransport"};
#else
inline constexpr TlsLibrary REQUIRED_TLS{CURLSSLBACKEND_OPENSSL, "OpenSSL"};
#endif

// Succeeds when `ssl_version` (curl_version_info's: "OpenSSL/3.0.15"; a
// library built with several names them all and puts those not in use in
// parentheses, "SecureTransport (LibreSSL/3.3.6)") says that requests go
// through the TLS library named `required`.
[[nodiscard]] Status check_tls_library(std::string_view ssl_version, std::string_view required);

using OptionValue = std::variant<long, const char*, void*, curl_write_callback>;

struct Option {
    CURLoption id;
    std::string_view name;  // for the failure text
    OptionValue value;
};

// One setting of a request: its option and, for a library too old to know
// that option, an older one that does the same job there.
struct Setting {
    Option option;
    std::optional<Option> older = std::nullopt;
    // A setting that only turns a feature off is met where the library was
    // built without that feature (CURLE_NOT_BUILT_IN).
    bool turns_off = false;
};

// What a request's settings point into besides the options' own values.
struct TransferHooks {
    void* self = nullptr;
    curl_write_callback on_header = nullptr;
    curl_write_callback on_body = nullptr;
    char* error_buffer = nullptr;  // CURL_ERROR_SIZE bytes
};

// Every setting of one request to `url`, in the order they are made.
std::vector<Setting> transfer_settings(const std::string& url, const HttpOptions& options, bool head_only,
                                       const TransferHooks& hooks);

// Sets one option; libcurl's answer.
using SetOption = std::function<CURLcode(const Option&)>;
SetOption setter_for(CURL* easy);

// Makes every setting through `set`, falling back to a setting's older
// option only where the library does not know the newer one
// (CURLE_UNKNOWN_OPTION). Fails at the first option that is refused, naming
// it, unless the setting turns off what the library does not have.
[[nodiscard]] Status apply_settings(std::span<const Setting> settings, const SetOption& set);

}  // namespace platform::curl
