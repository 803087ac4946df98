#include "payload/signature.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "payload/file_digest.hpp"
#include "payload/minisign_check.hpp"
#include "payload/trusted_keys.hpp"

namespace payload {
namespace {

using platform::Result;
using platform::failure;

constexpr const char* NO_MATCH = "the signature does not match the file";

// `read_digest` gives the archive's digest or the system's text.
template <class ReadDigest>
Result<Blake2b512> digest_archive(const ReadDigest& read_digest) {
    auto digest = read_digest();
    if (!digest) return failure(fmt::format("could not re-read the download ({})", digest.error()));
    return digest;
}

// Every check of verify_archive; the archive is read only once the key and
// the signature have been read, so their failures come first.
template <class ReadDigest>
platform::Result<std::string> verify_signed_archive(const ReadDigest& read_digest, std::string_view signature_text,
                                                    std::string_view public_key_text) {
    // NOTE: sodium_init only fails when the system's random source is missing;
    // verification needs no randomness, so a failure there changes nothing here.
    [[maybe_unused]] const int started = sodium_init();

    auto key = TRY(read_public_key_text(public_key_text));
    auto signature = TRY(read_signature_text(signature_text));
    // Hashing streams the file, so even a legacy signature is only refused
    // after the file has been read: the failure order stays the same for
    // every kind of signature.
    auto digest = TRY(digest_archive(read_digest));

    if (signature.key_id != key.key_id) return failure(NO_MATCH);
    if (signature.algorithm != SignatureAlgorithm::prehashed) return failure(NO_MATCH);
    if (!signature_matches(signature, digest, key)) return failure(NO_MATCH);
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
