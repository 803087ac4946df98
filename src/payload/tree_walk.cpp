#include "payload/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/folder_entry.hpp"

namespace payload {
namespace {

// NOTE: one status query per file is the whole cost of a walk, so the walk
// spreads folders over a few threads, works on descriptors relative to each
// folder (no path building, no exceptions) and, when it only sizes, takes
// the kind from the listing where the file system gives it.

struct PendingFolder {
    int fd = -1;
    bool top = false;
};

// Folders waiting for a walker. A walker hands a subfolder over only while
// another walker stands idle, so the open descriptors stay bounded by the
// depth of the tree times the walkers, however wide the tree is.
class FolderQueue {
public:
    explicit FolderQueue(PendingFolder root) { pending_.push_back(root); }

    // True when an idle walker will take `folder`; otherwise the caller walks it.
    bool offer(PendingFolder folder) {
        {
            std::lock_guard hold(lock_);
            if (idle_ <= pending_.size()) return false;
            pending_.push_back(folder);
        }
        changed_.notify_one();
        return true;
    }

    // The next folder to walk, or none once nothing is pending and no walker
    // could hand over more.
    std::optional<PendingFolder> take() {
        std::unique_lock hold(lock_);
        ++idle_;
        changed_.wait(hold, [this] { return !pending_.empty() || busy_ == 0; });
        --idle_;
        if (pending_.empty()) return std::nullopt;
        auto folder = pending_.back();
        pending_.pop_back();
        ++busy_;
        return folder;
    }

    // The folder last taken by this walker has been walked.
    void done() {
        bool all_done = false;
        {
            std::lock_guard hold(lock_);
            all_done = --busy_ == 0 && pending_.empty();
        }
        if (all_done) changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PendingFolder> pending_;
    std::size_t idle_ = 0;
    unsigned busy_ = 0;
};

// What a listing says an entry is.
enum class ListedKind { folder, regular_file, other, unknown };

// NOTE: the kind in a listing (d_type and its DT_ names) is an extension.
// macOS always has it; glibc shows it only to programs that ask for more
// than POSIX, and some file systems leave it unknown. Without it, every
// entry's kind comes from its status.
ListedKind listed_kind(const dirent& entry) {
#if defined(DT_UNKNOWN)
    switch (entry.d_type) {
        case DT_DIR: return ListedKind::folder;
        case DT_REG: return ListedKind::regular_file;
        case DT_UNKNOWN: return ListedKind::unknown;
        default: return ListedKind::other;
    }
#else
    (void)entry;
    return ListedKind::unknown;
#endif
}

int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The mode an installed file should have; nothing for links and the rest.
std::optional<mode_t> shared_mode(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return 0755;
    if (S_ISREG(status.st_mode)) return (status.st_mode & S_IXUSR) != 0 ? 0755 : 0644;
    return std::nullopt;
}

// NOTE: unpacked as this user, the files carry the archive's modes limited by
// this user's umask (077 is not rare), and the bundle would then be closed to
// the other accounts of a shared Applications folder. A folder gets its mode
// before it is opened, so that one the archive made unreadable can be walked.
bool share_mode(int parent, const char* name, const struct stat& status) {
    auto wanted = shared_mode(status);
    if (!wanted || (status.st_mode & 07777) == *wanted) return true;
    return name == nullptr ? ::fchmod(parent, *wanted) == 0 : ::fchmodat(parent, name, *wanted, 0) == 0;
}

// NOTE: a file is opened only to hand it over, read-only and without
// following a link; where the drive is settled in one step, nothing is opened.
bool hand_over(const platform::Durability* durability, int parent, const char* name, const struct stat& status) {
    if (durability == nullptr || !durability->hand_over) return true;
    if (S_ISDIR(status.st_mode) && name == nullptr) return durability->hand_over(parent).has_value();
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return true;
    int fd = ::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool handed = durability->hand_over(fd).has_value();
    ::close(fd);
    return handed;
}

// One thread's share of the walk: folders taken from the queue, each walked
// depth first on a stack of its own.
class Walker {
public:
    Walker(const TreeWalk& how, FolderQueue& queue) : how_(how), queue_(queue) {}

    TreeTally walk_queued() {
        while (auto folder = queue_.take()) {
            walk(*folder);
            queue_.done();
        }
        return tally_;
    }

private:
    struct OpenFolder {
        DIR* listing;
        bool top;
    };

    void walk(PendingFolder start) {
        std::vector<OpenFolder> open;
        auto push = [&](PendingFolder folder) {
            DIR* listing = ::fdopendir(folder.fd);
            if (listing == nullptr) {
                ::close(folder.fd);
                unfit();
                return;
            }
            open.push_back({listing, folder.top});
        };
        push(start);
        while (!open.empty()) {
            if (how_.stop != nullptr && how_.stop->stop_requested()) {
                tally_.stopped = true;
                for (const auto& folder : open) ::closedir(folder.listing);
                return;
            }
            errno = 0;
            const dirent* entry = ::readdir(open.back().listing);
            if (entry == nullptr) {
                if (errno != 0) unfit();
                ::closedir(open.back().listing);
                open.pop_back();
                continue;
            }
            if (platform::is_dot_entry(entry->d_name)) continue;
            int child = visit(::dirfd(open.back().listing), *entry, open.back().top);
            if (child >= 0 && !queue_.offer({child, false})) push({child, false});
        }
    }

    // Counts or judges one entry; a subfolder to walk comes back open.
    int visit(int parent, const dirent& entry, bool in_top) {
        const bool judging = how_.judge != nullptr;
        const ListedKind kind = listed_kind(entry);
        if (!judging && kind == ListedKind::other) return -1;
        if (judging || kind != ListedKind::folder) {
            struct stat status {};
            if (::fstatat(parent, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                unfit();
                return -1;
            }
            if (judging && !how_.judge(status)) unfit();
            if (judging && how_.share_modes && !share_mode(parent, entry.d_name, status)) unfit();
            if (judging && !hand_over(how_.durability, parent, entry.d_name, status)) unfit();
            if (S_ISREG(status.st_mode)) tally_.bytes += static_cast<std::uint64_t>(status.st_size);
            if (!S_ISDIR(status.st_mode)) return -1;
        }
        if (in_top && entry.d_name == how_.leave_out) return -1;
        int child = open_folder_at(parent, entry.d_name);
        if (child < 0) unfit();
        return child;
    }

    void unfit() { tally_.all_judged_fit = false; }

    const TreeWalk& how_;
    FolderQueue& queue_;
    TreeTally tally_;
};

}  // namespace

TreeTally walk_tree(platform::FileDescriptor folder, const TreeWalk& how) {
    // From here on the queue owns it, with every folder below it.
    const int folder_descriptor = folder.release();
    bool top_fits = true;
    if (how.judge) {
        struct stat status {};
        top_fits = ::fstat(folder_descriptor, &status) == 0 && how.judge(status) &&
                   (!how.share_modes || share_mode(folder_descriptor, nullptr, status)) &&
                   hand_over(how.durability, folder_descriptor, nullptr, status);
    }
    FolderQueue queue({folder_descriptor, true});
    std::vector<Walker> helpers(std::max(how.walkers, 1u) - 1, Walker(how, queue));
    std::vector<TreeTally> helper_tallies(helpers.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        try {
            threads.emplace_back([&, i] { helper_tallies[i] = helpers[i].walk_queued(); });
        } catch (const std::system_error&) {
            break;  // fewer walkers only make the walk slower
        }
    }
    TreeTally total = Walker(how, queue).walk_queued();
    total.all_judged_fit = total.all_judged_fit && top_fits;
    for (auto& thread : threads) thread.join();
    for (const auto& tally : helper_tallies) {
        total.bytes += tally.bytes;
        total.all_judged_fit = total.all_judged_fit && tally.all_judged_fit;
        total.stopped = total.stopped || tally.stopped;
    }
    return total;
}

}  // namespace payload
