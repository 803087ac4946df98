#include "platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/folder_entry.hpp"

namespace platform {
namespace {

// What stayed of a tree that could not be removed whole.
struct TreeLeftover {
    std::string path;  // the first entry given up on
    std::error_code error;
};

std::error_code last_error() { return {errno, std::generic_category()}; }

// NOTE: listing a folder needs its read and search bits, removing its
// entries its write bit. Only the owner may give them back, and for a tree
// about to go that is harmless.
void open_up(int parent, const char* name, const struct stat& status) {
    if (status.st_uid != ::geteuid() || (status.st_mode & S_IRWXU) == S_IRWXU) return;
    (void)::fchmodat(parent, name, (status.st_mode & 07777) | S_IRWXU, 0);
}

bool out_of_descriptors() { return errno == EMFILE || errno == ENFILE; }

int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Folders are emptied depth first on an explicit stack, so no depth the tree
// chooses can exhaust the thread's stack. Only the deepest folders on it are
// held open; one closed to spare descriptors is reached again through ".."
// of the folder below it, proven to be the same folder, and listed afresh.
class TreeRemoval {
public:
    TreeRemoval(int top, const TreeRemovalOptions& options) : top_(top), options_(options) {}

    std::optional<TreeLeftover> remove(const std::string& name) {
        struct stat status {};
        if (::fstatat(top_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return std::nullopt;
            return TreeLeftover{name, last_error()};
        }
        if (!S_ISDIR(status.st_mode)) {
            if (unlink_at(top_, name.c_str(), 0) != 0 && errno != ENOENT) return TreeLeftover{name, last_error()};
            return std::nullopt;
        }
        enter(name, status, 0);
        while (!levels_.empty()) {
            if (options_.stop != nullptr && options_.stop->load()) return stop_here(name);
            step();
        }
        return first_leftover_;
    }

private:
    struct Level {
        std::string name;        // in the level above, or in the top folder
        dev_t device = 0;        // the folder's identity, to prove a reopened one
        ino_t inode = 0;
        DIR* listing = nullptr;  // none while closed to spare descriptors
        int listings = 1;        // times it was listed afresh to retry its removal
        bool holds_leftover = false;
    };

    // Once a folder with nothing given up on has been listed this often and
    // still is not empty, something keeps filling it or hides entries.
    static constexpr int MOST_LISTINGS = 3;
    // Descriptors held for listings, whatever the depth.
    static constexpr std::size_t MOST_OPEN = 32;

    int unlink_at(int folder, const char* name, int flags) const {
        return options_.unlink_at ? options_.unlink_at(folder, name, flags) : ::unlinkat(folder, name, flags);
    }

    int current_folder() const { return levels_.empty() ? top_ : ::dirfd(levels_.back().listing); }

    void enter(const std::string& name, const struct stat& status, int listings) {
        int parent = current_folder();
        open_up(parent, name.c_str(), status);
        int fd = open_folder_at(parent, name.c_str());
        while (fd < 0 && out_of_descriptors() && close_shallowest()) fd = open_folder_at(parent, name.c_str());
        struct stat opened {};
        DIR* listing = fd < 0 || ::fstat(fd, &opened) != 0 ? nullptr : ::fdopendir(fd);
        if (listing == nullptr) {
            auto error = last_error();
            if (fd >= 0) ::close(fd);
            return give_up(name, error);
        }
        levels_.push_back({name, opened.st_dev, opened.st_ino, listing, listings + 1, false});
        if (open_listings() > MOST_OPEN) (void)close_shallowest();
    }

    void step() {
        auto& current = levels_.back();
        errno = 0;
        const dirent* entry = ::readdir(current.listing);
        if (entry == nullptr) {
            if (errno != 0) current.holds_leftover = true;
            return leave();
        }
        if (is_dot_entry(entry->d_name) || given_up_.contains({current.device, current.inode, entry->d_name})) return;
        remove_entry(::dirfd(current.listing), entry->d_name);
    }

    void remove_entry(int folder, const char* name) {
        if (unlink_at(folder, name, 0) == 0 || errno == ENOENT) return;
        // A folder: unlinkat says EISDIR on Linux, EPERM elsewhere.
        auto unlink_error = last_error();
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
            return enter(name, status, 0);
        }
        give_up(name, unlink_error);
    }

    void leave() {
        if (!reopen_parent()) return abandon_closed_levels();
        auto done = levels_.back();
        ::closedir(done.listing);
        levels_.pop_back();
        int parent = current_folder();
        if (unlink_at(parent, done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return;
        auto error = last_error();
        // NOTE: a listing is not guaranteed to return entries that follow one
        // removed while it is read; list the folder again before giving up,
        // unless what it holds is what was given up on.
        struct stat status {};
        if ((errno == ENOTEMPTY || errno == EEXIST) && !done.holds_leftover && done.listings < MOST_LISTINGS &&
            ::fstatat(parent, done.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
            return enter(done.name, status, done.listings);
        }
        give_up(done.name, error);
    }

    // The folder above the current one is open to remove the current one
    // from; when it was closed, it is reopened as the current one's "..",
    // only if that is still the folder it was.
    bool reopen_parent() {
        if (levels_.size() < 2 || levels_[levels_.size() - 2].listing != nullptr) return true;
        auto& parent = levels_[levels_.size() - 2];
        int fd = open_folder_at(current_folder(), "..");
        while (fd < 0 && out_of_descriptors() && close_shallowest()) fd = open_folder_at(current_folder(), "..");
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && status.st_dev == parent.device && status.st_ino == parent.inode) {
            parent.listing = ::fdopendir(fd);
            if (parent.listing != nullptr) return true;
        }
        note("", fd < 0 ? last_error() : std::make_error_code(std::errc::no_such_file_or_directory));
        if (fd >= 0) ::close(fd);
        return false;
    }

    // Without the folder above, the current one cannot be removed, nor can
    // any closed folder above it: they all stay.
    void abandon_closed_levels() {
        ::closedir(levels_.back().listing);
        levels_.pop_back();
        while (!levels_.empty() && levels_.back().listing == nullptr) levels_.pop_back();
        if (!levels_.empty()) levels_.back().holds_leftover = true;
    }

    std::optional<TreeLeftover> stop_here(const std::string& name) {
        for (const auto& level : levels_) {
            if (level.listing != nullptr) ::closedir(level.listing);
        }
        levels_.clear();
        return TreeLeftover{name, std::make_error_code(std::errc::operation_canceled)};
    }

    // Closes the listing nearest the top, never the current one's. False when
    // there is none to close.
    bool close_shallowest() {
        for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
            if (levels_[i].listing == nullptr) continue;
            ::closedir(levels_[i].listing);
            levels_[i].listing = nullptr;
            return true;
        }
        return false;
    }

    std::size_t open_listings() const {
        std::size_t open = 0;
        for (const auto& level : levels_) open += level.listing != nullptr ? 1 : 0;
        return open;
    }

    // `name` in the current folder will not go: it is never tried again, and
    // the folders above it are not listed again for it.
    void give_up(const std::string& name, std::error_code error) {
        note(name, error);
        if (levels_.empty()) return;
        auto& current = levels_.back();
        current.holds_leftover = true;
        given_up_.insert({current.device, current.inode, name});
    }

    // `name` in the current folder stays; with no name, the current folder.
    void note(const std::string& name, std::error_code error) {
        if (first_leftover_) return;
        std::string path;
        for (const auto& level : levels_) path += (path.empty() ? "" : "/") + level.name;
        if (!name.empty()) path += (path.empty() ? "" : "/") + name;
        first_leftover_ = TreeLeftover{path, error};
    }

    int top_;
    const TreeRemovalOptions& options_;
    std::vector<Level> levels_;
    std::set<std::tuple<dev_t, ino_t, std::string>> given_up_;
    std::optional<TreeLeftover> first_leftover_;
};

// "PATH (REASON)", PATH relative to the folder the tree lies in, below
// `shown_in` when that is given.
Status leftover_failure(const std::optional<TreeLeftover>& leftover, const std::filesystem::path& shown_in) {
    if (!leftover) return {};
    auto path = shown_in.empty() ? leftover->path : (shown_in / leftover->path).string();
    return failure(path + " (" + leftover->error.message() + ")", leftover->error);
}

}  // namespace

Status remove_tree_at(int folder_descriptor, const std::string& name, const TreeRemovalOptions& options) {
    return leftover_failure(TreeRemoval(folder_descriptor, options).remove(name), options.shown_in);
}

Status remove_tree(const std::filesystem::path& path, const TreeRemovalOptions& options) {
    auto parent = path.parent_path();
    if (parent.empty()) parent = ".";
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return leftover_failure(TreeLeftover{path.filename().string(), last_error()}, options.shown_in);
    }
    auto removed = remove_tree_at(fd, path.filename().string(), options);
    ::close(fd);
    return removed;
}

}  // namespace platform
