#include "payload/working_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "engine/progress.hpp"

namespace payload {
namespace {

namespace fs = std::filesystem;
using platform::failure;

std::unexpected<std::string> folder_failure(std::string_view reason) {
    return failure(fmt::format("Could not create a working folder. {}", reason));
}

using platform::system_error_text;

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

WorkingFolder::~WorkingFolder() {
    if (fd_ >= 0) ::close(fd_);
}

WorkingFolder::WorkingFolder(WorkingFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

WorkingFolder& WorkingFolder::operator=(WorkingFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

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
    WorkingFolder working(folder, fd);

    // Checked on the open folder itself, so that what is checked is what is locked.
    struct stat status {};
    if (::fstat(fd, &status) != 0) return folder_failure(system_error_text(errno));
    if (auto private_folder = check_private(folder, status); !private_folder) {
        return std::unexpected(private_folder.error());
    }

    // NOTE: two runs on one folder would interleave their partial files and
    // staging folders. The lock is on the folder, not on a file in it, so it
    // leaves nothing behind and no archive name can collide with it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return failure(fmt::format("Another {} setup is already running. Let it finish, then try again.",
                                       engine::PRODUCT_NAME));
        }
        return folder_failure(system_error_text(errno));
    }
    return working;
}

}  // namespace payload
