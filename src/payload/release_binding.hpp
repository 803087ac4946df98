#pragma once

// The tie between a signed archive and the release the manifest names.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// Ties a signed archive to the release the manifest announces. The manifest
// is not signed, but the signature's trusted comment is: a comment that names
// the version or the platform lets a hostile server neither roll back to an
// older signed archive nor hand out one built for another Mac.
namespace payload {

// The release being installed: the manifest's `version` and this Mac's
// platform key (darwin-aarch64 or darwin-x86_64).
struct ReleaseIdentity {
    std::string version;
    std::string platform_key;
};

// What a trusted comment says about its release; a field it does not name
// stays empty and binds nothing.
struct SignedRelease {
    std::optional<std::string> version;
    std::optional<std::string> platform;
};

// Reads the tab-separated "name:value" fields of a trusted comment. Only the
// names `version` and `platform` (exact, case-sensitive) count; the value is
// everything after the first ":". Other fields (`timestamp:`, `file:`),
// flags without ":" and free text are ignored, so a plain `minisign -S`
// comment names nothing. A counted field that appears twice, or whose value
// is empty, is refused rather than guessed at. Failure texts complete the
// sentence "This download is …", e.g. "signed with more than one version".
[[nodiscard]] platform::Result<SignedRelease> read_signed_release(std::string_view trusted_comment);

// Every field the comment names must equal the release being installed.
// Only meaningful once the global signature over the comment is proven.
// Failure texts complete "This download is …", e.g. "signed for version
// 1.0.0, not 2.0.1" or "signed for platform darwin-x86_64, not darwin-aarch64".
[[nodiscard]] platform::Status check_release_binding(std::string_view trusted_comment,
                                                     const ReleaseIdentity& expected);

}  // namespace payload
