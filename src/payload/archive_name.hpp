#pragma once

// The archive's file name in the working folder, taken from its URL.

#include <string>
#include <string_view>

namespace payload {

// The archive's file name in the working folder, taken from the URL's last
// segment; the built-in fallback name when that is not a plain file name or
// would not show as written (see platform/visible_text.hpp).
std::string archive_name_from_url(std::string_view url);

}  // namespace payload
