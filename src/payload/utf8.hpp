#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/result.hpp"

namespace payload {

// Succeeds when `bytes` are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence.
[[nodiscard]] platform::Status check_utf8(std::span<const unsigned char> bytes);

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes of its sequence, 1 to 4
};

// The character whose well-formed sequence starts at byte `at`; nothing when
// none does (a stray or truncated byte, an overlong form, a surrogate).
std::optional<CodePoint> decode_code_point(std::span<const unsigned char> bytes, std::size_t at);

}  // namespace payload
