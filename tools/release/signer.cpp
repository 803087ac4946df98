/*
 * Produces minisign prehashed signatures. The file or bytes are hashed with BLAKE2b-512, and
 * sign_digest signs that digest with Ed25519. It then signs the finished signature together with
 * the trusted comment as the global signature.
 */
#include "release/signer.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <vector>

#include "payload/file_digest.hpp"
#include "payload/minisign_check.hpp"

namespace release {
namespace {

platform::Result<payload::SignatureFile> sign_digest(const payload::Blake2b512& digest, const SecretKey& key,
                                                     const std::string& trusted_comment) {
    // The one-line rule is checked here for both entry points, so sign_bytes is covered as well.
    if (trusted_comment.find_first_of("\r\n") != std::string::npos) {
        return platform::failure("the trusted comment must be one line");
    }
    payload::SignatureFile signature;
    signature.untrusted_comment = "signature from tessarine-release secret key";
    signature.algorithm = payload::SignatureAlgorithm::prehashed;
    signature.key_id = key.key_id;
    signature.trusted_comment = trusted_comment;
    crypto_sign_detached(signature.signature.data(), nullptr, digest.data(), digest.size(), key.secret.data());

    // The global signature covers the filled-in first signature and the trusted comment, so it can
    // only be computed after both are set.
    const auto global = payload::globally_signed_bytes(signature);
    crypto_sign_detached(signature.global_signature.data(), nullptr, global.data(), global.size(),
                         key.secret.data());
    return signature;
}

}  // namespace

platform::Result<payload::SignatureFile> sign_file(const std::filesystem::path& file, const SecretKey& key,
                                                   const std::string& trusted_comment) {
    // Checked before hashing, so a refused comment fails without reading a possibly large archive.
    if (trusted_comment.find_first_of("\r\n") != std::string::npos) {
        return platform::failure("the trusted comment must be one line");
    }
    auto digest = payload::blake2b512_of_file(file);
    if (!digest) return platform::failure(fmt::format("could not read {}: {}", file.string(), digest.error()));
    return sign_digest(*digest, key, trusted_comment);
}

platform::Result<payload::SignatureFile> sign_bytes(std::string_view bytes, const SecretKey& key,
                                                    const std::string& trusted_comment) {
    return sign_digest(payload::blake2b512_of_bytes(bytes), key, trusted_comment);
}

}  // namespace release
