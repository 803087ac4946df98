#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// The processes whose executable file lies inside `folder`, both compared by
// their real paths (links resolved). A folder that does not exist holds none.
// Processes this user may not inspect (another user's, unless we are root)
// are not seen. Fails only when the list of processes cannot be read.
[[nodiscard]] Result<std::vector<pid_t>> processes_running_from(const std::filesystem::path& folder);

}  // namespace platform
