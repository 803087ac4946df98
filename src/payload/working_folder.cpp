#include "payload/working_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "payload/run_lock.hpp"

namespace payload {
namespace {

namespace fs = std::filesystem;
using platform::failure;
using platform::system_error_text;

constexpr std::string_view FAILURE_PREFIX = "Could not create a working folder. ";

std::unexpected<std::string> folder_failure(std::string_view reason) {
    return failure(fmt::format("{}{}", FAILURE_PREFIX, reason));
}

// NOTE: the temporary folder may be shared with other users (/tmp). Whoever
// can write to the working folder can plant links or swap the archive between
// its signature check and its unpacking, so only a folder that this user
// alone may change is used.
platform::Status check_private(const fs::path& folder, const struct stat& status) {
    if (status.st_uid != ::geteuid()) return folder_failure(fmt::format("{} belongs to another user.", folder.string()));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return folder_failure(fmt::format("Other users can write to {}.", folder.string()));
    }
    return {};
}

}  // namespace

platform::Result<WorkingFolder> create_working_folder() {
    std::error_code error;
    auto temporary = fs::temp_directory_path(error);
    if (error) return folder_failure(error.message());
    auto folder = temporary / WORKING_FOLDER_NAME;

    // Private from the start, whatever the umask: a folder that others could
    // write to would be refused below on the next run.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folder_failure(system_error_text(errno));

    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        auto open_error = errno;
        // NOTE: with O_DIRECTORY a link fails as ENOTDIR on Linux, ELOOP elsewhere.
        struct stat link {};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return folder_failure(fmt::format("{} is a symbolic link.", folder.string()));
        }
        return folder_failure(system_error_text(open_error));
    }

    // Checked on the open folder itself, so that what is checked is what is locked.
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        auto stat_error = errno;
        ::close(fd);
        return folder_failure(system_error_text(stat_error));
    }
    if (auto private_folder = check_private(folder, status); !private_folder) {
        ::close(fd);
        return std::unexpected(private_folder.error());
    }
    // NOTE: two runs on one folder would interleave their partial files and
    // staging folders.
    return lock_for_this_run(folder, fd, FAILURE_PREFIX);
}

}  // namespace payload
