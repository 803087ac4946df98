#pragma once

// Removing a folder tree without following links.

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace platform {

// Removes `path` with everything below it, never following a symbolic link
// (a link is removed, not what it points to). Nothing there is success.
//
// A folder of this user's that lacks its owner's read, write or search bit
// gets them back before its entries go, as its owner would do by hand:
// an archive may well have made a folder read-only, and a tree that could
// not be removed would stand in the way of every later installation.
// A failure is the first one met, with the system's code and text, and as
// much as could be removed is gone.
[[nodiscard]] Status remove_tree(const std::filesystem::path& path);

// The same for the entry `name` of the folder open at `folder_descriptor`.
[[nodiscard]] Status remove_tree_at(int folder_descriptor, const std::string& name);

}  // namespace platform
