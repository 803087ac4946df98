#include "payload/archive_name.hpp"

#include <fmt/format.h>

#include "engine/product.hpp"
#include "platform/visible_text.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace payload {
namespace {

using platform::hex_digit_value;

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// NOTE: the name is only a local one; one too long to be created would end
// the run at the download's last step ("File name too long").
bool fits_a_folder_entry(std::string_view name) {
    return name.size() <= LONGEST_FILE_NAME && partial_name_for(name).size() <= LONGEST_FILE_NAME;
}

}  // namespace

std::string partial_name_for(std::string_view name) {
    auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + ".part";
}

std::string archive_name_from_url(std::string_view url) {
    auto slash = url.rfind('/');
    auto segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
    auto name = percent_decode(segment);
    if (!platform::check_utf8(platform::bytes_of(name))) name = std::string(segment);
    // A name that would not show as itself in messages (a line feed, a
    // right-to-left override) is as unusable as one that is not a file name.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || !platform::shows_as_written(name) || !fits_a_folder_entry(name)) {
        return fmt::format("{}.app.tar.gz", engine::PRODUCT_NAME);
    }
    return name;
}

}  // namespace payload
