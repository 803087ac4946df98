// Hostile signature files: parse_signature_file reads them or gives a reason,
// a signature that was read is written and read back unchanged, and the
// release its trusted comment names binds exactly that release (version,
// platform, channel), never when it is marked as release information.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "payload/minisign.hpp"
#include "payload/release_binding.hpp"

namespace {

// The trusted comment's fields as the release binding reads them: a release
// it accepts is the one it names, and any other value of a named field is refused.
void check_release_fields(std::string_view trusted_comment) {
    auto fields = payload::read_signed_release(trusted_comment);
    const payload::ReleaseIdentity probe{"2.0.1", "darwin-aarch64", "stable"};
    if (!fields) {
        FUZZ_CHECK(!fields.error().message().empty(), "a refused comment without a reason");
        FUZZ_CHECK(!payload::check_release_binding(trusted_comment, probe), "bound a refused comment");
        return;
    }
    for (const auto* value : {&fields->version, &fields->platform, &fields->channel, &fields->kind}) {
        if (!*value) continue;
        FUZZ_CHECK(!(*value)->empty(), "an empty field value was taken");
        FUZZ_CHECK((*value)->find('\t') == std::string::npos, "a field value ran over a tab");
        FUZZ_CHECK(trusted_comment.find(**value) != std::string_view::npos, "a value not in the comment");
    }
    const payload::ReleaseIdentity named{fields->version.value_or(probe.version),
                                         fields->platform.value_or(probe.platform_key),
                                         fields->channel.value_or(probe.channel)};
    if (fields->kind == "manifest") {
        FUZZ_CHECK(!payload::check_release_binding(trusted_comment, named), "took release information for an archive");
        return;
    }
    FUZZ_CHECK(payload::check_release_binding(trusted_comment, named).has_value(), "refused the release it names");
    if (fields->version) {
        FUZZ_CHECK(!payload::check_release_binding(trusted_comment,
                                                   {named.version + "x", named.platform_key, named.channel}),
                   "bound another version");
    }
    if (fields->platform) {
        FUZZ_CHECK(!payload::check_release_binding(trusted_comment,
                                                   {named.version, named.platform_key + "x", named.channel}),
                   "bound another platform");
    }
    if (fields->channel) {
        FUZZ_CHECK(!payload::check_release_binding(trusted_comment,
                                                   {named.version, named.platform_key, named.channel + "x"}),
                   "bound another channel");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto signature = payload::parse_signature_file(text);
    if (!signature) {
        FUZZ_CHECK(!signature.error().message().empty(), "a failure without a reason");
        return 0;
    }
    check_release_fields(signature->trusted_comment);
    // NOTE: a trusted comment that ends in "\r" (read from a line ending in
    // "\r\r\n") cannot be written back: the writer's own line ending would
    // swallow that "\r". It stays signed byte for byte, so it only fails to verify.
    if (signature->trusted_comment.ends_with('\r')) return 0;
    auto again = payload::parse_signature_file(payload::format_signature_file(*signature));
    FUZZ_CHECK(again.has_value(), "refused a written signature file");
    FUZZ_CHECK(again->untrusted_comment == signature->untrusted_comment, "untrusted comment changed");
    FUZZ_CHECK(again->algorithm == signature->algorithm, "algorithm changed");
    FUZZ_CHECK(again->key_id == signature->key_id, "key id changed");
    FUZZ_CHECK(again->signature == signature->signature, "signature changed");
    FUZZ_CHECK(again->trusted_comment == signature->trusted_comment, "trusted comment changed");
    FUZZ_CHECK(again->global_signature == signature->global_signature, "global signature changed");
    return 0;
}
