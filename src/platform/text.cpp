/*
 * Three small text parsers: trimming a set of blank characters from both ends, reading one
 * hexadecimal digit, and reading a bounded run of decimal digits as an unsigned 64-bit number.
 */
#include "platform/text.hpp"

namespace platform {

std::string_view trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    // Text that is empty or all blanks leaves nothing.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> whole_number(std::string_view digits, std::size_t most_digits) {
    if (digits.empty() || digits.size() > most_digits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // For "042" the value goes 0, 4, 42; a leading zero is accepted.
    for (char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return value;
}

}  // namespace platform
