#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace payload {

// "Tessarine Studio is open. Quit it, then try again." while a process runs
// an executable that lies inside `bundle`: replacing the tree under a running
// application would pull its frameworks and resources from under it.
[[nodiscard]] platform::Status check_copy_not_open(const std::filesystem::path& bundle);

// Whether the copy in `applications` (the folder this run claimed) can be
// replaced, asked before anything is downloaded: it must not be open
// (check_copy_not_open), and this user must be able to move it aside and
// remove it, else "The copy of Tessarine Studio in FOLDER belongs to another
// user. Ask them (or an administrator) to update it or remove it, then try
// again." With no copy there, there is nothing to ask.
[[nodiscard]] platform::Status check_copy_replaceable(const std::filesystem::path& applications);

}  // namespace payload
