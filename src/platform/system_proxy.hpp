#pragma once

// The proxy the system names for this user's requests.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The proxy the system wants the program's requests to take; here the
// environment's, as above. Read once, by the program's entry. A Mac build
// reads the system's network settings instead (docs/mac.md).
HttpProxy system_proxy();

}  // namespace platform
