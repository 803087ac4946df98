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

constexpr std::string_view FAILURE_PREFIX = "Could not create a working folder. ";

// A folder of another user's is refused with this code: it may be replaced
// by one of our own.
const std::error_code ANOTHER_USERS = std::make_error_code(std::errc::operation_not_permitted);

std::unexpected<platform::Error> refuse(std::string_view reason, std::error_code code = {}) {
    return platform::failure(fmt::format("{}{}", FAILURE_PREFIX, reason), code);
}

// The system's reason, with the folder it concerns: a bare "No such file or
// directory" leaves the user guessing which.
std::unexpected<platform::Error> refuse_with_error(const fs::path& folder, int error) {
    const std::error_code code(error, std::generic_category());
    if (error == ENOTDIR) return refuse(fmt::format("{} is not a folder.", folder.string()), code);
    return refuse(fmt::format("{}: {}", folder.string(), code.message()), code);
}

std::unexpected<platform::Error> belongs_to_another_user(const fs::path& folder) {
    return refuse(fmt::format("{} belongs to another user.", folder.string()), ANOTHER_USERS);
}

// NOTE: the temporary folder may be shared with other users (/tmp). Whoever
// can write to the working folder can plant links or swap the archive between
// its signature check and its unpacking, so only a folder that this user
// alone may change is used.
platform::Status check_private(const fs::path& folder, const struct stat& status) {
    if (status.st_uid != ::geteuid()) return belongs_to_another_user(folder);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse(fmt::format("Other users can write to {}.", folder.string()));
    }
    return {};
}

// What stands at `folder` when it cannot be opened as a folder of its own.
std::unexpected<platform::Error> refuse_unopenable(const fs::path& folder, int open_error) {
    struct stat entry {};
    if (::lstat(folder.c_str(), &entry) == 0) {
        if (entry.st_uid != ::geteuid()) return belongs_to_another_user(folder);
        // NOTE: with O_DIRECTORY a link fails as ENOTDIR on Linux, ELOOP elsewhere.
        if (S_ISLNK(entry.st_mode)) return refuse(fmt::format("{} is a symbolic link.", folder.string()));
    }
    return refuse_with_error(folder, open_error);
}

// Creates `folder` or opens the one there, checks the open folder itself, so
// that what is checked is what is locked, and locks it for this run. A new
// folder is private from the start, whatever the umask: one that others could
// write to would be refused on the next run.
platform::Result<WorkingFolder> open_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse_with_error(folder, errno);
    platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open()) return refuse_unopenable(folder, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return refuse_with_error(folder, errno);
    TRY(check_private(folder, status));
    // NOTE: two runs on one folder would interleave their partial files.
    return lock_for_this_run(folder, std::move(fd), FAILURE_PREFIX);
}

// The temporary folder must be a folder, as the standard library's own
// lookup demands. It comes from the environment, so the message names it.
platform::Status check_temporary_folder(const fs::path& temporary) {
    auto refused = [](std::string reason) { return platform::failure(fmt::format("{}{}", FAILURE_PREFIX, reason)); };
    if (temporary.empty()) return refused("The temporary folder is set to an empty name (check TMPDIR).");
    std::error_code error;
    const auto status = fs::status(temporary, error);
    if (status.type() == fs::file_type::not_found) {
        return refused(fmt::format("The temporary folder {} does not exist.", temporary.string()));
    }
    if (error) return refused(fmt::format("{}: {}", temporary.string(), error.message()));
    if (!fs::is_directory(status)) {
        return refused(fmt::format("The temporary folder {} is not a folder.", temporary.string()));
    }
    return {};
}

}  // namespace

platform::Result<WorkingFolder> create_working_folder(const fs::path& temporary) {
    TRY(check_temporary_folder(temporary));

    auto folder = open_private_folder(temporary / WORKING_FOLDER_NAME);
    // NOTE: in a temporary folder shared by several users, anyone may take the
    // common name first and would otherwise keep this user from ever installing.
    if (!folder && folder.error().code() == ANOTHER_USERS) {
        folder = open_private_folder(temporary / fmt::format("{}-{}", WORKING_FOLDER_NAME, ::geteuid()));
    }
    return folder;
}

}  // namespace payload
