#pragma once

// Small helpers for plain text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Space, tab, line feed, carriage return, form feed and vertical tab.
inline constexpr std::string_view WHITESPACE = " \t\n\r\f\v";

// `text` without the leading and trailing characters found in `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks = WHITESPACE);

// The value of one hexadecimal digit (either case); -1 when `c` is none.
int hex_digit_value(char c);

// `digits` as a number: 1 to `most_digits` ASCII digits and nothing else
// (no sign, no space); nothing otherwise. `most_digits` of at most 19 keeps
// every value within 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view digits, std::size_t most_digits);

}  // namespace platform
