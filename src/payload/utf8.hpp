#pragma once

#include <span>

#include "platform/result.hpp"

namespace payload {

// Succeeds when `bytes` are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence.
[[nodiscard]] platform::Status check_utf8(std::span<const unsigned char> bytes);

}  // namespace payload
