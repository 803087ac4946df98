/*
 * Tests the guards around libcurl: the oldest version it accepts, which TLS library is actually in
 * use, and the list of settings a transfer applies. FakeLibrary stands in for curl_easy_setopt
 * through the SetOption callback. It records each option it accepts and refuses the names it is
 * given, so apply_settings can be driven through every refusal without a network. The settings
 * tests build the list once with transfer_settings and replay it against fresh fakes. The version
 * and TLS tests also run their checks against the libcurl the tests are linked with.
 */
#include "platform/curl_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::curl {
namespace {

// The floor is 7.66.0: anything below fails with a message naming both versions, and anything at
// or above passes.
TEST(CurlVersion, TheOldestSupportedVersionAndNewerPass) {
    struct Case {
        unsigned number;
        const char* text;
        Status result;
    };
    const Case cases[] = {
        {0x074103, "7.65.3",
         failure("libcurl 7.65.3 is older than 7.66.0, the oldest version this program works with")},
        {0x074200, "7.66.0", {}},
        {0x074201, "7.66.1", {}},
        {0x075400, "7.84.0", {}},
        {0x080b00, "8.11.0", {}},
        // A library that does not name itself is named from its number.
        {0x073f00, "", failure("libcurl 7.63.0 is older than 7.66.0, the oldest version this program works with")},
    };
    // The text is streamed into the failure so a broken case names itself.
    for (const auto& c : cases) EXPECT_EQ(check_version(c.number, c.text), c.result) << c.text;
    // The linked library must pass too, so a run against too old a libcurl fails here rather than
    // later.
    const auto* library = curl_version_info(CURLVERSION_NOW);
    EXPECT_TRUE(check_version(library->version_num, library->version)) << "the library the tests run with";
}

// Only the name outside parentheses counts, and its part before "/" must equal the required name
// exactly. An empty string, or one with every name in parentheses, reports no library in use with
// a shorter message.
TEST(CurlTlsLibrary, OnlyTheOneInUseCounts) {
    const std::string needs_secure_transport =
        "this program needs SecureTransport, which checks servers against the certificates this system trusts";
    struct Case {
        const char* ssl_version;
        const char* required;
        Status result;
    };
    const Case cases[] = {
        {"OpenSSL/3.0.15", "OpenSSL", {}},
        {"SecureTransport", "SecureTransport", {}},
        // Several built in: the one outside parentheses is in use.
        {"SecureTransport (LibreSSL/3.3.6)", "SecureTransport", {}},
        {"(LibreSSL/3.3.6) SecureTransport", "SecureTransport", {}},
        {"(SecureTransport) LibreSSL/3.3.6", "SecureTransport",
         failure("libcurl does TLS with LibreSSL/3.3.6; " + needs_secure_transport)},
        {"OpenSSL/3.3.2", "SecureTransport", failure("libcurl does TLS with OpenSSL/3.3.2; " + needs_secure_transport)},
        {"LibreSSL/3.3.6", "OpenSSL",
         failure("libcurl does TLS with LibreSSL/3.3.6; this program needs OpenSSL, which checks servers against the "
                 "certificates this system trusts")},
        // Only the name counts, not a name that begins the same way.
        {"SecureTransportX/1.0", "SecureTransport",
         failure("libcurl does TLS with SecureTransportX/1.0; " + needs_secure_transport)},
        {"", "SecureTransport", failure("libcurl has no TLS library in use; this program needs SecureTransport")},
        {"(SecureTransport) (LibreSSL/3.3.6)", "SecureTransport",
         failure("libcurl has no TLS library in use; this program needs SecureTransport")},
    };
    for (const auto& c : cases) EXPECT_EQ(check_tls_library(c.ssl_version, c.required), c.result) << c.ssl_version;
    const auto* library = curl_version_info(CURLVERSION_NOW);
    // ssl_version in curl_version_info_data can be null, hence the empty string.
    EXPECT_TRUE(check_tls_library(library->ssl_version ? library->ssl_version : "", REQUIRED_TLS.name))
        << "the library the tests run with";
}

// Stands in for libcurl: records every option set and refuses the ones it is told to.
struct FakeLibrary {
    // Both lists default to empty, giving a fake that accepts every option.
    explicit FakeLibrary(std::vector<std::string_view> unknown_options = {}, std::string_view not_built_in_option = {})
        : unknown(std::move(unknown_options)), not_built_in(not_built_in_option) {}

    std::vector<std::string_view> unknown;  // answered CURLE_UNKNOWN_OPTION
    std::string_view not_built_in;          // answered CURLE_NOT_BUILT_IN
    std::vector<std::pair<std::string_view, OptionValue>> set;

    // The lambda captures this, so the fake must outlive the setter it returns. An unknown name is
    // checked before the not-built-in one. Only accepted options are recorded, in the order they
    // were set.
    SetOption setter() {
        return [this](const Option& option) {
            if (std::find(unknown.begin(), unknown.end(), option.name) != unknown.end()) return CURLE_UNKNOWN_OPTION;
            if (option.name == not_built_in) return CURLE_NOT_BUILT_IN;
            set.emplace_back(option.name, option.value);
            return CURLE_OK;
        };
    }
    // Returns the first recorded value for the name, or nullopt if that option was never accepted.
    std::optional<OptionValue> value_of(std::string_view name) const {
        for (const auto& [set_name, value] : set) {
            if (set_name == name) return value;
        }
        return std::nullopt;
    }
};

class CurlSettings : public ::testing::Test {
protected:
    // Fills the same options on every call, so each test gets an identical list for a given
    // head_only.
    std::vector<Setting> settings(bool head_only = false) {
        options.user_agent = "TessarineSetup/0.1.0";
        options.ca_bundle = "/trust/ca.pem";
        options.proxy = {"http://proxy.example:3128", "localhost"};
        options.overall_timeout = std::chrono::seconds(30);
        return transfer_settings(url, options, head_only, hooks);
    }

    std::string url = "https://releases.example.com/studio/stable/darwin/aarch64/latest.json";
    HttpOptions options;
    // Sized CURL_ERROR_SIZE, the size libcurl writes its error text into.
    char error_buffer[CURL_ERROR_SIZE] = {};
    TransferHooks hooks{this, nullptr, nullptr, error_buffer};
};

// A current library takes the text forms set to "https". One that answers CURLE_UNKNOWN_OPTION to
// them must instead receive the older options with the CURLPROTO_HTTPS mask.
TEST_F(CurlSettings, ALibraryWithoutTheTextFormsGetsTheHttpsOnlyMasks) {
    const auto all = settings();
    struct Case {
        const char* what;
        std::vector<std::string_view> unknown;
        std::vector<std::pair<std::string_view, OptionValue>> expected;
    };
    const Case cases[] = {
        {"a current library", {},
         {{"CURLOPT_PROTOCOLS_STR", "https"}, {"CURLOPT_REDIR_PROTOCOLS_STR", "https"}}},
        {"a library older than the text forms", {"CURLOPT_PROTOCOLS_STR", "CURLOPT_REDIR_PROTOCOLS_STR"},
         {{"CURLOPT_PROTOCOLS", static_cast<long>(CURLPROTO_HTTPS)},
          {"CURLOPT_REDIR_PROTOCOLS", static_cast<long>(CURLPROTO_HTTPS)}}},
    };
    for (const auto& c : cases) {
        FakeLibrary library(c.unknown);
        ASSERT_TRUE(apply_settings(all, library.setter())) << c.what;
        // The count stays equal to the list's length in both cases: the older option replaces the
        // refused one rather than adding to it.
        EXPECT_EQ(library.set.size(), all.size()) << c.what;
        for (const auto& [name, value] : c.expected) {
            auto set = library.value_of(name);
            ASSERT_TRUE(set) << c.what << ": " << name << " was not set";
            // String values are compared by content, since comparing the const char* alternatives
            // would compare addresses.
            if (std::holds_alternative<long>(value)) {
                EXPECT_EQ(*set, value) << c.what << ": " << name;
            } else {
                EXPECT_EQ(std::string(std::get<const char*>(*set)), std::get<const char*>(value)) << c.what;
            }
        }
    }
}

// Each setting in turn is refused, both with and without head_only. CURLE_NOT_BUILT_IN fails the
// whole apply unless the setting only turns something off. CURLE_UNKNOWN_OPTION fails it unless an
// older option can take over.
TEST_F(CurlSettings, EveryOptionTheLibraryRefusesFailsTheRequest) {
    for (bool head_only : {false, true}) {
        const auto all = settings(head_only);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto name = all[i].option.name;
            SCOPED_TRACE(std::string(name));
            FakeLibrary refusing({}, name);
            auto refused = apply_settings(all, refusing.setter());
            if (all[i].turns_off) {
                // Nothing to turn off in a library built without it.
                EXPECT_TRUE(refused) << refused.error();
            } else {
                EXPECT_EQ(refused, failure(std::string("The HTTP library refused the setting ") + std::string(name) +
                                           ": " + curl_easy_strerror(CURLE_NOT_BUILT_IN)));
                // Equal to i because the apply stops at the refusal: the i settings before it were
                // accepted and none after it.
                EXPECT_EQ(refusing.set.size(), i) << "settings were made after the refusal";
            }

            // Unknown to the library is a refusal too, unless an older option does the same job.
            FakeLibrary unknowing({name});
            auto applied = apply_settings(all, unknowing.setter());
            if (all[i].older) {
                EXPECT_TRUE(applied) << applied.error();
            } else {
                EXPECT_EQ(applied, failure(std::string("The HTTP library refused the setting ") + std::string(name) +
                                           ": " + curl_easy_strerror(CURLE_UNKNOWN_OPTION)));
            }
        }
    }
    // Only clearing the certificate folder may go without a library that has them.
    std::vector<std::string_view> turning_off;
    for (const auto& setting : settings()) {
        if (setting.turns_off) turning_off.push_back(setting.option.name);
    }
    // CURLOPT_CAPATH is the one setting whose refusal is tolerated.
    EXPECT_EQ(turning_off, std::vector<std::string_view>{"CURLOPT_CAPATH"});
    // With neither protocol option known, the failure names the older one, the last one tried.
    FakeLibrary knows_neither({"CURLOPT_PROTOCOLS_STR", "CURLOPT_PROTOCOLS"});
    EXPECT_EQ(apply_settings(settings(), knows_neither.setter()),
              failure(std::string("The HTTP library refused the setting CURLOPT_PROTOCOLS: ") +
                      curl_easy_strerror(CURLE_UNKNOWN_OPTION)));
}

}  // namespace
}  // namespace platform::curl
