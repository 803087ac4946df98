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

Result<LockedFolder> lock_folder(std::filesystem::path path, FileDescriptor descriptor) {
    LockedFolder folder(std::move(path), std::move(descriptor));
    // NOTE: flock locks belong to the open file description, so a second
    // descriptor of this same process is turned away like another process.
    if (::flock(folder.descriptor(), LOCK_EX | LOCK_NB) != 0) return system_failure("", errno);
    return folder;
}

}  // namespace platform
