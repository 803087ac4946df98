#pragma once

// Removing a folder tree without following links.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace platform {

struct TreeRemovalOptions {
    // When given and set, the removal ends as soon as it can, cancelled.
    const std::atomic<bool>* stop = nullptr;
    // The one call that removes an entry, with unlinkat's arguments and
    // result; tests count the attempts or make an entry stick through it.
    std::function<int(int folder, const char* name, int flags)> unlink_at;
    // Where the tree's folder is, as a failure should show it; empty: the
    // failure names what stayed relative to that folder.
    std::filesystem::path shown_in;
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
// A failure names what stayed, "PATH (REASON)" with PATH the first entry
// given up on (the folders above it stay only because it does) relative to
// the folder the tree lies in, below `shown_in` when that is given, and carries the reason's code
// (std::errc::operation_canceled when a stop was asked for); as much as
// could be removed is gone.
[[nodiscard]] Status remove_tree(const std::filesystem::path& path, const TreeRemovalOptions& options = {});

// The same for the entry `name` of the folder open at `folder_descriptor`.
[[nodiscard]] Status remove_tree_at(int folder_descriptor, const std::string& name,
                                    const TreeRemovalOptions& options = {});

}  // namespace platform
