#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Renames `from` to `to` (same volume), replacing an empty folder or a file at
// `to` as the system's rename does. Empty on success.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two existing paths in one step, so that neither is ever missing.
// Empty on success; fails where the system or the volume cannot swap (then
// the caller moves them one at a time).
std::error_code exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace platform
