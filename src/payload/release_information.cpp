/*
 * Turns the manifest response body into ReleaseInformation by one of two paths chosen by
 * settings.manifest_signatures. When signatures are required, read_signed parses the envelope,
 * loads the keys, checks the signatures for this run's channel and platform key, and only then
 * parses the signed manifest text; its result carries the signers and requires the archive comment
 * to name every field. Otherwise the body is parsed directly, and the archive comment binds only
 * what it names.
 */
#include "payload/release_information.hpp"

#include <fmt/format.h>

#include "engine/manifest_envelope.hpp"
#include "engine/release.hpp"
#include "payload/manifest_signatures.hpp"
#include "payload/trusted_keys.hpp"

namespace payload {
namespace {

using platform::failure;
using platform::Result;

// The parser's text follows a fixed lead-in so the failure reads as the run's whole message.
Result<engine::Manifest> read_manifest_text(std::string_view text) {
    auto manifest = engine::read_manifest(text);
    if (!manifest) {
        return failure(fmt::format("The release server sent something unreadable. Failed to read JSON: {}",
                                   manifest.error()));
    }
    return manifest;
}

Result<ReleaseInformation> read_signed(std::string_view body, const engine::InstallSettings& settings,
                                       std::int64_t started_at) {
    auto envelope = engine::read_manifest_envelope(body);
    if (!envelope) {
        // A missing signature gets its own message; any other envelope fault reads as unreadable
        // JSON.
        if (envelope.error().kind == engine::EnvelopeFault::Kind::not_signed) {
            return failure("The release information from the server is not signed, so nothing was installed.");
        }
        return failure(
            fmt::format("The release server sent something unreadable. Failed to read JSON: {}", envelope.error().text));
    }
    auto keys = load_trusted_keys(settings.public_keys, settings.retired_key_ids);
    if (!keys) return failure(fmt::format("The release information did not come from Tessarine. {}", keys.error()));
    // Ties the signatures to the channel from the arguments and the platform key of this machine's
    // architecture.
    const ManifestScope scope{engine::release_channel(settings.arguments),
                              engine::platform_key_for(settings.machine_arch)};
    auto signers = check_manifest_signatures(envelope->signed_manifest, envelope->signatures, *keys, scope,
                                             {started_at, settings.build_time});
    // A signature failure's text is passed through unchanged.
    if (!signers) return failure(signers.error());
    // Only now are the bytes believed; the top-level copy is never read.
    auto manifest = TRY(read_manifest_text(envelope->signed_manifest));
    // The signers that passed go to archive_keys_of_signers with the configured keys, so the
    // archive's keys depend on which signatures held.
    auto archive_keys = archive_keys_of_signers(settings.public_keys, *signers);
    return ReleaseInformation{std::move(manifest), std::move(archive_keys), BindingFields::all_required,
                              std::move(*signers)};
}

}  // namespace

Result<ReleaseInformation> read_release_information(std::string_view body, const engine::InstallSettings& settings,
                                                    std::int64_t started_at) {
    if (settings.manifest_signatures == engine::ManifestSignatures::required) {
        return read_signed(body, settings, started_at);
    }
    auto manifest = TRY(read_manifest_text(body));
    // Passes every configured public key with the second ArchiveKeys member empty, where_named
    // binding and no signers.
    return ReleaseInformation{std::move(manifest), {settings.public_keys, {}}, BindingFields::where_named, {}};
}

}  // namespace payload
