/*
 * Lets one reader follow a file still being written, never reading past the bytes the writer has
 * marked proven. The writer attaches a descriptor, raises the proven count with advance and closes
 * with end, each waking any waiting reader. The reader waits on the condition variable, polling
 * the cancel flag, then reads outside the lock at its own offset.
 */
#include "payload/verified_frontier.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/descriptor_io.hpp"

namespace payload {
namespace {

// The cancel flag has no way to wake a wait, so a waiting reader looks at it this often.
constexpr std::chrono::milliseconds CANCEL_POLL{50};

}  // namespace

platform::Status VerifiedFrontier::attach(int descriptor) {
    auto copy = TRY(platform::duplicate(descriptor));
    std::lock_guard hold(lock_);
    file_ = std::move(copy);
    return {};
}

void VerifiedFrontier::advance(std::uint64_t proven) {
    {
        std::lock_guard hold(lock_);
        // The proven count only grows and is frozen once ended: advance(100) then advance(80)
        // leaves 100.
        if (ended_ || proven <= proven_) return;
        proven_ = proven;
    }
    moved_.notify_all();
}

void VerifiedFrontier::end(const platform::Status& outcome) {
    {
        std::lock_guard hold(lock_);
        if (ended_) return;
        ended_ = true;
        if (!outcome) failure_ = outcome.error();
    }
    moved_.notify_all();
}

std::optional<platform::Error> VerifiedFrontier::failure() const {
    std::lock_guard hold(lock_);
    return failure_;
}

platform::Result<std::size_t> VerifiedFrontier::read(std::span<char> into) {
    std::uint64_t available = 0;
    int descriptor = -1;
    {
        std::unique_lock hold(lock_);
        while (true) {
            // Failure and cancellation are checked before unread bytes, so a failed frontier fails
            // the reader even when proven bytes remain unread.
            if (failure_) return std::unexpected(*failure_);
            if (cancel_.load(std::memory_order_relaxed)) return platform::cancelled();
            if (proven_ > read_offset_) break;
            if (ended_) return 0;
            moved_.wait_for(hold, CANCEL_POLL);
        }
        available = proven_ - read_offset_;
        descriptor = file_.get();
    }
    // For example, a 64 KiB buffer with 100 bytes proven and an offset of 40 asks for at most 60
    // bytes.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), available));
    while (true) {
        const ssize_t got = ::pread(descriptor, into.data(), wanted, static_cast<off_t>(read_offset_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return platform::system_failure("", errno);
        // Proven bytes were written before they were proven: a file shorter
        // than that was cut by someone else.
        if (got == 0) return platform::failure("the download was cut short on disk");
        read_offset_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

}  // namespace payload
