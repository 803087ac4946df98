#pragma once

#include <cstdint>

// The calendar clock, for dates that come from outside: signed times are
// Unix seconds, so this is the one place the program asks for them.
namespace platform {

// Seconds since 1970-01-01 UTC, as this machine's clock says.
std::int64_t unix_time_now();

}  // namespace platform
