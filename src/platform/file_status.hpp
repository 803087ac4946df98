#pragma once

// What a file's status says, read the same way on every system.

#include <sys/stat.h>
#include <time.h>

namespace platform {

// When the file's status last changed (its ctime), to the nanosecond.
// NOTE: the field has another name on macOS than in POSIX.
inline struct timespec status_change_time(const struct stat& status) {
#if defined(__APPLE__)
    return status.st_ctimespec;
#else
    return status.st_ctim;
#endif
}

}  // namespace platform
