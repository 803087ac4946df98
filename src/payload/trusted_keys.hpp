#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payload/minisign.hpp"
#include "platform/result.hpp"

// The keys this copy of the program believes, and those it refuses by name:
// several keys, so that a release key can be replaced while copies that
// trust the old one are still in users' hands.
namespace payload {

struct TrustedKeys {
    std::vector<PublicKey> trusted;
    std::vector<KeyId> retired;
};

enum class KeyStanding { trusted, retired, unknown };

// `key_texts`: Base64 texts of minisign public-key files, as the program is
// built with them; `retired_ids`: key ids as minisign prints them (16 hex
// digits, either case). Fails on an empty key list, a key that does not
// read ("bad built-in key (…)"), an id that is not 16 hex digits, an id
// given twice, or an id both trusted and retired.
[[nodiscard]] platform::Result<TrustedKeys> load_trusted_keys(const std::vector<std::string>& key_texts,
                                                              const std::vector<std::string>& retired_ids);

// Reads a public-key file's Base64 text (as TESSARINE_PUBLIC_KEY holds it).
[[nodiscard]] platform::Result<PublicKey> read_public_key_text(std::string_view key_text);

// A key id as minisign prints it: up to 16 hex digits, either case.
[[nodiscard]] platform::Result<KeyId> parse_key_id_hex(std::string_view text);

KeyStanding standing_of(const TrustedKeys& keys, const KeyId& key_id);

// The trusted key with this id; nothing when it is retired or unknown.
const PublicKey* find_trusted_key(const TrustedKeys& keys, const KeyId& key_id);

}  // namespace payload
