// Hostile content-length values: parse_unsigned_decimal must take exactly an
// optional "+" and one or more ASCII digits up to 2^64-1, and nothing else.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/disk.hpp"
#include "fuzz_check.hpp"

namespace {

// The same rule through the standard library's own conversion.
std::optional<std::uint64_t> reference_value(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(engine::parse_unsigned_decimal(text) == reference_value(text), "differs from std::from_chars");
    return 0;
}
