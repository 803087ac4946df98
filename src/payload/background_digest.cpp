#include "payload/background_digest.hpp"

#include <system_error>

namespace payload {

namespace {

void take(crypto_generichash_state& state, const BackgroundDigest::Observer& observer, const char* bytes,
          std::size_t count) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes), count);
    if (observer) observer({bytes, count});
}

}  // namespace

BackgroundDigest::BackgroundDigest(Observer observer) : observer_(std::move(observer)) {
    crypto_generichash_init(&state_, nullptr, 0, sizeof(Blake2b512));
    // Value-initialised: zero-filled once, reused for every chunk.
    for (auto& buffer : buffers_) buffer = std::make_unique<char[]>(BUFFER_BYTES);
    try {
        hasher_ = std::thread([this] { hash_queued(); });
    } catch (const std::system_error&) {
        // No second thread: hand_over hashes on the caller's thread instead.
    }
}

BackgroundDigest::~BackgroundDigest() {
    if (!hasher_.joinable()) return;
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    hasher_.join();
}

std::span<char> BackgroundDigest::next_buffer() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return queued_ < RING_BUFFERS; });
    return {buffers_[next_to_fill_].get(), BUFFER_BYTES};
}

void BackgroundDigest::hand_over(std::size_t count) {
    if (!hasher_.joinable()) {
        take(state_, observer_, buffers_[next_to_fill_].get(), count);
        return;
    }
    lengths_[next_to_fill_] = count;
    next_to_fill_ = (next_to_fill_ + 1) % RING_BUFFERS;
    {
        std::lock_guard hold(lock_);
        ++queued_;
    }
    changed_.notify_all();
}

Blake2b512 BackgroundDigest::finish() {
    {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return queued_ == 0; });
    }
    Blake2b512 digest;
    crypto_generichash_final(&state_, digest.data(), digest.size());
    return digest;
}

// The buffers between next_to_hash_ and next_to_fill_ are queued; the one at
// next_to_hash_ stays the hasher's until queued_ drops, so the caller never
// refills a buffer that is still being read.
void BackgroundDigest::hash_queued() {
    while (true) {
        {
            std::unique_lock hold(lock_);
            changed_.wait(hold, [this] { return queued_ > 0 || stopping_; });
            if (stopping_) return;
        }
        take(state_, observer_, buffers_[next_to_hash_].get(), lengths_[next_to_hash_]);
        next_to_hash_ = (next_to_hash_ + 1) % RING_BUFFERS;
        {
            std::lock_guard hold(lock_);
            --queued_;
        }
        changed_.notify_all();
    }
}

}  // namespace payload
