/*
 * Checks BackgroundDigest against libsodium's one-shot BLAKE2b. digest_in_chunks fills each buffer
 * from next_buffer, hands over a count and calls finish, while digest_in_one_go hashes the same
 * bytes in a single call. The cases vary the length and a repeating cycle of chunk sizes. A second
 * test checks that a digest dropped with every ring buffer handed over still lets the process exit
 * normally.
 */
#include "payload/background_digest.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace payload {
namespace {

Blake2b512 digest_in_one_go(const std::string& bytes) {
    Blake2b512 digest;
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return digest;
}

// Hands `bytes` over in chunks of the given sizes, taken in turn; each buffer
// is refilled while earlier ones may still be hashed.
Blake2b512 digest_in_chunks(const std::string& bytes, const std::vector<std::size_t>& chunk_sizes) {
    BackgroundDigest digest;
    std::size_t offset = 0;
    // The loop ends once offset reaches the length, so for zero bytes no buffer is taken and
    // finish runs on nothing.
    for (std::size_t turn = 0; offset < bytes.size(); ++turn) {
        auto buffer = digest.next_buffer();
        // Each count is the smallest of the scheduled size, the bytes left and the buffer's room.
        // A scheduled size of 0 hands over nothing but still uses up a turn: in the cycle {1, 0,
        // 4096, …} the second turn copies no bytes.
        auto count = std::min({chunk_sizes[turn % chunk_sizes.size()], bytes.size() - offset, buffer.size()});
        std::memcpy(buffer.data(), bytes.data() + offset, count);
        digest.hand_over(count);
        offset += count;
    }
    return digest.finish();
}

TEST(BackgroundDigest, IsTheDigestOfEveryByteInTheOrderHandedOver) {
    constexpr std::size_t FULL = BackgroundDigest::BUFFER_BYTES;
    // A fixed seed gives the same bytes on every run, so any failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(5 * 1024 * 1024 + 13, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {
        {"nothing at all", 0, {FULL}},
        {"one short chunk", 100, {FULL}},
        {"whole buffers, round the ring a few times", bytes.size(), {FULL}},
        {"chunks of every size, empty ones too", bytes.size(), {1, 0, 4096, FULL, 17, FULL - 1, 65536}},
        {"many small chunks, as a slow link gives them", 300'000, {1000, 999, 1}},
    };
    for (const auto& c : cases) {
        auto part = bytes.substr(0, c.length);
        EXPECT_EQ(digest_in_chunks(part, c.chunks), digest_in_one_go(part)) << c.name;
    }
}

// A download that fails drops its digest unfinished, buffers still queued:
// the hasher must stop and be waited for.
TEST(BackgroundDigest, CanBeDroppedWithBuffersStillQueued) {
    // EXPECT_EXIT runs the block in a child process, and the child reaches exit code 0 only if the
    // digest's destructor returns.
    EXPECT_EXIT(
        {
            {
                BackgroundDigest digest;
                for (std::size_t i = 0; i < BackgroundDigest::RING_BUFFERS; ++i) {
                    digest.next_buffer();
                    digest.hand_over(BackgroundDigest::BUFFER_BYTES);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace payload
