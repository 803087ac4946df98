#pragma once

// The minisign key and signature formats, and the check of a signature.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

// The minisign public-key and signature file formats, read and written by us.
namespace payload {

using KeyId = std::array<unsigned char, 8>;
using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

struct PublicKey {
    KeyId key_id{};
    Ed25519PublicKey key{};
};

enum class SignatureAlgorithm {
    legacy,     // "Ed": Ed25519 over the raw file
    prehashed,  // "ED": Ed25519 over the file's BLAKE2b-512 digest
};

struct SignatureFile {
    std::string untrusted_comment;  // the text after "untrusted comment: "
    SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
    KeyId key_id{};
    Ed25519Signature signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    Ed25519Signature global_signature{};  // over `signature` followed by `trusted_comment`
};

// Lines split at "\n", each losing one "\r" before it; text after the last
// "\n" is a line of its own (empty when the text ends with "\n").
std::vector<std::string_view> split_lines(std::string_view text);

// The first line of a public-key file that is neither blank nor an untrusted
// comment, trimmed; nothing when there is none.
std::optional<std::string_view> find_public_key_line(std::string_view key_file_text);

// "Ed" + key id + Ed25519 key, as Base64. The failure text describes what is wrong.
[[nodiscard]] platform::Result<PublicKey> parse_public_key_line(std::string_view line);

// Untrusted comment, signature line, trusted comment, global signature, then
// nothing but blank lines. Both algorithms are read; choosing is the caller's job.
[[nodiscard]] platform::Result<SignatureFile> parse_signature_file(std::string_view text);

// What the global signature covers: `signature.signature` followed by
// `signature.trusted_comment`, for signing and for checking alike.
std::vector<unsigned char> globally_signed_bytes(const SignatureFile& signature);

// The texts minisign itself writes, each line ending in "\n".
std::string format_public_key_file(const PublicKey& key);
std::string format_signature_file(const SignatureFile& signature);

// The key id as minisign prints it: upper-case hex of the little-endian
// number, here always with 16 digits.
std::string key_id_hex(const KeyId& key_id);

}  // namespace payload
