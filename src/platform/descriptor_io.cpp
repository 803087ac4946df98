/*
 * Wraps read, write and fcntl so that each returns a Status or Result carrying errno on failure.
 * write_all and read_some retry a call that a signal interrupted (EINTR) and never report it.
 */
#include "platform/descriptor_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

Status write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return system_failure("", errno);
        // NOTE: a write that makes no progress would loop for ever.
        if (written == 0) return system_failure("", EIO);
        // A partial write moves the span forward: if 4 of 10 bytes go, the last 6 are tried next
        // round.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::size_t> read_some(int fd, std::span<char> buffer) {
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        // A count of 0 is passed on as the end of the file.
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return system_failure("", errno);
    }
}

Status never_block(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) return system_failure("", errno);
    return {};
}

Result<FileDescriptor> duplicate(int fd) {
    // F_DUPFD_CLOEXEC takes the lowest free number at or above 0 and sets close-on-exec in one
    // call. A -1 leaves `copy` not open.
    FileDescriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.is_open()) return system_failure("", errno);
    return copy;
}

}  // namespace platform
