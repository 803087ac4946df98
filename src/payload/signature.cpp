#include "payload/signature.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "payload/file_digest.hpp"
#include "payload/minisign.hpp"
#include "platform/base64.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace payload {
namespace {

using platform::Result;
using platform::failure;

constexpr const char* NO_MATCH = "the signature does not match the file";

// Base64 text -> UTF-8 text, the shared first half of reading the key and the signature.
Result<std::string> decode_text(std::string_view base64_text) {
    auto bytes = TRY(platform::decode_base64(platform::trim(base64_text)));
    TRY(platform::check_utf8(bytes));
    return std::string(bytes.begin(), bytes.end());
}

Result<PublicKey> load_built_in_key(std::string_view public_key_text) {
    auto text = decode_text(public_key_text);
    if (!text) return failure(fmt::format("bad built-in key ({})", text.error()));
    auto line = find_public_key_line(*text);
    if (!line) return failure("bad built-in key");
    auto key = parse_public_key_line(*line);
    if (!key) return failure(fmt::format("bad built-in key ({})", key.error()));
    return key;
}

Result<SignatureFile> read_signature(std::string_view signature_text) {
    auto text = decode_text(signature_text);
    if (!text) return failure(fmt::format("the signature was unreadable ({})", text.error()));
    auto signature = parse_signature_file(*text);
    if (!signature) return failure(fmt::format("the signature was unreadable ({})", signature.error()));
    return signature;
}

// `read_digest` gives the archive's digest or the system's text.
template <class ReadDigest>
Result<Blake2b512> digest_archive(const ReadDigest& read_digest) {
    auto digest = read_digest();
    if (!digest) return failure(fmt::format("could not re-read the download ({})", digest.error()));
    return digest;
}

bool signature_is_valid(const SignatureFile& signature, const Blake2b512& digest, const PublicKey& key) {
    return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
}

bool global_signature_is_valid(const SignatureFile& signature, const PublicKey& key) {
    const auto signed_bytes = globally_signed_bytes(signature);
    return crypto_sign_verify_detached(signature.global_signature.data(), signed_bytes.data(), signed_bytes.size(),
                                       key.key.data()) == 0;
}

// Every check of verify_archive; the archive is read only once the key and
// the signature have been read, so their failures come first.
template <class ReadDigest>
platform::Result<std::string> verify_signed_archive(const ReadDigest& read_digest, std::string_view signature_text,
                                                    std::string_view public_key_text) {
    // NOTE: sodium_init only fails when the system's random source is missing;
    // verification needs no randomness, so a failure there changes nothing here.
    [[maybe_unused]] const int started = sodium_init();

    auto key = TRY(load_built_in_key(public_key_text));
    auto signature = TRY(read_signature(signature_text));
    // Hashing streams the file, so even a legacy signature is only refused
    // after the file has been read: the failure order stays the same for
    // every kind of signature.
    auto digest = TRY(digest_archive(read_digest));

    if (signature.key_id != key.key_id) return failure(NO_MATCH);
    if (signature.algorithm != SignatureAlgorithm::prehashed) return failure(NO_MATCH);
    if (!signature_is_valid(signature, digest, key)) return failure(NO_MATCH);
    if (!global_signature_is_valid(signature, key)) return failure(NO_MATCH);
    return std::move(signature.trusted_comment);
}

}  // namespace

platform::Result<std::string> verify_archive(const std::filesystem::path& archive, std::string_view signature_text,
                                             std::string_view public_key_text) {
    return verify_signed_archive([&] { return blake2b512_of_file(archive); }, signature_text, public_key_text);
}

platform::Result<std::string> verify_archive(ArchiveFile& archive, std::string_view signature_text,
                                             std::string_view public_key_text) {
    // A fresh download was hashed as it was written, a kept one when it was
    // checked for reuse; a file changed since is read again.
    auto digest_of_archive = [&]() -> Result<Blake2b512> {
        if (auto known = archive.written_digest()) return *known;
        auto digest = TRY(blake2b512_of_descriptor(archive.descriptor()));
        archive.remember_written_digest(digest);
        return digest;
    };
    return verify_signed_archive(digest_of_archive, signature_text, public_key_text);
}

}  // namespace payload
