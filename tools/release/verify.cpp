/*
 * Checks a published release by passing it through the same payload readers the setup program
 * uses, so every failure names what that program would refuse. Install settings are derived from
 * latest.json first, because they decide whether manifest signatures are required. The release
 * information is then read against the current clock. After that come the signers' validity spans,
 * the platform entry, the archive's size, its signature and release binding, and, under full
 * binding, its listed parts. The first failing step ends the run through an early return or TRY.
 */
#include "release/verify.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include "engine/manifest_envelope.hpp"
#include "engine/release.hpp"
#include "payload/archive_file.hpp"
#include "payload/archive_keys.hpp"
#include "payload/chunk_list.hpp"
#include "payload/release_binding.hpp"
#include "payload/release_check.hpp"
#include "payload/release_information.hpp"
#include "payload/signature.hpp"
#include "payload/trusted_keys.hpp"
#include "platform/wall_clock.hpp"
#include "release/files.hpp"
#include "release/manifest_signing.hpp"
#include "release/publish.hpp"

namespace release {

namespace fs = std::filesystem;
using platform::failure;
using platform::Result;

namespace {

constexpr std::uint64_t SECONDS_PER_DAY = 24 * 3600;

// The settings of a setup program that would meet this latest.json: signed
// release information required exactly when the file carries it.
engine::InstallSettings settings_for(const VerifyRequest& request, std::string_view latest_json) {
    engine::InstallSettings settings;
    settings.public_keys = request.public_key_texts;
    settings.arguments = {"tessarine-setup", "--channel", request.channel};
    settings.machine_arch = request.arch;
    const auto envelope = engine::read_manifest_envelope(latest_json);
    // A manifest counts as signed unless the envelope reader reports not_signed in particular, so
    // a damaged envelope still makes signatures required and is refused rather than read as
    // unsigned.
    const bool is_signed = envelope || envelope.error().kind != engine::EnvelopeFault::Kind::not_signed;
    settings.manifest_signatures = is_signed ? engine::ManifestSignatures::required : engine::ManifestSignatures::off;
    return settings;
}

platform::Status check_validity(const std::vector<payload::ManifestSigner>& signers) {
    for (const auto& signer : signers) {
        // The day count is truncated and used only in the message. The comparison below uses raw
        // seconds, so a span of LONGEST_VALID_DAYS days plus one second is refused while the
        // message reports LONGEST_VALID_DAYS days.
        const auto days = (signer.period.expires - signer.period.timestamp) / SECONDS_PER_DAY;
        if (signer.period.expires - signer.period.timestamp > LONGEST_VALID_DAYS * SECONDS_PER_DAY) {
            return failure(fmt::format("the signature by key {} is valid for {} days, more than the {} the setup "
                                       "program believes",
                                       payload::key_id_hex(signer.key_id), days, LONGEST_VALID_DAYS));
        }
    }
    return {};
}

// The archive's parts against the list signed release information gives.
platform::Status check_parts(const fs::path& archive, const engine::ChunkHints& chunks) {
    // Only errors from the readers are worded as refusals; failing to open the local file gets its
    // own message below.
    auto refuse = [](const platform::Error& why) {
        return failure(fmt::format("the setup program would refuse the archive: {}", why));
    };
    auto list = payload::read_chunk_list(chunks);
    if (!list) return refuse(list.error());
    auto file = payload::open_archive(AT_FDCWD, archive.string());
    if (!file) return failure(fmt::format("could not read {}: {}", archive.string(), file.error()));
    if (auto checked = payload::check_chunks_of_file(file->descriptor(), *list); !checked) return refuse(checked.error());
    return {};
}

}  // namespace

Result<VerifiedRelease> verify_release(const VerifyRequest& request) {
    // The loaded keys are discarded; loading them only makes malformed key texts fail with their
    // own message before latest.json is read.
    if (auto keys = payload::load_trusted_keys(request.public_key_texts, {}); !keys) {
        return failure(fmt::format("the public keys: {}", keys.error()));
    }
    auto text = TRY(read_text(request.manifest));
    const auto settings = settings_for(request, text);
    // The current Unix time is passed so freshness is judged as a setup program run now would
    // judge it.
    auto information = payload::read_release_information(text, settings, platform::unix_time_now());
    if (!information) return failure(fmt::format("the setup program would refuse latest.json: {}", information.error()));
    TRY(check_validity(information->signers));
    const auto& manifest = information->manifest;

    VerifiedRelease release;
    release.version = manifest.version;
    release.platform_key = engine::platform_key_for(request.arch);
    for (const auto& signer : information->signers) {
        // One report per passing signer; the list stays empty when the manifest carries no
        // signature.
        release.manifest_signers.push_back({payload::key_id_hex(signer.key_id), payload::valid_until(signer.period)});
    }
    auto entry = manifest.platforms.find(release.platform_key);
    if (entry == manifest.platforms.end()) {
        return failure(fmt::format("latest.json has no entry for {}", release.platform_key));
    }

    if (request.archive) {
        release.archive = *request.archive;
    } else {
        // With no archive given, the file is looked up in the manifest's own directory under the
        // name taken from the platform entry's URL.
        auto name = TRY(archive_name_for(entry->second.url));
        release.archive = request.manifest.parent_path() / name;
    }
    std::error_code error;
    // The error_code overload reports a missing or unreadable archive through error instead of
    // throwing.
    release.archive_bytes = fs::file_size(release.archive, error);
    if (error) return failure(fmt::format("could not read {}: {}", release.archive.string(), error.message()));
    // A download_bytes of zero means the size is not set, so no comparison is made.
    if (manifest.setup.download_bytes != 0 && manifest.setup.download_bytes != release.archive_bytes) {
        return failure(fmt::format("download_bytes says {} but the archive has {} bytes",
                                   manifest.setup.download_bytes, release.archive_bytes));
    }

    auto chosen = payload::choose_archive_signature(entry->second, information->archive_keys);
    if (!chosen) return failure(fmt::format("the setup program would refuse the archive: {}", chosen.error()));
    const payload::ReleaseIdentity identity{release.version, release.platform_key, request.channel,
                                            information->binding};
    auto checked = payload::check_release(release.archive, chosen->signature, chosen->public_key, identity);
    if (!checked) {
        // A binding refusal gets "it is " in front of its error text, so the message reads as one
        // sentence.
        const bool bound_elsewhere = checked.error().code() == payload::ReleaseRefusal::binding;
        return failure(fmt::format("the setup program would refuse the archive: {}{}", bound_elsewhere ? "it is " : "",
                                   checked.error()));
    }
    // Parts are checked only when the entry lists chunks and every binding field is required.
    if (const auto& chunks = entry->second.chunks; chunks && information->binding == payload::BindingFields::all_required) {
        TRY(check_parts(release.archive, *chunks));
    }
    // A key text that fails to parse leaves archive_key_id empty instead of failing a release that
    // has already passed.
    if (auto key = payload::read_public_key_text(chosen->public_key)) {
        release.archive_key_id = payload::key_id_hex(key->key_id);
    }
    return release;
}

}  // namespace release
