#include "platform/system_proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace platform {
namespace {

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
        auto proxy = proxy_from_variables([&](std::string_view name) -> std::optional<std::string> {
            auto found = c.variables.find(name);
            if (found == c.variables.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(proxy.url, c.url) << ::testing::PrintToString(c.variables);
        EXPECT_EQ(proxy.no_proxy, c.no_proxy) << ::testing::PrintToString(c.variables);
    }
}

}  // namespace
}  // namespace platform
