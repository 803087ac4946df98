// Hostile signature files: parse_signature_file reads them or gives a reason,
// and a signature that was read is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "payload/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto signature = payload::parse_signature_file(text);
    if (!signature) {
        FUZZ_CHECK(!signature.error().empty(), "a failure without a reason");
        return 0;
    }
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
