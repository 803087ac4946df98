/*
 * Reads the system clock and truncates its time since the epoch to whole seconds.
 */
#include "platform/wall_clock.hpp"

#include <chrono>

namespace platform {

std::int64_t unix_time_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
