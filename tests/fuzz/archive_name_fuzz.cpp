// Hostile archive addresses: archive_name_from_url must give one plain file
// name for the working folder — never empty, ".", "..", a path, a name with
// NUL, one that would not show as written or one too long for a folder
// entry — taken from the last segment alone.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/product.hpp"
#include "fuzz_check.hpp"
#include "payload/archive_name.hpp"
#include "platform/utf8.hpp"

namespace {

bool is_valid_utf8(std::string_view text) {
    return platform::check_utf8(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
        .has_value();
}

// A reference for the worst of what must never reach a message, by bytes:
// C0 controls and DEL, the UTF-8 forms of the C1 controls, the line and
// paragraph separators and the bidirectional embeddings, overrides and isolates.
bool has_line_break_or_override(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        const auto third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
        if (byte == 0xE2 && next == 0x80 && third >= 0xA8 && third <= 0xAE) return true;
        if (byte == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto name = payload::archive_name_from_url(url);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..", "not a file name");
    FUZZ_CHECK(name.find('/') == std::string::npos, "a name with a slash");
    FUZZ_CHECK(name.find('\0') == std::string::npos, "a name with NUL");
    FUZZ_CHECK(!has_line_break_or_override(name), "a name with a control, separator or override");
    FUZZ_CHECK(name.size() <= payload::LONGEST_FILE_NAME &&
                   payload::partial_name_for(name).size() <= payload::LONGEST_FILE_NAME,
               "a name too long for a folder entry");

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
