/*
 * Unwraps and verifies signatures held as Base64 text. read_signature_text removes the outer
 * Base64, requires valid UTF-8 and hands the text to parse_signature_file. A caller then hashes
 * the signed data with blake2b512_of_bytes and passes that digest, with the key the signature
 * names, to signature_matches.
 */
#include "payload/minisign_check.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <string>

#include "platform/base64.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace payload {

platform::Result<SignatureFile> read_signature_text(std::string_view signature_text) {
    auto bytes = platform::decode_base64(platform::trim(signature_text));
    if (!bytes) return platform::failure(fmt::format("the signature was unreadable ({})", bytes.error()));
    // UTF-8 is checked before parsing, so bytes that are not UTF-8 are refused whatever their
    // layout.
    if (auto utf8 = platform::check_utf8(*bytes); !utf8) {
        return platform::failure(fmt::format("the signature was unreadable ({})", utf8.error()));
    }
    auto signature = parse_signature_file(std::string(bytes->begin(), bytes->end()));
    if (!signature) return platform::failure(fmt::format("the signature was unreadable ({})", signature.error()));
    return signature;
}

bool signature_matches(const SignatureFile& signature, const Blake2b512& digest, const PublicKey& key) {
    // libsodium returns 0 on success, and the global signature is checked only after this one
    // passes.
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
        return false;
    }
    const auto signed_bytes = globally_signed_bytes(signature);
    return crypto_sign_verify_detached(signature.global_signature.data(), signed_bytes.data(), signed_bytes.size(),
                                       key.key.data()) == 0;
}

Blake2b512 blake2b512_of_bytes(std::string_view bytes) {
    Blake2b512 digest{};
    // A null key of length 0 makes this the unkeyed hash, with an output length equal to the size
    // of Blake2b512.
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return digest;
}

}  // namespace payload
