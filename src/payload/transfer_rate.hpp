#pragma once

// The download's speed and the time it has left.

#include <chrono>
#include <cstdint>
#include <string>

namespace payload {

using TransferClock = std::chrono::steady_clock;

// The download speed measured over a window of at most about three seconds,
// so that the figure follows the connection without jumping on every chunk.
// Instants are passed in, which keeps the rule testable without waiting.
class SpeedWindow {
public:
    SpeedWindow(TransferClock::time_point start, std::uint64_t received_at_start)
        : start_(start), received_at_start_(received_at_start) {}

    // Bytes per second since the window's start (at least 1 ms counted).
    // A window more than 3 s old is then restarted at `now` with `received`;
    // the speed returned is still that of the window that just ended.
    double sample(TransferClock::time_point now, std::uint64_t received);

    TransferClock::time_point start() const { return start_; }

private:
    TransferClock::time_point start_;
    std::uint64_t received_at_start_;
};

// "12.3 MB/s" from 1 MiB/s up, else "850 KB/s" (which may read "0 KB/s").
std::string speed_text(double bytes_per_second);

// "a moment", "a few seconds", "under a minute", "about N minutes" or
// "about N hours" for `remaining` bytes at `bytes_per_second`.
std::string time_left_text(double bytes_per_second, std::uint64_t remaining);

}  // namespace payload
