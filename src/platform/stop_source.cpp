#include "platform/stop_source.hpp"

namespace platform {

void StopSource::request_stop() {
    {
        // NOTE: set under the lock, so that a sleeper that has just found
        // the flag clear is already waiting when the wake-up comes.
        std::lock_guard hold(lock_);
        stopped_.store(true);
    }
    woken_.notify_all();
}

bool StopSource::wait_for(std::chrono::milliseconds interval) const {
    std::unique_lock hold(lock_);
    return woken_.wait_for(hold, interval, [this] { return stopped_.load(); });
}

}  // namespace platform
