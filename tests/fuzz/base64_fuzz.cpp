// Hostile Base64 text: decode_base64 takes canonical text only, so whatever
// it accepts must come back unchanged from encode_base64; and any bytes must
// survive a trip through the encoder and back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = platform::decode_base64(text)) {
        FUZZ_CHECK(platform::encode_base64(*decoded) == text, "accepted text that is not canonical Base64");
    } else {
        FUZZ_CHECK(!decoded.error().message().empty(), "a failure without a reason");
    }

    const std::span<const unsigned char> bytes(data, size);
    auto again = platform::decode_base64(platform::encode_base64(bytes));
    FUZZ_CHECK(again.has_value(), "refused its own encoding");
    FUZZ_CHECK(std::vector<unsigned char>(bytes.begin(), bytes.end()) == *again, "round trip changed the bytes");
    return 0;
}
