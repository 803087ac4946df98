#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "release/secret_key.hpp"

// Signing the release information: latest.json gains the exact bytes of its
// manifest and one signature over them per key, each valid for a while.
namespace release {

inline constexpr std::uint64_t DEFAULT_VALID_DAYS = 30;
// The setup program believes a signature for at most 90 days after it was made.
inline constexpr std::uint64_t LONGEST_VALID_DAYS = 90;

struct ManifestSigning {
    std::vector<SecretKey> keys;       // one signature each, in this order
    std::uint64_t signed_at = 0;       // Unix seconds: `timestamp:`
    std::uint64_t valid_for_days = DEFAULT_VALID_DAYS;
    std::string channel;               // "stable"
    std::string platform_key;          // "darwin-aarch64"
};

// "--valid-for" DAYS: a whole number from 1 to 90.
[[nodiscard]] platform::Result<std::uint64_t> read_valid_for(std::string_view days);

// "--signed-at" UNIX seconds (for tests, and for making a signature again
// exactly as before); nothing: now.
[[nodiscard]] platform::Result<std::uint64_t> read_signed_at(const std::optional<std::string>& seconds);

// The trusted comment of a manifest signature: "timestamp:T<TAB>expires:E
// <TAB>kind:manifest<TAB>channel:C<TAB>platform:P<TAB>file:latest.json".
std::string manifest_signature_comment(const ManifestSigning& signing);

// latest.json for `manifest_bytes` (a manifest of the usual schema): its
// fields as they are, for copies of the setup program that read them, then
// "signed_manifest" (Base64 of exactly those bytes) and
// "manifest_signatures" (Base64 of each signature file).
[[nodiscard]] platform::Result<std::string> signed_latest_json(std::string_view manifest_bytes,
                                                               const ManifestSigning& signing);

// The channel a published latest.json serves, from its place in the site:
// CHANNEL/darwin/ARCH/latest.json. Nothing when it does not sit so.
std::optional<std::string> channel_of_manifest_path(const std::filesystem::path& manifest);

}  // namespace release
