/*
 * Checks each bundle entry path as it arrives. check_name refuses Finder litter and names that are
 * not valid UTF-8. BundleNames::add then records each name's folded key under its folder and
 * refuses a second name that folds to the same key. printable_path renders paths for these
 * messages. seen_ keeps state across calls, so every entry of one bundle must go through the same
 * BundleNames for such clashes to be found.
 */
#include "release/bundle_names.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/utf8.hpp"
#include "release/name_folding.hpp"

namespace release {
namespace {

using platform::failure;
using platform::Status;

Status check_name(std::string_view name, std::string_view inside) {
    if (name.starts_with("._")) {
        return failure(fmt::format("{} is an AppleDouble file (._*) of Finder metadata, not part of the application; "
                                   "remove it before publishing",
                                   printable_path(inside)));
    }
    if (name == ".DS_Store") {
        return failure(fmt::format("{} holds Finder view settings, not part of the application; "
                                   "remove it before publishing",
                                   printable_path(inside)));
    }
    if (!platform::check_utf8(platform::bytes_of(name))) {
        return failure(fmt::format("{}: the name is not valid UTF-8, which a Mac cannot store as it is",
                                   printable_path(inside)));
    }
    return {};
}

}  // namespace

Status BundleNames::add(const std::string& inside) {
    const auto slash = inside.rfind('/');
    // A top-level entry such as "Info.plist" has no slash, so its folder is the empty string and
    // the whole path is its name. "Contents/Info.plist" gives folder "Contents" and name
    // "Info.plist".
    const std::string folder = slash == std::string::npos ? std::string() : inside.substr(0, slash);
    const std::string_view name = slash == std::string::npos ? std::string_view(inside)
                                                             : std::string_view(inside).substr(slash + 1);
    if (auto ok = check_name(name, inside); !ok) return ok;

    // On a clash emplace keeps the path recorded first, and `earlier` points at it.
    auto [earlier, added] = seen_[folder].emplace(folded_name_key(name), inside);
    if (!added) {
        // In byte order, so the message does not depend on the order the folder is listed in.
        const auto [first, second] = std::minmax(earlier->second, inside);
        return failure(fmt::format("{} and {} would be one file on a Mac: their names differ only in case or in "
                                   "Unicode normalisation",
                                   printable_path(first), printable_path(second)));
    }
    return {};
}

std::string printable_path(std::string_view path) {
    const auto bytes = platform::bytes_of(path);
    std::string shown;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = platform::utf8_sequence_length(bytes, at);
        // Only one-byte sequences can be control characters here: bytes below 0x20, or DEL. Length
        // 0 means the byte starts no well-formed sequence, so a lone 0xFF is shown as \xFF.
        const bool control = length == 1 && (bytes[at] < 0x20 || bytes[at] == 0x7F);
        if (length == 0 || control) {
            shown += fmt::format("\\x{:02X}", bytes[at]);
            ++at;
        } else {
            shown.append(path.substr(at, length));
            at += length;
        }
    }
    return shown;
}

}  // namespace release
