// Hostile public-key files: the key line is found and decoded or refused with
// a reason, and a key that was read is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "payload/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto line = payload::find_public_key_line(text);
    if (!line) return 0;
    FUZZ_CHECK(!line->empty(), "an empty key line");
    auto key = payload::parse_public_key_line(*line);
    if (!key) {
        FUZZ_CHECK(!key.error().message().empty(), "a failure without a reason");
        return 0;
    }
    auto written = payload::format_public_key_file(*key);
    auto written_line = payload::find_public_key_line(written);
    FUZZ_CHECK(written_line.has_value(), "no key line in a written key file");
    auto again = payload::parse_public_key_line(*written_line);
    FUZZ_CHECK(again.has_value(), "refused a written key file");
    FUZZ_CHECK(again->key_id == key->key_id && again->key == key->key, "key changed on the way back");
    return 0;
}
