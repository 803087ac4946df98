/*
 * Splits the trusted keys by whether they signed the release information, then picks which of the
 * archive's signatures to check and against which key. key_of reads a signature's key id and finds
 * the key text carrying that id. archive_keys_of_signers sorts each key text into accepted or
 * not_signers. choose_archive_signature uses that split to try accepted keys first and to refuse a
 * signature made by a non-signer.
 */
#include "payload/archive_keys.hpp"

#include <algorithm>

#include "payload/minisign_check.hpp"
#include "payload/trusted_keys.hpp"

namespace payload {
namespace {

// The key among `key_texts` whose id the signature carries.
const std::string* key_of(const std::string& signature_text, const std::vector<std::string>& key_texts) {
    auto signature = read_signature_text(signature_text);
    // A signature text that cannot be read matches no key.
    if (!signature) return nullptr;
    for (const auto& text : key_texts) {
        auto key = read_public_key_text(text);
        if (key && key->key_id == signature->key_id) return &text;
    }
    return nullptr;
}

}  // namespace

ArchiveKeys archive_keys_of_signers(const std::vector<std::string>& key_texts,
                                    const std::vector<ManifestSigner>& signers) {
    ArchiveKeys keys;
    for (const auto& text : key_texts) {
        auto key = read_public_key_text(text);
        // A key text that cannot be read has no id, so signed_it is false and it lands in
        // not_signers.
        const bool signed_it = key && std::any_of(signers.begin(), signers.end(), [&](const ManifestSigner& signer) {
                                   return signer.key_id == key->key_id;
                               });
        (signed_it ? keys.accepted : keys.not_signers).push_back(text);
    }
    return keys;
}

platform::Result<ArchiveSignature> choose_archive_signature(const engine::PlatformEntry& entry,
                                                            const ArchiveKeys& keys) {
    // The entry's `signature` goes first, so it wins over `signatures` when several carry an
    // accepted key's id.
    std::vector<std::string> signatures{entry.signature};
    signatures.insert(signatures.end(), entry.signatures.begin(), entry.signatures.end());
    for (const auto& signature : signatures) {
        if (const auto* key = key_of(signature, keys.accepted)) return ArchiveSignature{signature, *key};
    }
    for (const auto& signature : signatures) {
        if (key_of(signature, keys.not_signers)) {
            return platform::failure("it is signed by a different key than the release information");
        }
    }
    // With no accepted key at all, the public key is left empty.
    return ArchiveSignature{entry.signature, keys.accepted.empty() ? std::string() : keys.accepted.front()};
}

}  // namespace payload
