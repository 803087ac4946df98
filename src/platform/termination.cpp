#include "platform/termination.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/descriptor_io.hpp"
#include "platform/pipe.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

// NOTE: masking the signals cannot keep them from threads that libraries
// start before main (a web engine's, for one), so they are caught instead:
// the handler only writes the signal's number into a pipe, which is safe in
// any thread at any moment, and an ordinary thread answers from there.
int request_pipe_write_end = -1;
int request_pipe_read_end = -1;

void note_request(int signal) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    (void)::write(request_pipe_write_end, &number, 1);
    errno = saved;
}

}  // namespace

Status hold_termination_requests() {
    if (request_pipe_write_end >= 0) return {};
    auto pipe = TRY(make_pipe());
    // A request that finds the pipe full is one of many already waiting.
    TRY(never_block(pipe.write.get()));
    request_pipe_read_end = pipe.read.release();
    request_pipe_write_end = pipe.write.release();
    struct sigaction action {};
    action.sa_handler = note_request;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : TERMINATION_SIGNALS) {
        // NOTE: one found ignored was meant to be (a run started with nohup,
        // or in the background, is not for the terminal's Ctrl-C to stop).
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        if (::sigaction(signal, &action, nullptr) != 0) {
            return system_failure(fmt::format("Could not catch signal {}: ", signal), errno);
        }
    }
    return {};
}

void ignore_file_size_limit_signal() { ::signal(SIGXFSZ, SIG_IGN); }

Status answer_termination_requests(std::function<void(int signal)> on_request) {
    if (request_pipe_read_end < 0) return failure("termination requests are not held");
    try {
        std::thread([on_request = std::move(on_request)] {
            char number = 0;
            while (true) {
                auto count = read_some(request_pipe_read_end, {&number, 1});
                if (!count || *count == 0) return;
                on_request(static_cast<unsigned char>(number));
            }
        }).detach();
    } catch (const std::system_error& error) {
        return failure(error.what());
    }
    return {};
}

}  // namespace platform
