#pragma once

// The system's list of processes, for running_processes: read from /proc
// here, asked of the kernel on a Mac (process_list_mac.cpp).

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Every process the system lists. Fails when the list cannot be read.
[[nodiscard]] Result<std::vector<pid_t>> all_processes();

// The path the process's executable was started from; empty when it has
// ended or is not this user's to inspect.
std::string executable_of(pid_t pid);

}  // namespace platform
