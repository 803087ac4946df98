#pragma once

// An open folder under an exclusive lock.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file_descriptor.hpp"
#include "platform/result.hpp"

namespace platform {

// An open folder, held under an exclusive lock for as long as this object
// lives. The lock is an flock on the folder itself: it leaves nothing behind,
// and it ends with the process however the process ends.
class LockedFolder {
public:
    // `folder` is open on a folder found at `path`.
    LockedFolder(std::filesystem::path path, FileDescriptor folder) : path_(std::move(path)), fd_(std::move(folder)) {}

    // Where the folder was when it was opened; for messages only, since anyone
    // who may write to its parent can move it since.
    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return fd_.get(); }

    // Removes the file `name` inside this folder, without following a link.
    // A failure is ignored: callers clear up on the way out.
    void remove_file(std::string_view name) const;

private:
    std::filesystem::path path_;
    FileDescriptor fd_;
};

// Locks `folder` (open on a folder found at `path`) without waiting. Fails with the code `std::errc::operation_would_block` when
// another process or another descriptor holds the lock, else with the
// system's error; the failure's text is the system's.
[[nodiscard]] Result<LockedFolder> lock_folder(std::filesystem::path path, FileDescriptor folder);

}  // namespace platform
