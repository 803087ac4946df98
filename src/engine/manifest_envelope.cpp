/*
 * Reads the signed form of latest.json for just its two signing fields and turns every reading
 * failure into an EnvelopeFault. read_manifest_envelope walks the top-level object once with
 * read_fields. It hands `signed_manifest` to read_signed_bytes, which Base64-decodes it into raw
 * bytes, and `manifest_signatures` to read_signatures, which also refuses an empty list; any other
 * key falls through as std::nullopt. Reading errors and running out of memory become `unreadable`
 * with the reader's located text, while a document that reads but lacks either field is
 * `not_signed`.
 */
#include "engine/manifest_envelope.hpp"

#include <fmt/format.h>

#include <new>

#include "engine/json_record.hpp"
#include "platform/base64.hpp"

namespace engine {
namespace {

using platform::JsonReader;
using platform::Result;
using platform::Status;
using platform::failure;

Result<std::string> read_signed_bytes(JsonReader& json) {
    auto text = TRY(json.read_string("a string"));
    auto bytes = platform::decode_base64(text);
    // The decoder's own reason goes in the parentheses, and the position is that of the string
    // just read.
    if (!bytes) return json.error_at_token(fmt::format("field `signed_manifest` is not Base64 ({})", bytes.error()));
    return std::string(bytes->begin(), bytes->end());
}

Result<std::vector<std::string>> read_signatures(JsonReader& json) {
    auto signatures = read_strings(json, "manifest_signatures", MOST_MANIFEST_SIGNATURES, "signatures");
    // An empty array reads fine as a list of strings but leaves no signature to check, so it is
    // refused here instead of passing as signed.
    if (signatures && signatures->empty()) {
        return json.error_at_token("field `manifest_signatures` holds no signature");
    }
    return signatures;
}

std::unexpected<EnvelopeFault> unreadable(std::string text) {
    return std::unexpected(EnvelopeFault{EnvelopeFault::Kind::unreadable, std::move(text)});
}

}  // namespace

std::expected<ManifestEnvelope, EnvelopeFault> read_manifest_envelope(std::string_view body) {
    JsonReader json(body);
    ManifestEnvelope envelope;
    bool has_manifest = false, has_signatures = false;
    try {
        auto fields = read_fields(json, "struct Manifest", [&](std::string_view name) -> std::optional<Status> {
            if (name == "signed_manifest") {
                return read_once(json, has_manifest, "signed_manifest", envelope.signed_manifest,
                                 [&] { return read_signed_bytes(json); });
            }
            if (name == "manifest_signatures") {
                return read_once(json, has_signatures, "manifest_signatures", envelope.signatures,
                                 [&] { return read_signatures(json); });
            }
            return std::nullopt;
        });
        if (!fields) return unreadable(fields.error().message());
        if (auto end = json.finish(); !end) return unreadable(end.error().message());
    } catch (const std::bad_alloc&) {
        return unreadable(json.error_at_token("out of memory while reading the document").error().message());
    }
    // This is checked only after finish(), so a missing field gives `not_signed` (with empty text)
    // only when the whole document reads; a document holding only `signed_manifest` ends here.
    if (!has_manifest || !has_signatures) return std::unexpected(EnvelopeFault{EnvelopeFault::Kind::not_signed, {}});
    return envelope;
}

}  // namespace engine
