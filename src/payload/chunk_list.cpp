/*
 * Turns the release information's part size and hex digests into a ChunkList and proves bytes
 * against it with one BLAKE2b-256 digest per part. ChunkChecker takes bytes in order through add,
 * closing each full part except the last, and finish proves the last one. check_chunks_of_file
 * feeds a whole file to a checker through read_from_start. chunk_hints_of_file builds the same
 * hints from a file. A checker keeps a reference to its list, so the list must outlive it.
 */
#include "payload/chunk_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>

#include "payload/file_digest.hpp"

namespace payload {
namespace {

using platform::failure;

// Zero is excluded explicitly, since 0 & (0 - 1) is also 0.
bool is_power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

int lowercase_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Uppercase digits give -1, so "AB" is refused where "ab" is read.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// NOTE: only lowercase, so that one list has exactly one spelling.
std::optional<Blake2b256> digest_from_hex(const std::string& text) {
    Blake2b256 digest{};
    // 32 bytes need exactly 64 digits; any other length is refused before any digit is read.
    if (text.size() != digest.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        int high = lowercase_hex_value(text[2 * i]);
        int low = lowercase_hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

}  // namespace

bool ChunkList::covers(std::uint64_t length) const {
    if (digests.empty() || length == 0) return false;
    const std::uint64_t whole_parts = digests.size() - 1;
    // Written so that no product can overflow: length lies in (whole_parts*size, (whole_parts+1)*size].
    const std::uint64_t before_last = (length - 1) / size;
    // With 1 MiB parts and 3 digests, whole_parts is 2: 2097153 bytes gives 2097152 / 1048576 = 2
    // (covered), 3145728 gives 2 (covered), 3145729 gives 3 and 2097152 gives 1 (neither is
    // covered).
    return before_last == whole_parts;
}

platform::Result<ChunkList> read_chunk_list(const engine::ChunkHints& hints) {
    if (!is_power_of_two(hints.size) || hints.size < SMALLEST_CHUNK || hints.size > LARGEST_CHUNK) {
        return failure(fmt::format(
            "the signed release information lists parts of {} bytes, not a power of two from 1 MiB to 64 MiB",
            hints.size));
    }
    if (hints.blake2b.empty()) return failure("the signed release information lists no parts");
    ChunkList list{hints.size, {}};
    list.digests.reserve(hints.blake2b.size());
    for (const auto& text : hints.blake2b) {
        auto digest = digest_from_hex(text);
        if (!digest) {
            // Parts are numbered from 1 in the message: the digest being read is the one after
            // those already pushed.
            return failure(fmt::format("the signed release information lists a malformed digest for part {}",
                                       list.digests.size() + 1));
        }
        list.digests.push_back(*digest);
    }
    return list;
}

platform::Error length_refusal(const ChunkList& list) {
    return platform::Error(
        fmt::format("its length does not match the {} parts the signed release information lists", list.digests.size()));
}

ChunkChecker::ChunkChecker(const ChunkList& list) : list_(list) {
    crypto_generichash_init(&state_, nullptr, 0, sizeof(Blake2b256));
}

platform::Status ChunkChecker::close_part() {
    Blake2b256 digest;
    crypto_generichash_final(&state_, digest.data(), digest.size());
    // sodium_memcmp compares in time independent of where the bytes differ.
    if (sodium_memcmp(digest.data(), list_.digests[part_].data(), digest.size()) != 0) {
        return failure(fmt::format("part {} of {} does not match the signed release information", part_ + 1,
                                   list_.digests.size()));
    }
    ++part_;
    in_part_ = 0;
    // The state is started afresh so the next part's digest covers only its own bytes.
    crypto_generichash_init(&state_, nullptr, 0, sizeof(Blake2b256));
    return {};
}

platform::Result<std::uint64_t> ChunkChecker::add(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const bool last_is_full = part_ + 1 == list_.digests.size() && in_part_ == list_.size;
        // close_part never moves past the last part, so the refusal here fires when the last part
        // is already full and bytes keep coming.
        if (part_ == list_.digests.size() || last_is_full) return std::unexpected(length_refusal(list_));
        // Takes at most what remains of the current part. Example: with 1 MiB parts, 2 digests and
        // one add of 1.5 MiB, 1 MiB closes part 1, then 0.5 MiB starts part 2.
        auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), list_.size - in_part_));
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), take);
        in_part_ += take;
        bytes = bytes.subspan(take);
        // The last part is proven only by finish: a full-sized last part may
        // still be followed by bytes that do not belong.
        if (in_part_ == list_.size && part_ + 1 < list_.digests.size()) TRY(close_part());
    }
    // Only closed parts count, so in that example the result is 1 MiB; the last part adds nothing
    // until finish.
    return static_cast<std::uint64_t>(part_) * list_.size;
}

platform::Result<std::uint64_t> ChunkChecker::finish() {
    const std::uint64_t length = static_cast<std::uint64_t>(part_) * list_.size + in_part_;
    // Fewer parts than listed fail the first test. The second catches a stream ending exactly on a
    // part boundary, which would leave the last part empty.
    if (part_ + 1 != list_.digests.size() || in_part_ == 0) return std::unexpected(length_refusal(list_));
    TRY(close_part());
    return length;
}

platform::Result<engine::ChunkHints> chunk_hints_of_file(int descriptor, std::uint64_t size) {
    if (!is_power_of_two(size) || size < SMALLEST_CHUNK || size > LARGEST_CHUNK) {
        return failure(fmt::format("parts of {} bytes: not a power of two from 1 MiB to 64 MiB", size));
    }
    engine::ChunkHints hints{size, {}};
    crypto_generichash_state state;
    std::uint64_t in_part = 0;
    auto close_part = [&] {
        Blake2b256 digest;
        crypto_generichash_final(&state, digest.data(), digest.size());
        // One byte more for the terminating NUL that sodium_bin2hex writes, dropped again after
        // the call.
        std::string hex(digest.size() * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
        hex.pop_back();
        hints.blake2b.push_back(std::move(hex));
        in_part = 0;
    };
    crypto_generichash_init(&state, nullptr, 0, sizeof(Blake2b256));
    TRY(read_from_start(descriptor, [&](std::span<const char> bytes) -> platform::Status {
        while (!bytes.empty()) {
            // A full part is closed only once more bytes arrive, so a file ending on a boundary
            // gets no trailing empty part.
            if (in_part == size) {
                close_part();
                crypto_generichash_init(&state, nullptr, 0, sizeof(Blake2b256));
            }
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size - in_part));
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), take);
            in_part += take;
            bytes = bytes.subspan(take);
        }
        return {};
    }));
    // No byte was read, so the one open part is empty and has no digest to publish.
    if (in_part == 0) return failure("an empty file has no parts");
    close_part();
    return hints;
}

platform::Status check_chunks_of_file(int descriptor, const ChunkList& list) {
    ChunkChecker checker(list);
    TRY(read_from_start(descriptor, [&](std::span<const char> bytes) -> platform::Status {
        // The count of proven bytes is dropped; only a refusal stops the read.
        TRY(checker.add(bytes));
        return {};
    }));
    TRY(checker.finish());
    return {};
}

}  // namespace payload
