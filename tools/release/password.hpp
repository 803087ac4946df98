#pragma once

// Asking for a key's password.

#include <string>

#include "platform/result.hpp"

namespace release {

// From the terminal without echo when standard input is one (asked twice when
// `confirm`), otherwise the first line of standard input, as minisign does.
// An empty password is refused.
[[nodiscard]] platform::Result<std::string> read_password(const std::string& prompt, bool confirm);

}  // namespace release
