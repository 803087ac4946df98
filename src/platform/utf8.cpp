/*
 * Validates, decodes and encodes UTF-8. utf8_sequence_length decides whether a well-formed
 * sequence starts at a byte and how long it is, and decode_code_point, check_utf8 and
 * decode_utf8_lossy all walk bytes through it, so they agree on what is valid. append_utf8 goes
 * the other way, writing the bytes of one code point.
 */
#include "platform/utf8.hpp"

#include <fmt/format.h>

namespace platform {

// The allowed range of the second byte rules out overlong forms, surrogates
// and code points above U+10FFFF in one place.
std::size_t utf8_sequence_length(std::span<const unsigned char> bytes, std::size_t at) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) return 1;

    std::size_t length = 0;
    unsigned char second_min = 0x80, second_max = 0xBF;
    // C0 and C1 are excluded because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 with a second byte below A0 would be overlong; ED above 9F would reach the surrogates
        // D800 to DFFF.
        if (lead == 0xE0) second_min = 0xA0;
        if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 below 90 would be overlong; F4 above 8F would go past U+10FFFF.
        if (lead == 0xF0) second_min = 0x90;
        if (lead == 0xF4) second_max = 0x8F;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end gives 0
    // without reading past the span.
    if (bytes.size() - at < length) return 0;
    if (bytes[at + 1] < second_min || bytes[at + 1] > second_max) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_utf8_continuation(bytes[at + i])) return 0;
    }
    return length;
}

std::optional<CodePoint> decode_code_point(std::span<const unsigned char> bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    const std::size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) return std::nullopt;
    // The lead byte keeps 7, 5, 4 or 3 bits; every continuation byte adds 6.
    constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // For E2 82 AC (length 3): E2 & 0F = 2, then (2 << 6) | 02 = 0x82, then (0x82 << 6) | 2C =
    // 0x20AC.
    char32_t value = bytes[at] & LEAD_MASK[length];
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (bytes[at + i] & 0x3F);
    return CodePoint{value, length};
}

platform::Status check_utf8(std::span<const unsigned char> bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, at);
        // The offset reported is that of the lead byte of the first bad sequence.
        if (length == 0) return platform::failure(fmt::format("not valid UTF-8 at byte {}", at));
        at += length;
    }
    return {};
}

std::string decode_utf8_lossy(std::string_view bytes) {
    const auto data = bytes_of(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < data.size();) {
        if (const std::size_t length = utf8_sequence_length(data, at); length != 0) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            // Only one byte is skipped, so the next byte may start a valid sequence: C3 41 gives
            // U+FFFD and then A.
            text.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return text;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        // For U+00E9: C0 | 3 = C3 and 80 | 29 = A9.
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace platform
