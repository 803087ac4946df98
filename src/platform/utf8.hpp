#pragma once

// UTF-8: checking it, and decoding what is not quite it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// The bytes of a text, for the functions below.
inline std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A byte that continues a sequence rather than starting one.
inline bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at byte `at`, which must lie
// inside `bytes` (1 to 4), or 0 when none does: a stray or truncated byte, an
// overlong form, a surrogate, a code point above U+10FFFF. Every UTF-8 check
// of the program comes down to this one.
std::size_t utf8_sequence_length(std::span<const unsigned char> bytes, std::size_t at);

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

// `bytes` with every byte that starts no well-formed sequence replaced by
// U+FFFD, as a lossy text decoder does; well-formed text comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
