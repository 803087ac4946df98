#pragma once

// A digest of bytes taken on a thread of its own while they are written.

#include <sodium.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "payload/file_digest.hpp"

namespace payload {

// The BLAKE2b-512 digest of a stream of bytes, taken on a thread of its own
// while the caller goes on writing. The caller fills the buffers of a small
// ring one after another and hands each over once its bytes are where they
// belong; it waits only when the hasher is a whole ring behind. When no
// thread can be had, each buffer is hashed as it is handed over.
//
//   BackgroundDigest digest;
//   auto buffer = digest.next_buffer();   // fill some of it, write it out
//   digest.hand_over(count);              // its first `count` bytes
//   ...
//   Blake2b512 all = digest.finish();
//
// One thread fills and hands over; the object is not shared further.
class BackgroundDigest {
public:
    static constexpr std::size_t BUFFER_BYTES = 256 * 1024;
    // 2 MiB in all: room for the hasher to fall behind for a moment without
    // holding up the caller.
    static constexpr std::size_t RING_BUFFERS = 8;

    // Bytes as they are hashed, in order, on the hasher's thread.
    using Observer = std::function<void(std::span<const char> bytes)>;

    // With `observer`, every byte hashed is also shown to it, once the
    // digest has taken it.
    explicit BackgroundDigest(Observer observer = {});
    // Stops the hasher; a digest not finished is dropped.
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // The buffer to fill next, BUFFER_BYTES long; waits while every buffer
    // is still waiting to be hashed.
    std::span<char> next_buffer();

    // Queues the first `count` bytes of the buffer last given by next_buffer.
    void hand_over(std::size_t count);

    // Waits until every byte handed over is hashed; their digest, in the
    // order they were handed over. Call once, after the last hand_over.
    Blake2b512 finish();

private:
    void hash_queued();

    std::array<std::unique_ptr<char[]>, RING_BUFFERS> buffers_;
    std::array<std::size_t, RING_BUFFERS> lengths_{};
    std::size_t next_to_fill_ = 0;  // the caller's alone
    std::size_t next_to_hash_ = 0;  // the hasher's alone
    crypto_generichash_state state_{};
    Observer observer_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t queued_ = 0;  // under lock_: handed over and not yet hashed
    // NOTE: a flag under lock_ rather than a stop source of its own: the
    // hasher sleeps on changed_, and only a change made under lock_ is sure
    // to wake it.
    bool stopping_ = false;   // under lock_: the owner is going

    std::thread hasher_;
};

}  // namespace payload
