#pragma once

// The archive's signed list of parts, and the check of bytes against it.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/manifest.hpp"
#include "platform/result.hpp"

namespace payload {

using Blake2b256 = std::array<unsigned char, 32>;

inline constexpr std::uint64_t SMALLEST_CHUNK = std::uint64_t{1} << 20;
inline constexpr std::uint64_t LARGEST_CHUNK = std::uint64_t{64} << 20;

// Every part `size` bytes long but the last, which is not empty and not longer.
struct ChunkList {
    std::uint64_t size = 0;
    std::vector<Blake2b256> digests;

    // Whether an archive of `length` bytes has exactly these parts.
    bool covers(std::uint64_t length) const;
};

// The list as the release information gives it, once its part size is a power
// of two from 1 MiB to 64 MiB and each digest 64 lowercase hexadecimal digits.
// Failure texts complete "This download did not come from Tessarine, so it
// was deleted. …", e.g. "the signed release information lists a malformed
// digest for part 3".
[[nodiscard]] platform::Result<ChunkList> read_chunk_list(const engine::ChunkHints& hints);

// What a length that the list does not cover is refused with.
platform::Error length_refusal(const ChunkList& list);

// Proves a stream of bytes, in order, part by part against the list.
class ChunkChecker {
public:
    explicit ChunkChecker(const ChunkList& list);

    // Takes the next bytes. Result: how many bytes from the start are proven
    // now (always whole parts), or the refusal: "part {n} of {count} does not
    // match the signed release information", or the length refusal once more
    // bytes came than the list covers.
    [[nodiscard]] platform::Result<std::uint64_t> add(std::span<const char> bytes);

    // The stream ended: proves the last part. Result: the stream's length.
    [[nodiscard]] platform::Result<std::uint64_t> finish();

private:
    platform::Status close_part();

    const ChunkList& list_;
    crypto_generichash_state state_{};
    std::size_t part_ = 0;             // index of the part being taken
    std::uint64_t in_part_ = 0;        // its bytes taken so far
};

// The list for the file open at `descriptor`, in parts of `size` bytes (a
// power of two from 1 MiB to 64 MiB), as the release tool publishes it.
[[nodiscard]] platform::Result<engine::ChunkHints> chunk_hints_of_file(int descriptor, std::uint64_t size);

// Proves the whole file open at `descriptor` against the list, reading it
// from its first byte; the failure is the refusal, or the system's text.
[[nodiscard]] platform::Status check_chunks_of_file(int descriptor, const ChunkList& list);

}  // namespace payload
