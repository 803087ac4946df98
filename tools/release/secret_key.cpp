/*
 * Reads and writes minisign's secret-key file: a comment line, then the base64 of a fixed 158-byte
 * record with algorithm tags, scrypt salt and limits, and a sealed block of key id, secret key and
 * BLAKE2b checksum. Writing lays out the record and computes the checksum over the clear key, then
 * seals the block by XOR with an scrypt stream from the password. Reading decodes and checks the
 * record, unseals it with the same stream and compares checksums.
 */
#include "release/secret_key.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "platform/base64.hpp"
#include "platform/text.hpp"

namespace release {
namespace {

using platform::failure;
using platform::Result;

// Byte layout of the decoded key line, as minisign writes it.
constexpr std::size_t ALGORITHM_AT = 0;       // "Ed"
constexpr std::size_t KDF_AT = 2;             // "Sc" (scrypt) or two zero bytes
constexpr std::size_t CHECKSUM_ALG_AT = 4;    // "B2"
constexpr std::size_t SALT_AT = 6;            // 32 bytes
constexpr std::size_t OPSLIMIT_AT = 38;       // u64, little-endian
constexpr std::size_t MEMLIMIT_AT = 46;       // u64, little-endian
constexpr std::size_t SEALED_AT = 54;         // key id, secret key, checksum
constexpr std::size_t KEY_ID_BYTES = 8;
constexpr std::size_t SECRET_BYTES = 64;
constexpr std::size_t CHECKSUM_BYTES = 32;
constexpr std::size_t SEALED_BYTES = KEY_ID_BYTES + SECRET_BYTES + CHECKSUM_BYTES;
// The 54 header bytes plus 8 + 64 + 32 sealed bytes make 158 in all, the exact length
// decode_key_line accepts.
constexpr std::size_t FILE_BYTES = SEALED_AT + SEALED_BYTES;

constexpr std::size_t SALT_BYTES = 32;
// Ties the default limits to libsodium's own sensitive constants, so a change on either side stops
// the build.
static_assert(MINISIGN_SCRYPT_LIMITS.opslimit == crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE);
static_assert(MINISIGN_SCRYPT_LIMITS.memlimit == crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE);

constexpr std::string_view UNTRUSTED_COMMENT = "untrusted comment: minisign encrypted secret key";

// Little-endian, as the file stores it: 1 GiB (0x40000000) is written as 00 00 00 40 00 00 00 00.
void put_u64(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get_u64(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

// Reads text.size() bytes from `at` without a bounds check; every caller passes a record already
// known to be FILE_BYTES long.
bool has(const std::vector<unsigned char>& bytes, std::size_t at, std::string_view text) {
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// BLAKE2b-256 over the algorithm, key id and secret key: what tells a wrong
// password from a right one.
std::array<unsigned char, CHECKSUM_BYTES> checksum(const SecretKey& key) {
    std::vector<unsigned char> input = {'E', 'd'};
    input.insert(input.end(), key.key_id.begin(), key.key_id.end());
    input.insert(input.end(), key.secret.begin(), key.secret.end());
    std::array<unsigned char, CHECKSUM_BYTES> out;
    crypto_generichash(out.data(), out.size(), input.data(), input.size(), nullptr, 0);
    return out;
}

// Derives exactly SEALED_BYTES (104) bytes, one for each sealed byte. A non-zero return from
// libsodium becomes a failure rather than a stream.
Result<std::vector<unsigned char>> key_stream(const std::string& password, const unsigned char* salt,
                                              std::uint64_t opslimit, std::uint64_t memlimit) {
    std::vector<unsigned char> stream(SEALED_BYTES);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(), salt,
                                           opslimit, memlimit) != 0) {
        return failure("could not derive the key from the password (out of memory?)");
    }
    return stream;
}

// XOR is its own inverse, so this one call seals when writing and unseals when reading, given the
// same stream.
void apply_stream(std::vector<unsigned char>& bytes, const std::vector<unsigned char>& stream) {
    for (std::size_t i = 0; i < SEALED_BYTES; ++i) bytes[SEALED_AT + i] ^= stream[i];
}

Result<std::vector<unsigned char>> decode_key_line(std::string_view file_text) {
    auto lines = payload::split_lines(file_text);
    // The file needs at least two lines, the first an untrusted comment; the second, once trimmed,
    // is the base64 record.
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
        return failure("not a minisign secret-key file");
    }
    auto bytes = platform::decode_base64(platform::trim(lines[1]));
    if (!bytes) return failure(fmt::format("secret key: {}", bytes.error()));
    // The size check comes before any offset is read, so the tag and KDF checks stay inside the
    // record.
    if (bytes->size() != FILE_BYTES) {
        return failure(fmt::format("secret key holds {} bytes, expected {}", bytes->size(), FILE_BYTES));
    }
    if (!has(*bytes, ALGORITHM_AT, "Ed") || !has(*bytes, CHECKSUM_ALG_AT, "B2")) {
        return failure("secret key uses an unknown algorithm");
    }
    return bytes;
}

bool kdf_is_scrypt(const std::vector<unsigned char>& bytes) { return has(bytes, KDF_AT, "Sc"); }
// Two zero bytes mark an unencrypted key (minisign -W); read_secret_key_file refuses anything that
// is neither this nor "Sc".
bool kdf_is_none(const std::vector<unsigned char>& bytes) { return bytes[KDF_AT] == 0 && bytes[KDF_AT + 1] == 0; }

}  // namespace

// libsodium's 64-byte secret ends with the 32-byte public key, so nothing needs computing.
payload::PublicKey SecretKey::public_key() const {
    payload::PublicKey key;
    key.key_id = key_id;
    std::copy_n(secret.begin() + 32, 32, key.key.begin());
    return key;
}

SecretKey generate_secret_key() {
    SecretKey key;
    payload::Ed25519PublicKey public_key;
    // The public half is dropped because it is already the last 32 bytes of `secret`.
    crypto_sign_keypair(public_key.data(), key.secret.data());
    randombytes_buf(key.key_id.data(), key.key_id.size());
    return key;
}

Result<std::string> format_secret_key_file(const SecretKey& key, const std::optional<std::string>& password,
                                           ScryptLimits limits) {
    // Starting from zeros leaves the KDF, salt and limits zero when there is no password, which is
    // how an unencrypted key is recognised on reading.
    std::vector<unsigned char> bytes(FILE_BYTES, 0);
    std::copy_n("Ed", 2, bytes.begin() + ALGORITHM_AT);
    std::copy_n("B2", 2, bytes.begin() + CHECKSUM_ALG_AT);
    std::copy(key.key_id.begin(), key.key_id.end(), bytes.begin() + SEALED_AT);
    std::copy(key.secret.begin(), key.secret.end(), bytes.begin() + SEALED_AT + KEY_ID_BYTES);
    // Computed over the clear key id and secret before sealing; reading recomputes it after
    // unsealing to tell a wrong password.
    const auto sum = checksum(key);
    std::copy(sum.begin(), sum.end(), bytes.begin() + SEALED_AT + KEY_ID_BYTES + SECRET_BYTES);

    if (password) {
        std::copy_n("Sc", 2, bytes.begin() + KDF_AT);
        // A fresh salt per file, so the same key and password give a different sealed block each
        // time.
        randombytes_buf(bytes.data() + SALT_AT, SALT_BYTES);
        put_u64(bytes, OPSLIMIT_AT, limits.opslimit);
        put_u64(bytes, MEMLIMIT_AT, limits.memlimit);
        // Uses the limits just written into the record, which reading takes back from the file to
        // derive the same stream.
        auto stream = TRY(key_stream(*password, bytes.data() + SALT_AT, limits.opslimit, limits.memlimit));
        apply_stream(bytes, stream);
    }
    std::string text = fmt::format("{}\n{}\n", UNTRUSTED_COMMENT, platform::encode_base64(bytes));
    // Wipes the record; only the encoded text is returned.
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

Result<bool> secret_key_is_encrypted(std::string_view file_text) {
    auto bytes = TRY(decode_key_line(file_text));
    return kdf_is_scrypt(bytes);
}

Result<SecretKey> read_secret_key_file(std::string_view file_text, const std::optional<std::string>& password) {
    auto bytes = TRY(decode_key_line(file_text));

    if (kdf_is_scrypt(bytes)) {
        if (!password) return failure("the secret key is encrypted and no password was given");
        // The limits come from the file, not MINISIGN_SCRYPT_LIMITS, so keys written with other
        // costs still open.
        auto stream = TRY(key_stream(*password, bytes.data() + SALT_AT, get_u64(bytes, OPSLIMIT_AT),
                                     get_u64(bytes, MEMLIMIT_AT)));
        apply_stream(bytes, stream);
    } else if (!kdf_is_none(bytes)) {
        return failure("secret key uses an unknown key derivation");
    }

    SecretKey key;
    std::copy_n(bytes.begin() + SEALED_AT, KEY_ID_BYTES, key.key_id.begin());
    std::copy_n(bytes.begin() + SEALED_AT + KEY_ID_BYTES, SECRET_BYTES, key.secret.begin());
    const auto stored = bytes.begin() + SEALED_AT + KEY_ID_BYTES + SECRET_BYTES;
    const bool unchecked = kdf_is_none(bytes) && std::all_of(stored, stored + CHECKSUM_BYTES,
                                                              [](unsigned char b) { return b == 0; });
    // NOTE: minisign leaves the checksum of an unencrypted key as zeros, so
    // there is nothing to compare against in that one case.
    const auto expected = checksum(key);
    // Compared before the record is wiped, since `stored` points into it.
    const bool matches = std::equal(expected.begin(), expected.end(), stored);
    sodium_memzero(bytes.data(), bytes.size());
    if (!unchecked && !matches) {
        return failure(password ? "wrong password for the secret key" : "the secret key's checksum is wrong");
    }
    return key;
}

}  // namespace release
