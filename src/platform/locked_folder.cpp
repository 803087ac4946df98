#include "platform/locked_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform {

void LockedFolder::remove_file(std::string_view name) const {
    (void)::unlinkat(fd_.get(), std::string(name).c_str(), 0);
}

std::expected<LockedFolder, std::error_code> lock_folder(std::filesystem::path path, int descriptor) {
    LockedFolder folder(std::move(path), descriptor);
    // NOTE: flock locks belong to the open file description, so a second
    // descriptor of this same process is turned away like another process.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return folder;
}

}  // namespace platform
