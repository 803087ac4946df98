#pragma once

// A stop request that one thread makes and others wait on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A request to stop, made once by one thread and seen by others: a worker
// polls it between pieces of work, or sleeps on it and wakes as soon as it
// is made. It neither starts nor joins threads; the owner of a thread asks
// it to stop here, then joins it.
//
// NOTE: our own rather than std::stop_source and std::jthread, which the C++
// library of the oldest Macs we build for does not have.
class StopSource {
public:
    StopSource() = default;
    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;

    // Asks every user to stop and wakes every sleeper. Asking again changes nothing.
    void request_stop();

    bool stop_requested() const noexcept { return stopped_.load(); }

    // Sleeps for `interval`, or less when a stop is asked for meanwhile.
    // True when a stop has been asked for (before the sleep or during it).
    bool wait_for(std::chrono::milliseconds interval) const;

private:
    std::atomic<bool> stopped_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable woken_;
};

}  // namespace platform
