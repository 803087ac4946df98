#pragma once

// The signing key and its minisign file format.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payload/minisign.hpp"
#include "platform/result.hpp"

namespace release {

// An Ed25519 key pair in libsodium's layout (the last 32 bytes of `secret`
// are the public key) with minisign's random key id.
struct SecretKey {
    payload::KeyId key_id{};
    std::array<unsigned char, 64> secret{};

    payload::PublicKey public_key() const;
};

// The cost of deriving the key from a password. minisign writes its own
// choice into every key it makes and reads whatever a key file states.
struct ScryptLimits {
    std::uint64_t opslimit = 0;
    std::uint64_t memlimit = 0;
};
// libsodium's "sensitive" limits (1 GiB of memory), as minisign uses.
inline constexpr ScryptLimits MINISIGN_SCRYPT_LIMITS = {33554432, 1073741824};

// A fresh key pair with a fresh key id.
SecretKey generate_secret_key();

// minisign's secret-key file. Without a password the key is stored in the
// clear (minisign -W); with one it is encrypted exactly as minisign does:
// scrypt (salsa208/sha256), XOR over key id, key and checksum.
[[nodiscard]] platform::Result<std::string> format_secret_key_file(const SecretKey& key,
                                                                   const std::optional<std::string>& password,
                                                                   ScryptLimits limits = MINISIGN_SCRYPT_LIMITS);

// Whether the file's key needs a password to be read.
[[nodiscard]] platform::Result<bool> secret_key_is_encrypted(std::string_view file_text);

// Reads a secret-key file written by minisign or by us. The password is used
// only for an encrypted key; a wrong one fails the checksum.
[[nodiscard]] platform::Result<SecretKey> read_secret_key_file(std::string_view file_text,
                                                               const std::optional<std::string>& password);

}  // namespace release
