#include "platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/folder_entry.hpp"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// NOTE: listing a folder needs its read and search bits, removing its
// entries its write bit. Only the owner may give them back, and for a tree
// about to go that is harmless.
void open_up(int parent, const char* name, const struct stat& status) {
    if (status.st_uid != ::geteuid() || (status.st_mode & S_IRWXU) == S_IRWXU) return;
    (void)::fchmodat(parent, name, (status.st_mode & 07777) | S_IRWXU, 0);
}

// Folders are emptied depth first on an explicit stack of open listings, so
// no depth the tree chooses can exhaust the thread's stack.
class TreeRemoval {
public:
    explicit TreeRemoval(int top) : top_(top) {}

    std::error_code remove(const std::string& name) {
        struct stat status {};
        if (::fstatat(top_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? std::error_code() : last_error();
        }
        if (!S_ISDIR(status.st_mode)) {
            if (::unlinkat(top_, name.c_str(), 0) != 0 && errno != ENOENT) return last_error();
            return {};
        }
        enter(name, status, 0);
        while (!open_.empty()) step();
        return first_error_;
    }

private:
    struct OpenFolder {
        DIR* listing;
        std::string name;  // in the folder below it on the stack, or in the top folder
        int listings;      // how often it has been listed
    };

    // Once a folder has been listed and emptied this often and still is not
    // empty, something keeps filling it or hides entries: give up on it.
    static constexpr int MOST_LISTINGS = 3;

    void enter(const std::string& name, const struct stat& status, int listings) {
        int parent = open_.empty() ? top_ : ::dirfd(open_.back().listing);
        open_up(parent, name.c_str(), status);
        int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return note(last_error());
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) {
            note(last_error());
            ::close(fd);
            return;
        }
        open_.push_back({listing, name, listings + 1});
    }

    void step() {
        auto& current = open_.back();
        errno = 0;
        const dirent* entry = ::readdir(current.listing);
        if (entry != nullptr) {
            if (!is_dot_entry(entry->d_name)) remove_entry(::dirfd(current.listing), entry->d_name);
            return;
        }
        if (errno != 0) note(last_error());
        leave();
    }

    void remove_entry(int folder, const char* name) {
        if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) return;
        // A folder: unlinkat says EISDIR on Linux, EPERM elsewhere.
        auto unlink_error = last_error();
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
            enter(name, status, 0);
            return;
        }
        note(unlink_error);
    }

    void leave() {
        auto done = open_.back();
        ::closedir(done.listing);
        open_.pop_back();
        int parent = open_.empty() ? top_ : ::dirfd(open_.back().listing);
        if (::unlinkat(parent, done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return;
        // NOTE: a listing is not guaranteed to return entries that follow one
        // removed while it is read; list the folder again before giving up.
        if ((errno == ENOTEMPTY || errno == EEXIST) && done.listings < MOST_LISTINGS) {
            struct stat status {};
            if (::fstatat(parent, done.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                enter(done.name, status, done.listings);
                return;
            }
        }
        note(last_error());
    }

    void note(std::error_code error) {
        if (!first_error_) first_error_ = error;
    }

    int top_;
    std::vector<OpenFolder> open_;
    std::error_code first_error_;
};

}  // namespace

Status remove_tree_at(int folder_descriptor, const std::string& name) {
    return status_of(TreeRemoval(folder_descriptor).remove(name));
}

Status remove_tree(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    if (parent.empty()) parent = ".";
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return status_of(errno == ENOENT ? std::error_code() : last_error());
    auto removed = remove_tree_at(fd, path.filename().string());
    ::close(fd);
    return removed;
}

}  // namespace platform
