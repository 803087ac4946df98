#pragma once

// The signals this program takes over from their defaults.

#include <signal.h>

namespace platform {

// SIGTERM (shutdown, `kill`), SIGINT (Ctrl-C) and SIGHUP (the terminal going away).
inline constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Ignored so that a write fails with its error instead of ending the process:
// SIGPIPE (a reader gone), SIGXFSZ (past the file-size limit).
inline constexpr int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};

}  // namespace platform
