#pragma once

#include <cstdint>

// When signed release information may be believed: a pure rule of its signed
// times, the moment the run started and the moment this program was built.
namespace payload {

// Unix seconds, as a manifest signature's `timestamp:` and `expires:` give them.
struct SignedPeriod {
    std::uint64_t timestamp = 0;  // T, when it was signed
    std::uint64_t expires = 0;    // E, after T
};

// However long a publisher asks for, a signature is believed at most this long.
inline constexpr std::uint64_t LONGEST_VALIDITY = 90ULL * 24 * 3600;
// How far a Mac's clock may be off before its dates are not believed.
inline constexpr std::uint64_t CLOCK_SLACK = 24ULL * 3600;

enum class Freshness {
    fresh,
    expired,      // now is at or past valid_until()
    clock_wrong,  // signed more than a day ahead of now, or now is more than a day before the build
};

// The first moment the signature is no longer believed: min(E, T + 90 days).
std::uint64_t valid_until(const SignedPeriod& period);

// Fresh when T <= now + 24 h, now < valid_until() and now >= build_time - 24 h
// (a clock earlier than the program's own build is certainly wrong). A wrong
// clock is named before an expiry, since it is what makes an expiry look so.
Freshness judge_freshness(const SignedPeriod& period, std::int64_t now, std::int64_t build_time);

}  // namespace payload
