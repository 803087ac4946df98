#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// Removes `path` with everything below it, never following a symbolic link
// (a link is removed, not what it points to). Nothing there is success.
//
// A folder of this user's that lacks its owner's read, write or search bit
// gets them back before its entries go, as its owner would do by hand:
// an archive may well have made a folder read-only, and a tree that could
// not be removed would stand in the way of every later installation.
// Empty on success; otherwise the first failure, and as much as could be
// removed is gone.
[[nodiscard]] std::error_code remove_tree(const std::filesystem::path& path);

// The same for the entry `name` of the folder open at `folder_descriptor`.
[[nodiscard]] std::error_code remove_tree_at(int folder_descriptor, const std::string& name);

}  // namespace platform
