/*
 * Encodes a text's bytes as Base64 by viewing its chars as unsigned bytes.
 */
#include "release/base64_text.hpp"

#include "platform/base64.hpp"

namespace release {

std::string base64_of_text(std::string_view text) {
    return platform::encode_base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

}  // namespace release
