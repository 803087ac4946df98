#pragma once

#include <cstddef>
#include <functional>

#include "platform/result.hpp"

namespace platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// Fails with the system's error when the thread cannot be created.
[[nodiscard]] Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace platform
