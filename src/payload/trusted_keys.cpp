/*
 * Builds the program's key lists from its built-in texts, checking each key and id once as it
 * goes, and answers whether a signature's key id is trusted, retired or unknown. Lookups are
 * linear searches over the two vectors.
 */
#include "payload/trusted_keys.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base64.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace payload {
namespace {

using platform::failure;
using platform::Result;

bool holds(const std::vector<KeyId>& ids, const KeyId& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::vector<KeyId> ids_of(const std::vector<PublicKey>& keys) {
    std::vector<KeyId> ids;
    for (const auto& key : keys) ids.push_back(key.key_id);
    return ids;
}

}  // namespace

Result<PublicKey> read_public_key_text(std::string_view key_text) {
    // Each step gives up with the first failing one's reason: trim and Base64-decode, check the
    // bytes are UTF-8, find the key line, then parse it.
    auto bytes = platform::decode_base64(platform::trim(key_text));
    if (!bytes) return failure(fmt::format("bad built-in key ({})", bytes.error()));
    if (auto utf8 = platform::check_utf8(*bytes); !utf8) return failure(fmt::format("bad built-in key ({})", utf8.error()));
    const std::string text(bytes->begin(), bytes->end());
    auto line = find_public_key_line(text);
    if (!line) return failure("bad built-in key");
    auto key = parse_public_key_line(*line);
    if (!key) return failure(fmt::format("bad built-in key ({})", key.error()));
    return key;
}

Result<KeyId> parse_key_id_hex(std::string_view text) {
    // One to 16 hex digits always fit a 64-bit number, so stoull below cannot overflow or fail.
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return failure(fmt::format("\"{}\" is not a key id (16 hex digits)", text));
    }
    std::uint64_t number = std::stoull(std::string(text), nullptr, 16);
    KeyId id{};
    // Little-endian, as the key id sits in the key and signature bytes.
    for (auto& byte : id) {
        byte = static_cast<unsigned char>(number & 0xff);
        number >>= 8;
    }
    return id;
}

Result<TrustedKeys> load_trusted_keys(const std::vector<std::string>& key_texts,
                                      const std::vector<std::string>& retired_ids) {
    // An empty retired list is fine; only the trusted list must hold a key.
    if (key_texts.empty()) return failure("no public key is trusted");
    TrustedKeys keys;
    for (const auto& text : key_texts) {
        auto key = TRY(read_public_key_text(text));
        if (holds(ids_of(keys.trusted), key.key_id)) {
            return failure(fmt::format("key {} is trusted twice", key_id_hex(key.key_id)));
        }
        keys.trusted.push_back(key);
    }
    // Retired ids are checked only after every trusted key is in, so an overlap is caught
    // whichever list names it.
    for (const auto& text : retired_ids) {
        auto id = TRY(parse_key_id_hex(text));
        if (holds(keys.retired, id)) return failure(fmt::format("key {} is retired twice", key_id_hex(id)));
        if (holds(ids_of(keys.trusted), id)) {
            return failure(fmt::format("key {} is both trusted and retired", key_id_hex(id)));
        }
        keys.retired.push_back(id);
    }
    return keys;
}

KeyStanding standing_of(const TrustedKeys& keys, const KeyId& key_id) {
    // Retired is asked first, so a retired id never reads as trusted.
    if (holds(keys.retired, key_id)) return KeyStanding::retired;
    if (find_trusted_key(keys, key_id)) return KeyStanding::trusted;
    return KeyStanding::unknown;
}

const PublicKey* find_trusted_key(const TrustedKeys& keys, const KeyId& key_id) {
    auto found = std::find_if(keys.trusted.begin(), keys.trusted.end(),
                              [&](const PublicKey& key) { return key.key_id == key_id; });
    // The pointer refers into keys.trusted and stays valid only while that vector is unchanged.
    return found == keys.trusted.end() ? nullptr : &*found;
}

}  // namespace payload
