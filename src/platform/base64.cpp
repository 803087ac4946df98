#include "platform/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace platform {
namespace {

bool is_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Names the first problem in words; the decoder itself only says yes or no.
platform::Status describe_shape(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_alphabet(text[i]) && text[i] != '=') {
            return platform::failure(fmt::format("invalid Base64 character at offset {}", i));
        }
    }
    if (text.size() % 4 != 0) {
        return platform::failure(fmt::format("Base64 length {} is not a multiple of 4", text.size()));
    }
    return {};
}

}  // namespace

platform::Result<std::vector<unsigned char>> decode_base64(std::string_view text) {
    TRY(describe_shape(text));
    // NOTE: libsodium declares the output buffer non-null, and an empty
    // vector's data() may be null.
    if (text.empty()) return std::vector<unsigned char>{};

    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    std::size_t length = 0;
    // NOTE: with no ignore set and no end pointer, libsodium rejects anything
    // but canonical Base64: wrong or misplaced "=", non-zero trailing bits,
    // and unread input. The table in the tests pins that down.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return platform::failure("non-canonical Base64 (misplaced padding or non-zero trailing bits)");
    }
    bytes.resize(length);
    return bytes;
}

std::string encode_base64(std::span<const unsigned char> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the encoder's terminating NUL
    return text;
}

}  // namespace platform
