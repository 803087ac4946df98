// Hostile decoded key and signature text: check_utf8 must agree with the
// program's other UTF-8 reader, which replaces exactly the bytes that are not
// well-formed and so leaves well-formed text untouched.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "platform/process.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = platform::check_utf8(std::span<const unsigned char>(data, size)).has_value();
    const bool untouched = platform::decode_utf8_lossy(text) == text;
    FUZZ_CHECK(valid == untouched, "check_utf8 and decode_utf8_lossy disagree");
    return 0;
}
