#pragma once

// Strict Base64 decoding.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Decodes canonical standard-alphabet Base64: length a multiple of 4, "="
// padding only where the data needs it, zero bits after the last byte. Any
// other character — a space or line break included — makes it fail, so
// callers trim surrounding whitespace first when they allow it.
[[nodiscard]] platform::Result<std::vector<unsigned char>> decode_base64(std::string_view text);

// Standard alphabet with "=" padding; the exact inverse of decode_base64.
std::string encode_base64(std::span<const unsigned char> bytes);

}  // namespace platform
