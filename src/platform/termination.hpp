#pragma once

// Requests from outside to end the program, taken as requests to stop cleanly.

#include <functional>

#include "platform/result.hpp"

namespace platform {

// Requests to end the program from outside: SIGTERM (shutdown, `kill`),
// SIGINT (Ctrl-C) and SIGHUP (its terminal going away). They are taken as a
// request to stop cleanly, never as a reason to die half-way with files and
// child processes left behind.

// From now on none of them ends the process: each is noted, to be answered
// once answer_termination_requests has been called (requests that come
// before wait until then). A signal this process was started with ignored
// stays ignored. Call it first thing. Fails when the pipe for the requests
// cannot be made (nothing is caught then) or a signal cannot be caught (the
// signals before it are).
[[nodiscard]] Status hold_termination_requests();

// Starts a thread of its own that takes the noted requests one by one and
// calls `on_request` with each signal's number. Fails when the thread cannot
// be had; the requests then stay unanswered.
[[nodiscard]] Status answer_termination_requests(std::function<void(int signal)> on_request);

// From now on a write past the file-size limit (`ulimit -f`) fails with its
// error (EFBIG) instead of ending the process with SIGXFSZ, which would leave
// no final record and the partial download behind. Programs this one starts
// get the signal's default back.
void ignore_file_size_limit_signal();

}  // namespace platform
