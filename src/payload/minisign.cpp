/*
 * Reads and writes minisign public-key and signature files as text. Parsing splits the text into
 * lines and Base64-decodes each binary line through decode_line, which demands an exact byte
 * count. It then slices the decoded bytes with copy_out at fixed offsets: two algorithm bytes,
 * then the key id, then the key or signature. Formatting runs the other way, joining the same
 * pieces with base64_of in the layout the parsers read back. globally_signed_bytes gives the bytes
 * the global signature covers, which signing and checking share.
 */
#include "payload/minisign.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "platform/base64.hpp"
#include "platform/text.hpp"

namespace payload {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
// The space is part of the prefix, and the trusted comment starts right after it, so a second
// space would become part of the signed text.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::array<unsigned char, 2> ALGORITHM_ED = {'E', 'd'};
constexpr std::array<unsigned char, 2> ALGORITHM_PREHASHED = {'E', 'D'};

// 2 + 8 + 32 = 42 bytes: the algorithm, the key id and the key.
constexpr std::size_t PUBLIC_KEY_BYTES = 2 + sizeof(KeyId) + sizeof(Ed25519PublicKey);
// 2 + 8 + 64 = 74 bytes: the algorithm, the key id and the Ed25519 signature.
constexpr std::size_t SIGNATURE_BYTES = 2 + sizeof(KeyId) + sizeof(Ed25519Signature);

template <std::size_t N>
void copy_out(const std::vector<unsigned char>& bytes, std::size_t offset, std::array<unsigned char, N>& out) {
    // No bounds check is made here. Every caller has passed its bytes through decode_line's exact
    // length check, so offset + N always fits, e.g. offset 10 with N 64 in a 74-byte signature.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

template <std::size_t N>
bool starts_with_bytes(const std::vector<unsigned char>& bytes, const std::array<unsigned char, N>& prefix) {
    // Shorter input is refused before comparing, so the comparison never reads past the end.
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string algorithm_text(const std::vector<unsigned char>& bytes) {
    // Reads the first two bytes without a check, which is safe only because every caller has first
    // passed decode_line, whose lengths are all at least 64.
    return fmt::format("{:02x}{:02x}", bytes[0], bytes[1]);
}

platform::Result<std::vector<unsigned char>> decode_line(std::string_view line, std::string_view what,
                                                         std::size_t expected_bytes) {
    auto bytes = platform::decode_base64(platform::trim(line));
    if (!bytes) return platform::failure(fmt::format("{}: {}", what, bytes.error()));
    // This exact length is what lets callers slice with copy_out unchecked. A wrong length names
    // both sizes, e.g. "signature holds 73 bytes, expected 74".
    if (bytes->size() != expected_bytes) {
        return platform::failure(fmt::format("{} holds {} bytes, expected {}", what, bytes->size(), expected_bytes));
    }
    return bytes;
}

platform::Result<SignatureAlgorithm> signature_algorithm(const std::vector<unsigned char>& bytes) {
    if (starts_with_bytes(bytes, ALGORITHM_PREHASHED)) return SignatureAlgorithm::prehashed;
    if (starts_with_bytes(bytes, ALGORITHM_ED)) return SignatureAlgorithm::legacy;
    return platform::failure(fmt::format("unknown signature algorithm 0x{}", algorithm_text(bytes)));
}

std::string base64_of(std::initializer_list<std::span<const unsigned char>> parts) {
    std::vector<unsigned char> bytes;
    // Parts are joined in order before encoding, so the algorithm, key id and key become one
    // 42-byte run and one Base64 line.
    for (auto part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return platform::encode_base64(bytes);
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Only a "\r" directly before a "\n" goes, so a last line with no "\n" after it keeps its
        // "\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::string_view> find_public_key_line(std::string_view key_file_text) {
    for (auto line : split_lines(key_file_text)) {
        const auto trimmed = platform::trim(line);
        // Blankness is judged after trimming, but the untrusted prefix is tested on the untrimmed
        // line. The trimmed text is what is returned.
        if (trimmed.empty() || line.starts_with(UNTRUSTED_PREFIX)) continue;
        return trimmed;
    }
    return std::nullopt;
}

platform::Result<PublicKey> parse_public_key_line(std::string_view line) {
    auto bytes = TRY(decode_line(line, "public key", PUBLIC_KEY_BYTES));
    // Keys accept only the "Ed" prefix, so a key carrying the prehashed "ED" prefix is refused.
    if (!starts_with_bytes(bytes, ALGORITHM_ED)) {
        return platform::failure(fmt::format("unknown key algorithm 0x{}", algorithm_text(bytes)));
    }
    PublicKey key;
    copy_out(bytes, 2, key.key_id);
    copy_out(bytes, 2 + sizeof(KeyId), key.key);
    return key;
}

platform::Result<SignatureFile> parse_signature_file(std::string_view text) {
    const auto lines = split_lines(text);
    // A text ending in "\n" splits into five lines, the last one empty, and the loop at the end
    // accepts it.
    if (lines.size() < 4) return platform::failure(fmt::format("has {} of 4 lines", lines.size()));
    SignatureFile file;

    if (!lines[0].starts_with(UNTRUSTED_PREFIX)) return platform::failure("no untrusted comment line");
    // Trimming is allowed here because the untrusted comment is not signed.
    file.untrusted_comment = platform::trim(lines[0].substr(UNTRUSTED_PREFIX.size()));

    auto signature = TRY(decode_line(lines[1], "signature", SIGNATURE_BYTES));
    auto algorithm = TRY(signature_algorithm(signature));
    file.algorithm = algorithm;
    copy_out(signature, 2, file.key_id);
    copy_out(signature, 2 + sizeof(KeyId), file.signature);

    // NOTE: the trusted comment is signed byte for byte, so nothing but the
    // line ending may be stripped from it.
    if (!lines[2].starts_with(TRUSTED_PREFIX)) return platform::failure("no trusted comment line");
    file.trusted_comment = lines[2].substr(TRUSTED_PREFIX.size());

    // This line holds only the 64 raw signature bytes, with no algorithm or key id.
    auto global = TRY(decode_line(lines[3], "global signature", sizeof(Ed25519Signature)));
    copy_out(global, 0, file.global_signature);

    for (std::size_t i = 4; i < lines.size(); ++i) {
        if (!platform::trim(lines[i]).empty()) return platform::failure("text after the global signature");
    }
    return file;
}

std::string format_public_key_file(const PublicKey& key) {
    return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_hex(key.key_id),
                       base64_of({ALGORITHM_ED, key.key_id, key.key}));
}

std::vector<unsigned char> globally_signed_bytes(const SignatureFile& signature) {
    // The signature comes first, then the comment bytes. The order must match what the signer
    // covered, or every global check fails.
    std::vector<unsigned char> bytes(signature.signature.begin(), signature.signature.end());
    bytes.insert(bytes.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return bytes;
}

std::string format_signature_file(const SignatureFile& signature) {
    // Writes back the algorithm prefix the parser recorded, so a legacy signature stays legacy.
    const auto& algorithm =
        signature.algorithm == SignatureAlgorithm::prehashed ? ALGORITHM_PREHASHED : ALGORITHM_ED;
    return fmt::format("untrusted comment: {}\n{}\ntrusted comment: {}\n{}\n", signature.untrusted_comment,
                       base64_of({algorithm, signature.key_id, signature.signature}), signature.trusted_comment,
                       base64_of({signature.global_signature}));
}

std::string key_id_hex(const KeyId& key_id) {
    std::uint64_t number = 0;
    // Walks from the last byte to the first, so key_id[0] ends up least significant: {0x01, 0, …,
    // 0} gives 0000000000000001.
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) number = number << 8 | *it;
    // NOTE: always 16 digits, so a public-key file is always 113 bytes and its
    // Base64 text always 152 characters. minisign drops leading zeros; the
    // comment is read by no one, so both forms work.
    return fmt::format("{:016X}", number);
}

}  // namespace payload
