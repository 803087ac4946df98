// Hostile `df -Pk` output: parse_df_available reads only the second line and
// answers a whole number of kilobytes or nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/disk.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    auto available = engine::parse_df_available(output);
    if (available) {
        FUZZ_CHECK(*available % 1024 == 0, "available bytes are not whole kilobytes");
        FUZZ_CHECK(output.find('\n') != std::string_view::npos, "a value without a second line");
    }
    // Whatever follows the second line (a third line of a wrapped mount
    // point, say) must not change the answer.
    if (output.find('\n') != std::string_view::npos) {
        std::string longer(output);
        longer += "\n/dev/extra 1 2 3 4% /mnt";
        FUZZ_CHECK(engine::parse_df_available(longer) == available, "text after the second line changed the value");
    }
    return 0;
}
