#include "payload/release_binding.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace payload {
namespace {

using platform::failure;

constexpr char FIELD_SEPARATOR = '\t';

// Stores one counted field; a second occurrence or an empty value refuses the comment.
platform::Status take_field(std::optional<std::string>& slot, std::string_view name, std::string_view value) {
    if (slot) return failure(fmt::format("signed with more than one {}", name));
    if (value.empty()) return failure(fmt::format("signed for an empty {}", name));
    slot = std::string(value);
    return {};
}

platform::Status check_field(const std::optional<std::string>& signed_value, std::string_view name,
                             const std::string& expected) {
    if (!signed_value || *signed_value == expected) return {};
    return failure(fmt::format("signed for {} {}, not {}", name, *signed_value, expected));
}

}  // namespace

platform::Result<SignedRelease> read_signed_release(std::string_view trusted_comment) {
    SignedRelease release;
    std::size_t start = 0;
    while (start <= trusted_comment.size()) {
        const auto end = std::min(trusted_comment.find(FIELD_SEPARATOR, start), trusted_comment.size());
        const auto field = trusted_comment.substr(start, end - start);
        start = end + 1;

        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = field.substr(0, colon);
        const auto value = field.substr(colon + 1);
        platform::Status taken;
        if (name == "version") taken = take_field(release.version, name, value);
        else if (name == "platform") taken = take_field(release.platform, name, value);
        if (!taken) return failure(taken.error());
    }
    return release;
}

platform::Status check_release_binding(std::string_view trusted_comment, const ReleaseIdentity& expected) {
    auto release = TRY(read_signed_release(trusted_comment));
    if (auto same = check_field(release.version, "version", expected.version); !same) return same;
    return check_field(release.platform, "platform", expected.platform_key);
}

}  // namespace payload
