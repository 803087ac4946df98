#include "platform/removable_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

bool ours(const struct stat& status) { return status.st_uid == ::geteuid(); }

// Whether this user may change the entries of the folder at `path`.
bool may_change(const fs::path& path, const struct stat& status) {
    if (ours(status)) return true;
    // NOTE: AT_EACCESS asks for the rights of who we act as, not of who
    // started us, and counts access lists where the system has them.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0) return true;
    return errno != EACCES && errno != EPERM;
}

// Whether this user may take `entry` out of the folder with status `parent`,
// as far as the sticky bit decides.
bool sticky_allows(const struct stat& parent, const struct stat& entry) {
    if ((parent.st_mode & S_ISVTX) == 0 || ::geteuid() == 0) return true;
    return ours(parent) || ours(entry);
}

bool status_of(const fs::path& path, struct stat& status) {
    return ::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

struct Folder {
    fs::path path;
    struct stat status;
    bool top = false;
};

struct Entry {
    fs::path path;
    struct stat status;
};

struct Listing {
    std::size_t entries = 0;
    std::vector<Entry> looked_at;
};

// How many entries the folder holds, with the status of those that matter:
// every folder, and in a folder with the sticky bit every entry. Nothing
// when it cannot be listed.
std::optional<Listing> list_folder(const fs::path& folder, bool sticky) {
    Listing listing;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        ++listing.entries;
        // NOTE: the kind comes from the listing where it says one, so the
        // files of a large bundle are counted without a status each.
        std::error_code kind_error;
        bool is_folder = !it->is_symlink(kind_error) && it->is_directory(kind_error);
        if (!is_folder && !sticky) continue;
        struct stat status {};
        if (status_of(it->path(), status)) listing.looked_at.push_back({it->path(), status});
    }
    if (error) return std::nullopt;
    return listing;
}

}  // namespace

bool user_may_remove_tree(const fs::path& folder, const std::string& name) {
    struct stat parent {}, top {};
    if (!status_of(folder, parent) || !status_of(folder / name, top)) return true;
    if (!sticky_allows(parent, top)) return false;
    // Depth first on an explicit stack, one folder open at a time: no depth
    // the tree chooses can exhaust the stack or the descriptors.
    std::vector<Folder> folders;
    if (S_ISDIR(top.st_mode)) folders.push_back({folder / name, top, true});
    while (!folders.empty()) {
        auto current = std::move(folders.back());
        folders.pop_back();
        auto listing = list_folder(current.path, (current.status.st_mode & S_ISVTX) != 0);
        // NOTE: an empty folder goes with its parent's write bit alone; the
        // top one must change to move into another folder.
        bool needs_change = current.top || !listing || listing->entries > 0;
        if (needs_change && !may_change(current.path, current.status)) return false;
        if (!listing) continue;
        for (auto& entry : listing->looked_at) {
            if (!sticky_allows(current.status, entry.status)) return false;
            if (S_ISDIR(entry.status.st_mode)) folders.push_back({std::move(entry.path), entry.status});
        }
    }
    return true;
}

}  // namespace platform
