/*
 * Decides whether a signed period may be believed at a given moment. Validity ends at the earlier
 * of the signed expiry and the signing time plus ninety days. A clock that is more than a day
 * behind the signing time or the build is reported as wrong. Sums saturate rather than wrap, and
 * negative moments count as zero.
 */
#include "payload/manifest_freshness.hpp"

#include <algorithm>
#include <limits>

namespace payload {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A clock before 1970 counts as 1970: it is wrong either way.
std::uint64_t seconds_since_1970(std::int64_t moment) { return moment < 0 ? 0 : static_cast<std::uint64_t>(moment); }

}  // namespace

std::uint64_t valid_until(const SignedPeriod& period) {
    return std::min(period.expires, saturating_add(period.timestamp, LONGEST_VALIDITY));
}

Freshness judge_freshness(const SignedPeriod& period, std::int64_t now_signed, std::int64_t build_time_signed) {
    const auto now = seconds_since_1970(now_signed);
    const auto build_time = seconds_since_1970(build_time_signed);
    // For example, with a build time of 1,000,000 and now at 900,000: 900,000 + 86,400 = 986,400,
    // which is below 1,000,000, so the result is clock_wrong.
    if (saturating_add(now, CLOCK_SLACK) < build_time) return Freshness::clock_wrong;
    if (period.timestamp > saturating_add(now, CLOCK_SLACK)) return Freshness::clock_wrong;
    if (now >= valid_until(period)) return Freshness::expired;
    return Freshness::fresh;
}

}  // namespace payload
