#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// What stayed of a tree that could not be removed whole.
struct TreeLeftover {
    // The first entry given up on (the cause: the folders above it stay only
    // because it does), relative to the folder the tree lies in.
    std::string path;
    // Why it stayed; std::errc::operation_canceled when a stop was asked for.
    std::error_code error;
};

// "PATH (REASON)", for a note about what stayed.
std::string describe(const TreeLeftover& leftover);

struct TreeRemovalOptions {
    // When given and set, the removal ends as soon as it can, cancelled.
    const std::atomic<bool>* stop = nullptr;
    // The one call that removes an entry, with unlinkat's arguments and
    // result; tests count the attempts or make an entry stick through it.
    std::function<int(int folder, const char* name, int flags)> unlink_at;
};

// Removes `path` with everything below it, never following a symbolic link
// (a link is removed, not what it points to). Nothing there is success.
//
// A folder of this user's that lacks its owner's read, write or search bit
// gets them back before its entries go, as its owner would do by hand:
// an archive may well have made a folder read-only, and a tree that could
// not be removed would stand in the way of every later installation.
//
// Bounded whatever the tree holds: each entry is tried once, and a folder
// that stays non-empty with nothing in it given up on (its listing may have
// missed entries) is listed at most three times in all; what will not go is
// given up on, and only the folders above it stay. At most a few dozen
// folders are held open however deep the tree is, fewer when the process
// runs short of descriptors.
// Nothing on success; otherwise what stayed, and as much as could be
// removed is gone.
[[nodiscard]] std::optional<TreeLeftover> remove_tree(const std::filesystem::path& path,
                                                      const TreeRemovalOptions& options = {});

// The same for the entry `name` of the folder open at `folder_descriptor`.
[[nodiscard]] std::optional<TreeLeftover> remove_tree_at(int folder_descriptor, const std::string& name,
                                                         const TreeRemovalOptions& options = {});

}  // namespace platform
