/*
 * Splits a trusted comment on tabs and collects name:value pairs whose name is in `counted`,
 * stopping at the first repeated or empty counted field.
 */
#include "payload/signed_fields.hpp"

#include <algorithm>

namespace payload {

std::expected<SignedFields, BadSignedField> read_signed_fields(std::string_view trusted_comment,
                                                               const std::vector<std::string_view>& counted) {
    constexpr char FIELD_SEPARATOR = '\t';
    SignedFields fields;
    std::size_t start = 0;
    // `<=` lets the field after the last tab be read; its end is the size, so start passes it and
    // the loop ends. For "version:1\tkind:archive" the tab at 9 sets start to 10 for
    // "kind:archive".
    while (start <= trusted_comment.size()) {
        const auto end = std::min(trusted_comment.find(FIELD_SEPARATOR, start), trusted_comment.size());
        const auto field = trusted_comment.substr(start, end - start);
        start = end + 1;

        // Only the first colon splits, so "version:1:2" gives value "1:2".
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = field.substr(0, colon);
        const auto value = field.substr(colon + 1);
        if (std::find(counted.begin(), counted.end(), name) == counted.end()) continue;
        // Repetition is checked before emptiness, so an empty second occurrence reports repeated.
        if (fields.contains(name)) return std::unexpected(BadSignedField{std::string(name), BadSignedField::Fault::repeated});
        if (value.empty()) return std::unexpected(BadSignedField{std::string(name), BadSignedField::Fault::empty});
        fields.emplace(name, value);
    }
    return fields;
}

}  // namespace payload
