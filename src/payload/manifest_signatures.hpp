#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payload/manifest_freshness.hpp"
#include "payload/minisign.hpp"
#include "payload/trusted_keys.hpp"
#include "platform/result.hpp"

// Whether signed release information may be believed: at least one of its
// signatures is by a trusted key, over exactly its bytes, for this channel
// and platform, and fresh.
namespace payload {

// What this run asked the server for.
struct ManifestScope {
    std::string channel;       // "stable"
    std::string platform_key;  // "darwin-x86_64"
};

// Unix seconds: the moment the run started (read once, so that a long
// download cannot expire what was fresh when it began) and the program's build.
struct RunClock {
    std::int64_t now = 0;
    std::int64_t build_time = 0;
};

// A signature that passed: its key and the times it was signed for.
struct ManifestSigner {
    KeyId key_id{};
    SignedPeriod period;
};

// Checks every signature (Base64 texts of minisign signature files) over
// `signed_bytes` and gives those that passed, in the order given. A signature is checked against exactly the trusted key
// whose id it carries; it must be prehashed, both Ed25519 signatures must
// verify, and its trusted comment must hold `timestamp:T`, `expires:E`
// (1 to 19 digits each, E > T), `kind:manifest`, and `channel:` and
// `platform:` equal to `scope` (see signed_fields.hpp), and be fresh
// (manifest_freshness.hpp).
//
// When none passes, the failure is the message for the person at the Mac
// about the most telling refusal: a time (expired, or a wrong clock), then
// a wrong scope, then a bad signature, then a retired key, then an unknown
// key. Two signatures by one key id make the information unreadable:
// "The release server sent something unreadable. …".
[[nodiscard]] platform::Result<std::vector<ManifestSigner>> check_manifest_signatures(
    std::string_view signed_bytes, const std::vector<std::string>& signature_texts, const TrustedKeys& keys,
    const ManifestScope& scope, const RunClock& clock);

}  // namespace payload
