#pragma once

// Starting threads with a stack size of their own.

#include <cstddef>
#include <functional>

#include "platform/result.hpp"

namespace platform {

// Both fail with the system's error when the thread cannot be created.
// NOTE: a thread started without a stack size gets the system's default,
// which is 8 MiB on Linux but 512 KiB for every thread but the main one on
// macOS; work that needs a main thread's stack must ask for it.

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
[[nodiscard]] Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Starts `work` on a new detached thread with a stack of `stack_bytes`;
// nothing waits for it, and the process may end while it runs.
[[nodiscard]] Status start_detached_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace platform
