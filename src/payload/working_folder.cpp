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
using platform::system_error_text;

constexpr std::string_view FAILURE_PREFIX = "Could not create a working folder. ";

// Why a folder was refused; a folder of another user's may be replaced by one of our own.
struct Refusal {
    bool another_users = false;
    std::string message;
};

std::unexpected<Refusal> refuse(std::string_view reason, bool another_users = false) {
    return std::unexpected(Refusal{another_users, fmt::format("{}{}", FAILURE_PREFIX, reason)});
}

// The system's reason, with the folder it concerns: a bare "No such file or
// directory" leaves the user guessing which.
std::unexpected<Refusal> refuse_with_error(const fs::path& folder, int error) {
    if (error == ENOTDIR) return refuse(fmt::format("{} is not a folder.", folder.string()));
    return refuse(fmt::format("{}: {}", folder.string(), system_error_text(error)));
}

std::unexpected<Refusal> belongs_to_another_user(const fs::path& folder) {
    return refuse(fmt::format("{} belongs to another user.", folder.string()), true);
}

// NOTE: the temporary folder may be shared with other users (/tmp). Whoever
// can write to the working folder can plant links or swap the archive between
// its signature check and its unpacking, so only a folder that this user
// alone may change is used.
std::expected<void, Refusal> check_private(const fs::path& folder, const struct stat& status) {
    if (status.st_uid != ::geteuid()) return belongs_to_another_user(folder);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse(fmt::format("Other users can write to {}.", folder.string()));
    }
    return {};
}

// What stands at `folder` when it cannot be opened as a folder of its own.
std::unexpected<Refusal> refuse_unopenable(const fs::path& folder, int open_error) {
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
std::expected<WorkingFolder, Refusal> open_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse_with_error(folder, errno);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse_unopenable(folder, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        auto error = errno;
        ::close(fd);
        return refuse_with_error(folder, error);
    }
    if (auto private_folder = check_private(folder, status); !private_folder) {
        ::close(fd);
        return std::unexpected(private_folder.error());
    }
    // NOTE: two runs on one folder would interleave their partial files.
    auto locked = lock_for_this_run(folder, fd, FAILURE_PREFIX);
    if (!locked) return std::unexpected(Refusal{false, locked.error()});
    return std::move(*locked);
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
    if (auto usable = check_temporary_folder(temporary); !usable) return platform::failure(usable.error());

    auto folder = open_private_folder(temporary / WORKING_FOLDER_NAME);
    // NOTE: in a temporary folder shared by several users, anyone may take the
    // common name first and would otherwise keep this user from ever installing.
    if (!folder && folder.error().another_users) {
        folder = open_private_folder(temporary / fmt::format("{}-{}", WORKING_FOLDER_NAME, ::geteuid()));
    }
    if (!folder) return platform::failure(folder.error().message);
    return std::move(*folder);
}

}  // namespace payload
