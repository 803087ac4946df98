#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The tab-separated "name:value" fields of a signature's trusted comment, the
// part of a minisign signature that is signed and so can carry facts about
// what was signed (its version, platform, channel, validity).
namespace payload {

// The fields a reader counts, by name; names it did not ask for are absent.
using SignedFields = std::map<std::string, std::string, std::less<>>;

// Why a counted field could not be taken.
struct BadSignedField {
    enum class Fault { repeated, empty };
    std::string name;
    Fault fault = Fault::repeated;
};

// Reads the comment's fields whose name is in `counted` (exact,
// case-sensitive): a name is the text of a field before its first ":", the
// value everything after it. Fields of other names, flags without ":" and
// free text are ignored. A counted field that appears twice, even with the
// same value, or whose value is empty, is refused rather than guessed at.
[[nodiscard]] std::expected<SignedFields, BadSignedField> read_signed_fields(
    std::string_view trusted_comment, const std::vector<std::string_view>& counted);

}  // namespace payload
