// NOTE: syncfs is an extension, which the C library shows only to programs
// that ask for extensions. Asked for here, before any header, so that a build
// with strict standard settings still has it.
#if defined(__linux__) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif

#include "platform/durability.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

Status outcome(int result) { return result == 0 ? Status() : status_of(std::error_code(errno, std::generic_category())); }

#if !defined(__linux__)
Status write_out(int fd) { return outcome(::fsync(fd)); }
#endif

#if defined(__APPLE__)
// NOTE: a file system that cannot flush the drive's cache (a network or
// FAT volume) refuses F_FULLFSYNC; fsync is then the most it offers.
Status flush_drive_cache(int fd) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
    if (errno != ENOTSUP && errno != EINVAL) return outcome(-1);
    return write_out(fd);
}
#endif

}  // namespace

Durability system_durability() {
#if defined(__APPLE__)
    return {write_out, flush_drive_cache};
#elif defined(__linux__)
    // One syncfs writes out every file of the drive and waits for the drive
    // to keep it: far cheaper than an fsync, and its wait, per file.
    return {nullptr, [](int fd) { return outcome(::syncfs(fd)); }};
#else
    return {write_out, write_out};
#endif
}

}  // namespace platform
