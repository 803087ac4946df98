#pragma once

// Renames and exchanges of paths, with the system's own error on failure.

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace platform {

// Renames `from` to `to` (same volume), replacing an empty folder or a file at
// `to` as the system's rename does. A failure carries the system's code
// and text.
[[nodiscard]] Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two existing paths in one step, so that neither is ever missing.
// Fails where the system or the volume cannot swap (then
// the caller moves them one at a time).
[[nodiscard]] Status exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

// The same two moves between names inside the open folder `folder`: they
// reach the folder that was opened, even when it has been moved or its path
// now leads elsewhere.
[[nodiscard]] Status rename_in_folder(int folder, const std::string& from, const std::string& to);
[[nodiscard]] Status exchange_in_folder(int folder, const std::string& first, const std::string& second);

}  // namespace platform
