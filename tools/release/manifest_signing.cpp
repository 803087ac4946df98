/*
 * Turns a manifest into the signed latest.json. It parses the --valid-for and --signed-at values,
 * builds the one trusted comment every manifest signature carries, signs the exact manifest bytes
 * once per key, and appends those bytes and the signatures, both in Base64, after the manifest's
 * own fields. channel_of_manifest_path recovers the channel from where a published latest.json
 * sits.
 */
#include "release/manifest_signing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/manifest_envelope.hpp"
#include "payload/minisign.hpp"
#include "platform/text.hpp"
#include "platform/wall_clock.hpp"
#include "release/base64_text.hpp"
#include "release/signer.hpp"

namespace release {
namespace {

constexpr std::uint64_t SECONDS_PER_DAY = 24 * 3600;

}  // namespace

platform::Result<std::uint64_t> read_valid_for(std::string_view days) {
    auto value = platform::whole_number(days, 3);
    // A value that does not parse, "0" or "91" fails, and the message names the 90-day limit.
    if (!value || *value < 1 || *value > LONGEST_VALID_DAYS) {
        return platform::failure(fmt::format(
            "--valid-for takes 1 to {} days, not \"{}\": the setup program believes a signature for at most {} days",
            LONGEST_VALID_DAYS, days, LONGEST_VALID_DAYS));
    }
    return *value;
}

platform::Result<std::uint64_t> read_signed_at(const std::optional<std::string>& seconds) {
    // With no --signed-at, the current wall-clock time is used.
    if (!seconds) return static_cast<std::uint64_t>(platform::unix_time_now());
    // Small enough that adding 90 days cannot overflow what the setup program reads (19 digits).
    auto value = platform::whole_number(*seconds, 18);
    if (!value) return platform::failure(fmt::format("--signed-at takes Unix seconds, not \"{}\"", *seconds));
    return *value;
}

std::string manifest_signature_comment(const ManifestSigning& signing) {
    // Example: signed_at 1000 and 30 days give expires 1000 + 30 * 86400 = 2593000. Channel and
    // platform are copied in verbatim.
    return fmt::format("timestamp:{}\texpires:{}\tkind:manifest\tchannel:{}\tplatform:{}\tfile:latest.json",
                       signing.signed_at, signing.signed_at + signing.valid_for_days * SECONDS_PER_DAY,
                       signing.channel, signing.platform_key);
}

platform::Result<std::string> signed_latest_json(std::string_view manifest_bytes, const ManifestSigning& signing) {
    if (signing.keys.empty()) return platform::failure("no secret key to sign the release information with");
    if (signing.keys.size() > engine::MOST_MANIFEST_SIGNATURES) {
        return platform::failure(
            fmt::format("at most {} keys may sign the release information", engine::MOST_MANIFEST_SIGNATURES));
    }
    nlohmann::ordered_json document;
    try {
        // The parse only checks that the input is JSON and keeps its field order. The signatures
        // cover manifest_bytes themselves, not the re-dumped text.
        document = nlohmann::ordered_json::parse(manifest_bytes);
    } catch (const nlohmann::json::exception& error) {
        return platform::failure(fmt::format("the manifest to sign is not JSON: {}", error.what()));
    }
    nlohmann::ordered_json signatures = nlohmann::ordered_json::array();
    const auto comment = manifest_signature_comment(signing);
    // All keys sign with the same comment, so every signature states the same timestamp, expiry,
    // channel and platform.
    for (const auto& key : signing.keys) {
        auto signature = TRY(sign_bytes(manifest_bytes, key, comment));
        signatures.push_back(base64_of_text(payload::format_signature_file(signature)));
    }
    document["signed_manifest"] = base64_of_text(manifest_bytes);
    document["manifest_signatures"] = signatures;
    return document.dump(2, ' ', false) + "\n";
}

std::optional<std::string> channel_of_manifest_path(const std::filesystem::path& manifest) {
    const auto arch_folder = manifest.parent_path();
    const auto darwin_folder = arch_folder.parent_path();
    const auto channel_folder = darwin_folder.parent_path();
    // Example: "site/stable/darwin/aarch64/latest.json" gives "stable".
    // "darwin/aarch64/latest.json" gives nothing because its channel folder name is empty. The
    // architecture folder's name is not checked.
    if (manifest.filename() != "latest.json" || darwin_folder.filename() != "darwin" ||
        channel_folder.filename().empty()) {
        return std::nullopt;
    }
    return channel_folder.filename().string();
}

}  // namespace release
