#pragma once

#include <cstdint>
#include <string>

// Dates shown to people: a moment given in Unix seconds as its day in UTC.
namespace platform {

// "17 December 2026": day without a leading zero, the month's English name,
// the year in full. UTC, so the same moment reads the same on every Mac.
std::string format_day(std::uint64_t unix_seconds);

}  // namespace platform
