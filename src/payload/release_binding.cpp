/*
 * Reads the version, platform, channel and kind fields from a signature's comment and checks each
 * named one against the release being installed, turning read faults and mismatches into texts
 * that finish "This download is …". read_signed_release asks read_signed_fields for the four
 * counted names, and check_release_binding first refuses a manifest kind, then compares version,
 * platform and channel through check_field.
 */
#include "payload/release_binding.hpp"

#include <fmt/format.h>

#include "payload/signed_fields.hpp"

namespace payload {
namespace {

using platform::failure;

// Copies the value out of the map so SignedRelease owns its strings; an absent name gives nullopt.
std::optional<std::string> field_of(const SignedFields& fields, std::string_view name) {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second;
}

platform::Status check_field(const std::optional<std::string>& signed_value, std::string_view name,
                             const std::string& expected, BindingFields required) {
    // An unnamed field passes under where_named, but under all_required fails, e.g. "not signed
    // for a channel".
    if (!signed_value) {
        if (required == BindingFields::all_required) return failure(fmt::format("not signed for a {}", name));
        return {};
    }
    // Exact comparison: signed "1.0.0" against expected "2.0.1" gives "signed for version 1.0.0,
    // not 2.0.1".
    if (*signed_value == expected) return {};
    return failure(fmt::format("signed for {} {}, not {}", name, *signed_value, expected));
}

}  // namespace

platform::Result<SignedRelease> read_signed_release(std::string_view trusted_comment) {
    auto fields = read_signed_fields(trusted_comment, {"version", "platform", "channel", "kind"});
    if (!fields) {
        // Only two faults exist, so anything not repeated is the empty case.
        if (fields.error().fault == BadSignedField::Fault::repeated) {
            return failure(fmt::format("signed with more than one {}", fields.error().name));
        }
        return failure(fmt::format("signed for an empty {}", fields.error().name));
    }
    return SignedRelease{field_of(*fields, "version"), field_of(*fields, "platform"), field_of(*fields, "channel"),
                         field_of(*fields, "kind")};
}

platform::Status check_release_binding(std::string_view trusted_comment, const ReleaseIdentity& expected) {
    const auto required = expected.required;
    auto release = TRY(read_signed_release(trusted_comment));
    // Checked before the fields, so a manifest signature is refused even when its version matches;
    // any other kind, or none, goes on.
    if (release.kind == "manifest") return failure("signed as release information, not as an archive");
    // Each check returns at once, so only the first mismatch in order is reported.
    if (auto same = check_field(release.version, "version", expected.version, required); !same) return same;
    if (auto same = check_field(release.platform, "platform", expected.platform_key, required); !same) return same;
    return check_field(release.channel, "channel", expected.channel, required);
}

}  // namespace payload
