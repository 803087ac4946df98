#pragma once

// The checks of the names inside a bundle before it is published.

#include <map>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace release {

// The names inside a bundle, checked one entry at a time as the bundle is
// walked, so that what is published unpacks on a Mac as the same tree:
// - no Finder litter: AppleDouble files ("._*", the metadata a Mac writes
//   beside files on volumes without extended attributes) and ".DS_Store";
// - every name valid UTF-8, the only form a Mac's volume stores;
// - no two names in one folder that a case-insensitive,
//   normalisation-insensitive volume takes for one file (see
//   folded_name_key for which characters are compared that way).
// Each refusal is one line naming the entry's path inside the bundle.
class BundleNames {
public:
    // `inside`: the entry's path relative to the bundle, '/'-separated
    // ("Contents/Resources/Teal.cube").
    [[nodiscard]] platform::Status add(const std::string& inside);

private:
    // Per folder inside the bundle: folded key -> the path that has it.
    std::map<std::string, std::map<std::u32string, std::string>> seen_;
};

// `path` as it can be shown on one line: bytes that start no well-formed
// UTF-8 sequence, and control characters, become "\xNN".
std::string printable_path(std::string_view path);

}  // namespace release
