// Hostile archive addresses: archive_name_from_url must give one plain file
// name for the working folder — never empty, ".", "..", a path or a name with
// NUL — taken from the last segment alone.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/progress.hpp"
#include "fuzz_check.hpp"
#include "payload/download.hpp"
#include "payload/utf8.hpp"

namespace {

bool is_valid_utf8(std::string_view text) {
    return payload::check_utf8(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
        .has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto name = payload::archive_name_from_url(url);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..", "not a file name");
    FUZZ_CHECK(name.find('/') == std::string::npos, "a name with a slash");
    FUZZ_CHECK(name.find('\0') == std::string::npos, "a name with NUL");

    const auto slash = url.rfind('/');
    const auto segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
    const auto fallback = fmt::format("{}.app.tar.gz", engine::PRODUCT_NAME);
    if (name != fallback && name != segment) {
        // Only a decoded segment differs from the raw one, and only a valid one is used.
        FUZZ_CHECK(segment.find('%') != std::string_view::npos, "changed a segment without escapes");
        FUZZ_CHECK(name.size() < segment.size(), "decoding made the name longer");
        FUZZ_CHECK(is_valid_utf8(name), "a decoded name that is not UTF-8");
    }
    FUZZ_CHECK(payload::archive_name_from_url(fmt::format("https://host.example/dir/{}", url)) == name,
               "text before the last slash changed the name");
    return 0;
}
