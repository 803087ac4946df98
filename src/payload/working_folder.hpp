#pragma once

// The working folder in the temporary folder, where the archive is kept.

#include <filesystem>

#include "engine/product.hpp"
#include "platform/locked_folder.hpp"
#include "platform/result.hpp"

namespace payload {

inline constexpr const char* WORKING_FOLDER_NAME = engine::SETUP_NAME;

// The working folder of one run, locked against every other run for as long
// as this object lives. Every file in it is reached through its descriptor,
// never through its path, which another user may have swapped since.
using WorkingFolder = platform::LockedFolder;

// The folder `temporary` (the settings' temporary folder) joined with the
// working folder's name, created with its parents when missing (the folder
// itself private to this user) and never removed afterwards. Refuses a folder that is a link,
// belongs to another user or that others may write to, and one that another
// run holds. When another user has taken the shared name, this user's own
// "Tessarine Studio Setup-UID" is used instead, checked the same way.
[[nodiscard]] platform::Result<WorkingFolder> create_working_folder(const std::filesystem::path& temporary);

}  // namespace payload
