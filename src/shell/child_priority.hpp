#pragma once

// Scheduling priority of this process's children, on Linux (/proc).

#include <string_view>

#include "platform/result.hpp"

namespace shell {

// Raises the nice value of every thread of every direct child process of
// this one whose executable file is named `executable` to `nice`, leaving
// threads that are already at `nice` or above as they are. Threads the child
// starts later take the value of the thread that starts them. Lowering a
// priority needs no privilege; raising it again would. The number of child
// processes found; fails only when /proc cannot be read.
[[nodiscard]] platform::Result<int> lower_children_priority(std::string_view executable, int nice);

}  // namespace shell
