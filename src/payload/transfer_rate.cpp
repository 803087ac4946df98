/*
 * Measures the download speed over a restarting window and turns a speed and a remaining byte
 * count into the short texts shown to the user.
 */
#include "payload/transfer_rate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace payload {
namespace {

constexpr auto WINDOW_LENGTH = std::chrono::seconds(3);
constexpr double SHORTEST_WINDOW_SECONDS = 0.001;
constexpr double KIB = 1024.0;
constexpr double MIB = 1024.0 * 1024.0;

std::uint64_t divide_rounding_up(std::uint64_t value, std::uint64_t divisor) {
    // E.g. 121 s over 60 gives 2 with a remainder, so 3 minutes.
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

}  // namespace

double SpeedWindow::sample(TransferClock::time_point now, std::uint64_t received) {
    auto elapsed = now - start_;
    double seconds = std::chrono::duration<double>(elapsed).count();
    // The 1 ms floor keeps a sample taken at the window's very start from dividing by zero.
    seconds = std::max(seconds, SHORTEST_WINDOW_SECONDS);
    // NOTE: a window of exactly three seconds still continues; only an older
    // one restarts. Compared in clock ticks so that no rounding blurs the edge.
    double speed = static_cast<double>(received - received_at_start_) / seconds;
    if (elapsed > WINDOW_LENGTH) {
        start_ = now;
        received_at_start_ = received;
    }
    return speed;
}

std::string speed_text(double bytes_per_second) {
    if (bytes_per_second >= MIB) return fmt::format("{:.1f} MB/s", bytes_per_second / MIB);
    return fmt::format("{:.0f} KB/s", bytes_per_second / KIB);
}

std::string time_left_text(double bytes_per_second, std::uint64_t remaining) {
    // Below 1 KiB/s no estimate is given at all.
    if (bytes_per_second < KIB) return "a moment";
    // E.g. 50 MiB left at 1 MiB/s is 50 s, "under a minute"; 5401 s gives 2 hours, while 5400 s
    // still reads 90 minutes.
    double exact = std::trunc(static_cast<double>(remaining) / bytes_per_second);
    auto seconds = exact <= 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(exact);
    if (seconds <= 20) return "a few seconds";
    if (seconds <= 90) return "under a minute";
    if (seconds <= 5400) return fmt::format("about {} minutes", divide_rounding_up(seconds, 60));
    return fmt::format("about {} hours", divide_rounding_up(seconds, 3600));
}

}  // namespace payload
