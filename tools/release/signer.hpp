#pragma once

// Signing a file as minisign does, prehashed.

#include <filesystem>
#include <string>
#include <string_view>

#include "payload/minisign.hpp"
#include "platform/result.hpp"
#include "release/secret_key.hpp"

namespace release {

// A prehashed minisign signature of the file: Ed25519 over its BLAKE2b-512
// digest, and the global signature over that signature and `trusted_comment`
// (one line, no line break).
[[nodiscard]] platform::Result<payload::SignatureFile> sign_file(const std::filesystem::path& file,
                                                                 const SecretKey& key,
                                                                 const std::string& trusted_comment);

// The same for bytes in memory (the release information).
[[nodiscard]] platform::Result<payload::SignatureFile> sign_bytes(std::string_view bytes, const SecretKey& key,
                                                                  const std::string& trusted_comment);

}  // namespace release
