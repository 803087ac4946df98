#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "payload/unpack.hpp"

namespace payload {
namespace {

// NOTE: the watcher walks a tree that tar is still writing, every 400 ms, so the
// walk works on descriptors relative to each folder (no path building, no
// exceptions) and takes the kind from the listing where the file system gives it.
std::uint64_t folder_bytes(int folder_fd);

std::uint64_t entry_bytes(int folder_fd, const dirent& entry) {
    unsigned char kind = entry.d_type;
    if (kind != DT_UNKNOWN && kind != DT_DIR && kind != DT_REG) return 0;
    struct stat status {};
    if (kind != DT_DIR) {
        if (fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        if (S_ISREG(status.st_mode)) return static_cast<std::uint64_t>(status.st_size);
        if (!S_ISDIR(status.st_mode)) return 0;
    }
    int child = openat(folder_fd, entry.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return 0;
    return folder_bytes(child);
}

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Takes ownership of `folder_fd`.
std::uint64_t folder_bytes(int folder_fd) {
    DIR* listing = fdopendir(folder_fd);
    if (listing == nullptr) {
        close(folder_fd);
        return 0;
    }
    std::uint64_t total = 0;
    while (const dirent* entry = readdir(listing)) {
        if (!is_dot_entry(entry->d_name)) total += entry_bytes(folder_fd, *entry);
    }
    closedir(listing);
    return total;
}

}  // namespace

std::uint64_t tree_size(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return folder_bytes(fd);
}

}  // namespace payload
