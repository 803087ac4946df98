#include "platform/calendar_date.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CalendarDate, ShowsTheDayInUtc) {
    const struct {
        std::uint64_t seconds;
        const char* day;
    } cases[] = {
        {0, "1 January 1970"},
        {86'399, "1 January 1970"},
        {86'400, "2 January 1970"},
        {951'782'400, "29 February 2000"},  // a leap day of a year divisible by 400
        {951'868'799, "29 February 2000"},
        {951'868'800, "1 March 2000"},
        {4'107'542'400, "1 March 2100"},  // 2100 has no 29 February
        {1'800'000'000, "15 January 2027"},
        {1'798'761'599, "31 December 2026"},
        {1'798'761'600, "1 January 2027"},
        // The largest time a signature may name: no overflow, no clamping.
        {9'999'999'999'999'999'999ULL, "11 February 316887387038"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_day(c.seconds), c.day) << c.seconds;
}

}  // namespace
}  // namespace platform
