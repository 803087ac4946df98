#pragma once

// The signals by which someone outside asks this program to end.

#include <signal.h>

namespace platform {

// SIGTERM (shutdown, `kill`), SIGINT (Ctrl-C) and SIGHUP (the terminal going away).
inline constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace platform
