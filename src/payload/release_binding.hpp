#pragma once

// The tie between a signed archive and the release the manifest names.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// Ties a signed archive to the release the manifest announces. The
// signature's trusted comment is signed: a comment that names the version,
// the platform or the channel lets a hostile server neither roll back to an
// older signed archive nor hand out one built for another Mac or channel.
namespace payload {

// Whether a comment must name every field, or binds only what it names.
enum class BindingFields { where_named, all_required };

// The release being installed: the manifest's `version`, this Mac's
// platform key (darwin-aarch64 or darwin-x86_64) and the channel asked for.
struct ReleaseIdentity {
    std::string version;
    std::string platform_key;
    std::string channel;
    BindingFields required = BindingFields::where_named;
};

// What a trusted comment says about its release; a field it does not name
// stays empty and binds nothing.
struct SignedRelease {
    std::optional<std::string> version;
    std::optional<std::string> platform;
    std::optional<std::string> channel;
    std::optional<std::string> kind;  // "archive", or "manifest" for release information
};

// Reads the tab-separated "name:value" fields of a trusted comment (see
// signed_fields.hpp). Only the names `version`, `platform`, `channel` and
// `kind` count. Other fields (`timestamp:`, `file:`), flags without ":" and
// free text are ignored, so a plain `minisign -S` comment names nothing. A
// counted field that appears twice, or whose value is empty, is refused
// rather than guessed at. Failure texts complete the sentence
// "This download is …", e.g. "signed with more than one version".
[[nodiscard]] platform::Result<SignedRelease> read_signed_release(std::string_view trusted_comment);

// Every field the comment names must equal the release being installed,
// checked in the order version, platform, channel; with `all_required` it
// must name all three. A comment marked `kind:manifest` signs release
// information, never an archive, and is refused. Only meaningful once the
// global signature over the comment is proven. Failure texts complete
// "This download is …", e.g. "signed for version 1.0.0, not 2.0.1",
// "signed for platform darwin-x86_64, not darwin-aarch64", "not signed for
// a channel" or "signed as release information, not as an archive".
[[nodiscard]] platform::Status check_release_binding(std::string_view trusted_comment,
                                                     const ReleaseIdentity& expected);

}  // namespace payload
