#include "payload/tree_size.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace payload {
namespace {

// NOTE: the watcher walks a tree that tar is still writing, every 400 ms, and
// the unpacking waits for its last walk once tar has ended. One status query
// per file is the whole cost, so the walk spreads folders over a few threads,
// works on descriptors relative to each folder (no path building, no
// exceptions) and takes the kind from the listing where the file system gives it.
constexpr unsigned MOST_WALKERS = 4;

// Folders waiting for a walker. A walker hands a subfolder over only while
// another walker stands idle, so the open descriptors stay bounded by the
// depth of the tree times the walkers, however wide the tree is.
class FolderQueue {
public:
    explicit FolderQueue(int root_fd) { pending_.push_back(root_fd); }

    // True when an idle walker will take `folder_fd`; otherwise the caller walks it.
    bool offer(int folder_fd) {
        {
            std::lock_guard hold(lock_);
            if (idle_ <= pending_.size()) return false;
            pending_.push_back(folder_fd);
        }
        changed_.notify_one();
        return true;
    }

    // The next folder to walk, or -1 once nothing is pending and no walker
    // could hand over more.
    int take() {
        std::unique_lock hold(lock_);
        ++idle_;
        changed_.wait(hold, [this] { return !pending_.empty() || busy_ == 0; });
        --idle_;
        if (pending_.empty()) return -1;
        int folder_fd = pending_.back();
        pending_.pop_back();
        ++busy_;
        return folder_fd;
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
    std::vector<int> pending_;
    std::size_t idle_ = 0;
    unsigned busy_ = 0;
};

std::uint64_t folder_bytes(int folder_fd, FolderQueue& queue);

std::uint64_t entry_bytes(int folder_fd, const dirent& entry, FolderQueue& queue) {
    unsigned char kind = entry.d_type;
    if (kind != DT_UNKNOWN && kind != DT_DIR && kind != DT_REG) return 0;
    struct stat status {};
    if (kind != DT_DIR) {
        if (fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        if (S_ISREG(status.st_mode)) return static_cast<std::uint64_t>(status.st_size);
        if (!S_ISDIR(status.st_mode)) return 0;
    }
    int child = openat(folder_fd, entry.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0 || queue.offer(child)) return 0;
    return folder_bytes(child, queue);
}

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Takes ownership of `folder_fd`.
std::uint64_t folder_bytes(int folder_fd, FolderQueue& queue) {
    DIR* listing = fdopendir(folder_fd);
    if (listing == nullptr) {
        close(folder_fd);
        return 0;
    }
    std::uint64_t total = 0;
    while (const dirent* entry = readdir(listing)) {
        if (!is_dot_entry(entry->d_name)) total += entry_bytes(folder_fd, *entry, queue);
    }
    closedir(listing);
    return total;
}

std::uint64_t walk_queued_folders(FolderQueue& queue) {
    std::uint64_t total = 0;
    for (int folder_fd; (folder_fd = queue.take()) >= 0; queue.done()) total += folder_bytes(folder_fd, queue);
    return total;
}

}  // namespace

unsigned all_walkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, MOST_WALKERS);
}

std::uint64_t tree_size(const std::filesystem::path& folder) {
    return tree_size(folder, all_walkers());
}

std::uint64_t tree_size(const std::filesystem::path& folder, unsigned walkers) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    FolderQueue queue(fd);
    std::vector<std::uint64_t> helper_totals(std::max(walkers, 1u) - 1, 0);
    std::vector<std::thread> helpers;
    for (auto& helper_total : helper_totals) {
        try {
            helpers.emplace_back([&queue, &helper_total] { helper_total = walk_queued_folders(queue); });
        } catch (const std::system_error&) {
            break;  // fewer walkers only make the walk slower
        }
    }
    std::uint64_t total = walk_queued_folders(queue);
    for (auto& helper : helpers) helper.join();
    for (auto helper_total : helper_totals) total += helper_total;
    return total;
}

}  // namespace payload
