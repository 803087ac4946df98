#pragma once

// The archive's file name in the working folder, taken from its URL.

#include <cstddef>
#include <string>
#include <string_view>

namespace payload {

// A folder entry holds at most this many bytes of name (NAME_MAX on Linux
// and on a Mac).
inline constexpr std::size_t LONGEST_FILE_NAME = 255;

// The archive's file name in the working folder, taken from the URL's last
// segment; the built-in fallback name when that is not a plain file name,
// would not show as written (see platform/visible_text.hpp), or is too long
// for a folder entry, itself or as its partial file's name (a signed CDN
// address may carry a query of hundreds of bytes).
std::string archive_name_from_url(std::string_view url);

// The partial download's name for the archive `name`: its last extension
// replaced by "part" (studio-2.1.0.tar.gz -> studio-2.1.0.tar.part); a name
// without "." gets ".part".
std::string partial_name_for(std::string_view name);

}  // namespace payload
