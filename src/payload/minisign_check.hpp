#pragma once

#include <string_view>

#include "payload/file_digest.hpp"
#include "payload/minisign.hpp"
#include "platform/result.hpp"

// The checks every signature of ours goes through, whatever it signs: an
// archive's file or the bytes of the release information.
namespace payload {

// Base64 text of a signature file -> the signature. Failure: "the signature
// was unreadable ({})" with the decoder's, validator's or parser's text.
[[nodiscard]] platform::Result<SignatureFile> read_signature_text(std::string_view signature_text);

// The Ed25519 signature over `digest` and the global signature over the
// trusted comment both verify with `key`. Says nothing about key ids or the
// algorithm: callers check those first.
bool signature_matches(const SignatureFile& signature, const Blake2b512& digest, const PublicKey& key);

// The BLAKE2b-512 digest of bytes in memory, as a prehashed signature covers them.
Blake2b512 blake2b512_of_bytes(std::string_view bytes);

}  // namespace payload
