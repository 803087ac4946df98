#pragma once

// Base64 of text, as key and signature files travel.

#include <string>
#include <string_view>

namespace release {

// Base64 of a text's bytes: how key and signature files travel inside the
// program and latest.json.
std::string base64_of_text(std::string_view text);

}  // namespace release
