// pipe2 and F_SETPIPE_SZ are Linux's own; the other systems take the
// portable paths below.
#if defined(__linux__) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1
#endif

#include "platform/pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {

Result<PipeEnds> make_pipe() {
    int ends[2];
#if defined(__linux__)
    if (::pipe2(ends, O_CLOEXEC) != 0) return failure(system_error_text(errno));
#else
    // NOTE: without pipe2 there is a moment in which a program started by
    // another thread could inherit these ends; spawning closes every
    // descriptor it is not given on the systems that lack pipe2.
    if (::pipe(ends) != 0) return failure(system_error_text(errno));
    for (int end : ends) ::fcntl(end, F_SETFD, FD_CLOEXEC);
#endif
    return PipeEnds{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

namespace {

// How long a writer waits on a full pipe before it asks whether to go on.
constexpr int FULL_PIPE_WAIT_MS = 100;

void never_block(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Result<PipeEnds> make_wide_pipe(std::size_t bytes) {
    // TESSARINE_SOCKET_PAIR_PIPE: a build that tests the Mac's way here.
#if defined(F_SETPIPE_SZ) && !defined(TESSARINE_SOCKET_PAIR_PIPE)
    auto ends = make_pipe();
    if (!ends) return ends;
    // Refused beyond the system's limit for this user: the pipe keeps its size.
    (void)::fcntl(ends->write.get(), F_SETPIPE_SZ, static_cast<int>(bytes));
    never_block(ends->write.get());
    return ends;
#else
    // Pipes cannot grow here; a pair of stream sockets behaves as one that can.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return failure(system_error_text(errno));
    PipeEnds pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    int size = static_cast<int>(bytes);
    for (int end : ends) ::fcntl(end, F_SETFD, FD_CLOEXEC);
    (void)::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    (void)::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    (void)::shutdown(ends[0], SHUT_WR);
    (void)::shutdown(ends[1], SHUT_RD);
    never_block(ends[1]);
#if defined(SO_NOSIGPIPE)
    int on = 1;
    (void)::setsockopt(ends[1], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return pipe;
#endif
}

void ignore_broken_pipe_signal() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Result<PipeWrite> write_all_to_pipe(int fd, std::span<const char> bytes, const std::function<bool()>& keep_going) {
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EPIPE) return PipeWrite::reader_gone;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return failure(system_error_text(errno));
        if (keep_going && !keep_going()) return PipeWrite::stopped;
        pollfd writable{fd, POLLOUT, 0};
        (void)::poll(&writable, 1, FULL_PIPE_WAIT_MS);
    }
    return PipeWrite::written;
}

}  // namespace platform
