#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Whether this user may move the entry `name` of `folder` into another
// folder and then remove it with everything below it, as the system's rules
// for changing folders say:
// - every folder in the tree that holds entries (and the top one, whose ".."
//   a move into another folder changes) must be this user's, since an owner
//   may give himself back the bits it lacks, or readable, writable and
//   searchable by this user;
// - from a folder with the sticky bit set (the tree's own folders and
//   `folder` itself), only the folder's owner or the entry's may take the
//   entry out.
// Root may do all of it. Nothing at `name` is removable. A failure other
// than a refused permission counts as removable: the removal itself then
// says what is wrong.
[[nodiscard]] bool user_may_remove_tree(const std::filesystem::path& folder, const std::string& name);

}  // namespace platform
