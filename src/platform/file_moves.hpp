#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// Renames `from` to `to` (same volume), replacing an empty folder or a file at
// `to` as the system's rename does. Empty on success.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two existing paths in one step, so that neither is ever missing.
// Empty on success; fails where the system or the volume cannot swap (then
// the caller moves them one at a time).
std::error_code exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

// The same two moves between names inside the open folder `folder`: they
// reach the folder that was opened, even when it has been moved or its path
// now leads elsewhere.
std::error_code rename_in_folder(int folder, const std::string& from, const std::string& to);
std::error_code exchange_in_folder(int folder, const std::string& first, const std::string& second);

}  // namespace platform
