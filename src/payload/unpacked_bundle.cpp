#include "payload/unpacked_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "payload/tree_walk.hpp"
#include "platform/descriptor_io.hpp"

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

// A bundle folder of ours that the archive left without its owner's read
// and search bits could not even be opened to give it its mode.
void open_bundle_folder_to_owner(const std::filesystem::path& bundle) {
    struct stat status {};
    if (::lstat(bundle.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return;
    if ((status.st_mode & S_IRWXU) != S_IRWXU) (void)::chmod(bundle.c_str(), (status.st_mode & 07777) | S_IRWXU);
}

}  // namespace

bool has_bundle_info(const std::filesystem::path& bundle) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(bundle / "Contents" / "Info.plist", ignored);
}

BundleSurvey survey_unpacked_bundle(const std::filesystem::path& bundle, unsigned walkers,
                                    const platform::Durability* durability) {
    open_bundle_folder_to_owner(bundle);
    int folder = open_folder_at(AT_FDCWD, bundle.c_str());
    if (folder < 0) return {0, platform::failure(NOT_THE_APPLICATION)};
    // Walked first: the walk gives every folder, Contents too, its mode.
    auto tally = walk_tree(platform::duplicate(folder).value_or(platform::FileDescriptor()),
                           {.walkers = walkers, .judge = is_acceptable, .share_modes = true, .durability = durability});
    const bool has_info = has_info_plist(folder);
    ::close(folder);
    if (!has_info) return {tally.bytes, platform::failure(NOT_THE_APPLICATION)};
    if (!tally.all_judged_fit) return {tally.bytes, platform::failure(NOT_CLEAN)};
    return {tally.bytes, {}};
}

}  // namespace payload
