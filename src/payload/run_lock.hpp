#pragma once

// The lock that keeps two runs of the setup program out of one folder.

#include <filesystem>
#include <string_view>

#include "platform/locked_folder.hpp"
#include "platform/result.hpp"

namespace payload {

// Locks `folder` (open at `descriptor`) for this run, so
// that no other run of the setup program uses it meanwhile. Another run
// holding it gives "Another Tessarine Studio setup is already running. Let it
// finish, then try again."; any other failure gives `failure_prefix` followed
// by the system's text.
[[nodiscard]] platform::Result<platform::LockedFolder> lock_for_this_run(std::filesystem::path folder,
                                                                         platform::FileDescriptor descriptor,
                                                                         std::string_view failure_prefix);

}  // namespace payload
