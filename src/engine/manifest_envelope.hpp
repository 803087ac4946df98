#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The signed form of latest.json: beside today's fields, the exact bytes of
// a manifest and the signatures over them. Old copies of the program skip
// the two keys and read the rest as before.
namespace engine {

// A manifest signed by more keys than this is not believed to be ours.
inline constexpr std::size_t MOST_MANIFEST_SIGNATURES = 8;

struct ManifestEnvelope {
    // The bytes of `signed_manifest`, Base64-decoded: a manifest of the
    // usual schema, to be read only once a signature over them has passed.
    std::string signed_manifest;
    // Each the Base64 text of a minisign signature file over those bytes.
    std::vector<std::string> signatures;
};

struct EnvelopeFault {
    enum class Kind {
        not_signed,  // `signed_manifest` or `manifest_signatures` is missing
        unreadable,  // the document, or one of the two fields, does not read
    };
    Kind kind = Kind::unreadable;
    // For `unreadable`: the reader's text ending in " at line L column C".
    std::string text;
};

// Reads latest.json for the two fields, skipping every other key whatever it
// holds (the top-level copy of the manifest is not read). `signed_manifest`
// must be a string of canonical standard Base64 and `manifest_signatures` an
// array of 1 to MOST_MANIFEST_SIGNATURES strings; a field given twice, of
// another type, or anything after the document is `unreadable`.
[[nodiscard]] std::expected<ManifestEnvelope, EnvelopeFault> read_manifest_envelope(std::string_view body);

}  // namespace engine
