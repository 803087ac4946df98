// Hostile decoded key and signature text, archive names and tool output: the
// program's one UTF-8 validator must accept exactly what a decode by the
// definition accepts, and every sequence it accepts must encode back to the
// same bytes. The lossy decoder built on it must always give valid text, equal
// to its input exactly when the input was valid.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

namespace {

// Reference: read the sequence the lead byte announces, decode it, then refuse
// overlong forms, surrogates and code points above U+10FFFF.
bool valid_by_definition(std::string_view bytes) {
    static constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80            ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (length > 1 && (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

// Decodes every character and encodes it again.
std::string round_trip(std::span<const unsigned char> bytes) {
    std::string again;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto character = platform::decode_code_point(bytes, at);
        FUZZ_CHECK(character.has_value(), "decode_code_point refused a sequence check_utf8 accepted");
        platform::append_utf8(again, character->value);
        at += character->length;
    }
    return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = platform::bytes_of(text);
    const bool valid = platform::check_utf8(bytes).has_value();
    FUZZ_CHECK(valid == valid_by_definition(text), "check_utf8 disagrees with the definition");
    if (valid) FUZZ_CHECK(round_trip(bytes) == text, "an accepted sequence does not encode back to itself");

    const auto lossy = platform::decode_utf8_lossy(text);
    FUZZ_CHECK(platform::check_utf8(platform::bytes_of(lossy)).has_value(), "the lossy decoder gave invalid text");
    FUZZ_CHECK((lossy == text) == valid, "the lossy decoder changed valid text or kept invalid text");
    return 0;
}
