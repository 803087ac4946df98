/*
 * Aborts the process after printing a failed assumption's reason and text to stderr.
 */
#include "platform/result.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace platform {

void fail_assumption(const Error& error, std::string_view why) {
    fmt::print(stderr, "fatal: {}: {}\n", why, error.message());
    std::abort();
}

}  // namespace platform
