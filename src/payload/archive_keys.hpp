#pragma once

#include <string>
#include <vector>

#include "engine/manifest.hpp"
#include "payload/manifest_signatures.hpp"
#include "platform/result.hpp"

// Which of the trusted keys may have signed this run's archive, and which of
// the archive's signatures is checked.
namespace payload {

struct ArchiveKeys {
    // Base64 texts of public-key files: every trusted key when the release
    // information is not signed, else the keys that signed it.
    std::vector<std::string> accepted;
    // Trusted keys that did not sign this run's release information.
    std::vector<std::string> not_signers;
};

// The trusted keys (Base64 texts of public-key files) split by whether
// their signature of the release information passed.
ArchiveKeys archive_keys_of_signers(const std::vector<std::string>& key_texts,
                                    const std::vector<ManifestSigner>& signers);

struct ArchiveSignature {
    std::string signature;   // Base64 text of a signature file
    std::string public_key;  // Base64 text of the public-key file to check it against
};

// Of the entry's signatures of the archive (its `signature`, then its
// `signatures`), the first that carries the id of an
// accepted key, with that key. Fails with "it is signed by a different key
// than the release information" when none does but one carries the id of a
// trusted key that did not sign the release information. Otherwise the first
// signature and the first accepted key, so that verify_archive() says what is
// wrong with them.
[[nodiscard]] platform::Result<ArchiveSignature> choose_archive_signature(const engine::PlatformEntry& entry,
                                                                          const ArchiveKeys& keys);

}  // namespace payload
