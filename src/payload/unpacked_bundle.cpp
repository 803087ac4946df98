#include "payload/unpacked_bundle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace payload {
namespace {

constexpr const char* NOT_THE_APPLICATION = "The download did not contain the application it should have.";
constexpr const char* NOT_CLEAN = "The download did not unpack cleanly. Nothing was changed.";

int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool has_info_plist(int bundle) {
    int contents = open_folder_at(bundle, "Contents");
    if (contents < 0) return false;
    struct stat status {};
    bool regular = ::fstatat(contents, "Info.plist", &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
    ::close(contents);
    return regular;
}

// NOTE: run as root, tar would make whatever the archive describes; the
// unpacking asks it not to restore owners and set-ID bits, and this catches
// anything that a tar slips through anyway. Set-ID bits on a folder only pick
// the group of new files (and are inherited from a parent that has them).
bool is_acceptable(const struct stat& status) {
    if (status.st_uid != ::geteuid()) return false;
    if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) return true;
    return S_ISREG(status.st_mode) && (status.st_mode & (S_ISUID | S_ISGID)) == 0;
}

// The folders on the way down, each open through its parent; an explicit
// stack, so that no depth the archive chooses can exhaust the thread's stack.
class OpenFolders {
public:
    OpenFolders() = default;
    OpenFolders(const OpenFolders&) = delete;
    OpenFolders& operator=(const OpenFolders&) = delete;
    ~OpenFolders() {
        for (DIR* listing : listings_) ::closedir(listing);
    }

    // Takes over `folder`.
    bool push(int folder) {
        DIR* listing = ::fdopendir(folder);
        if (listing == nullptr) {
            ::close(folder);
            return false;
        }
        listings_.push_back(listing);
        return true;
    }
    void pop() {
        ::closedir(listings_.back());
        listings_.pop_back();
    }
    bool empty() const { return listings_.empty(); }
    DIR* innermost() const { return listings_.back(); }

private:
    std::vector<DIR*> listings_;
};

// Every entry from the folder open at `root` (taken over) down.
bool tree_is_acceptable(int root) {
    OpenFolders folders;
    struct stat status {};
    if (::fstat(root, &status) != 0 || !is_acceptable(status)) {
        ::close(root);
        return false;
    }
    if (!folders.push(root)) return false;
    while (!folders.empty()) {
        errno = 0;
        const dirent* entry = ::readdir(folders.innermost());
        if (entry == nullptr) {
            if (errno != 0) return false;
            folders.pop();
            continue;
        }
        if (std::string_view name = entry->d_name; name == "." || name == "..") continue;
        int parent = ::dirfd(folders.innermost());
        if (::fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !is_acceptable(status)) {
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            int child = open_folder_at(parent, entry->d_name);
            if (child < 0 || !folders.push(child)) return false;
        }
    }
    return true;
}

}  // namespace

platform::Status check_unpacked_bundle(const std::filesystem::path& bundle) {
    int folder = open_folder_at(AT_FDCWD, bundle.c_str());
    if (folder < 0) return platform::failure(NOT_THE_APPLICATION);
    if (!has_info_plist(folder)) {
        ::close(folder);
        return platform::failure(NOT_THE_APPLICATION);
    }
    if (!tree_is_acceptable(folder)) return platform::failure(NOT_CLEAN);
    return {};
}

}  // namespace payload
