/*
 * Checks judge_freshness and valid_until, which decide whether a signed period can be believed at
 * the current clock. The period has a signing time T and an expiry E. The table tests each limit
 * at its exact boundary: the period ends at E or 90 days after T, whichever comes first. T may run
 * at most one day ahead of the clock, and the clock may lag the build time by at most one day.
 */
#include "payload/manifest_freshness.hpp"

#include <gtest/gtest.h>

namespace payload {
namespace {

constexpr std::int64_t NOW = 1'800'000'000;
// Unsigned because the period's fields carry values up to 9'999'999'999'999'999'999, which is
// above the int64 maximum of about 9.22e18.
constexpr std::uint64_t T = NOW - 1000;
constexpr std::int64_t DAY = 24 * 3600;

TEST(ManifestFreshness, AcceptsOnlyInsideEveryLimit) {
    const struct {
        const char* what;
        SignedPeriod period;
        std::int64_t now;
        std::int64_t build_time;
        Freshness expected;
    } cases[] = {
        {"well inside", {T, NOW + 30 * DAY}, NOW, NOW - 10 * DAY, Freshness::fresh},
        {"one second before E", {T, NOW + 1}, NOW, NOW - 10 * DAY, Freshness::fresh},
        {"at E", {T, NOW}, NOW, NOW - 10 * DAY, Freshness::expired},
        {"after E", {T, NOW - 1}, NOW, NOW - 10 * DAY, Freshness::expired},
        // E may ask for more, but a signature is believed for 90 days at most.
        {"90 days after T, one second to go", {NOW - 90 * DAY + 1, NOW + 300 * DAY}, NOW, 0, Freshness::fresh},
        {"90 days after T", {NOW - 90 * DAY, NOW + 300 * DAY}, NOW, 0, Freshness::expired},
        {"T a day ahead of the clock", {NOW + DAY, NOW + 2 * DAY}, NOW, 0, Freshness::fresh},
        {"T a day and a second ahead", {NOW + DAY + 1, NOW + 2 * DAY}, NOW, 0, Freshness::clock_wrong},
        {"clock a day before the build", {T, NOW + DAY}, NOW, NOW + DAY, Freshness::fresh},
        {"clock a day and a second before the build", {T, NOW + DAY}, NOW, NOW + DAY + 1, Freshness::clock_wrong},
        // A clock that is wrong explains an expiry; it is named first.
        {"expired by a clock before the build", {T, T + 1}, NOW, NOW + 2 * DAY, Freshness::clock_wrong},
        {"clock before 1970", {0, 100}, -5, 0, Freshness::fresh},
        {"largest times", {9'999'999'999'999'999'998ULL, 9'999'999'999'999'999'999ULL}, NOW, 0, Freshness::clock_wrong},
        {"largest expiry", {T, 9'999'999'999'999'999'999ULL}, NOW, 0, Freshness::fresh},
    };
    // "largest times" puts T far past the clock, so it is clock_wrong; "largest expiry" stays
    // fresh because the 90-day cap, not E, decides when it ends.
    for (const auto& c : cases) {
        EXPECT_EQ(judge_freshness(c.period, c.now, c.build_time), c.expected) << c.what;
    }
}

// With E at T+10 the expiry wins, and with E at T+91 days the cap cuts it to T+90 days. In the
// last case T+90 days lands 7,776,000 seconds past T, which is beyond E, so E is returned.
TEST(ManifestFreshness, ValidUntilIsTheEarlierOfExpiryAndTheCap) {
    EXPECT_EQ(valid_until({T, T + 10}), T + 10);
    EXPECT_EQ(valid_until({T, T + 91 * DAY}), T + 90 * DAY);
    EXPECT_EQ(valid_until({9'999'999'999'999'999'000ULL, 9'999'999'999'999'999'999ULL}), 9'999'999'999'999'999'999ULL);
}

}  // namespace
}  // namespace payload
