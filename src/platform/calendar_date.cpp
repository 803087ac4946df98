#include "platform/calendar_date.hpp"

#include <fmt/format.h>

#include <array>

namespace platform {

std::string format_day(std::uint64_t unix_seconds) {
    static constexpr std::array<const char*, 12> MONTHS = {"January", "February", "March",     "April",
                                                            "May",     "June",     "July",      "August",
                                                            "September", "October", "November", "December"};
    // Days since 1970-01-01 to a civil date in the proleptic Gregorian
    // calendar, counted from 1 March 0000 so that the leap day ends a year.
    // NOTE: done by hand, since std::chrono's years end at 32767 and a signed
    // time may be any 19-digit number.
    const std::uint64_t days = unix_seconds / 86'400 + 719'468;
    const std::uint64_t era = days / 146'097;
    const std::uint64_t day_of_era = days - era * 146'097;
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
    const std::uint64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const std::uint64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const std::uint64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{} {} {}", day, MONTHS[month - 1], year);
}

}  // namespace platform
