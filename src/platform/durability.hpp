#pragma once

// Making what was written survive a power loss.

#include <functional>

#include "platform/result.hpp"

namespace platform {

// Makes what this program wrote survive a power loss or a panic in the
// seconds after, not only the end of the process: a process that dies
// leaves its writes in the system's cache, a machine that dies does not.
// Two steps, so that a whole tree of files costs one wait for the drive
// where the system allows it.
struct Durability {
    // Hands one written file or folder, open at `fd`, to the drive (fsync).
    // Empty where `settle` alone covers every file of the drive.
    std::function<Status(int fd)> hand_over;
    // Returns once everything handed over on the drive of `fd`, and the
    // entries of the folder open at `fd`, are on the drive's permanent
    // storage.
    std::function<Status(int fd)> settle;
};

// The system's: on Linux no step per file and one syncfs of the drive to
// settle; on a Mac fsync per file and F_FULLFSYNC to settle, since fsync
// there leaves the data in the drive's own cache, where a power loss takes it.
Durability system_durability();

}  // namespace platform
