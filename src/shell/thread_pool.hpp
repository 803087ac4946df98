#pragma once

// Threads for the shell's blocking work.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/result.hpp"

namespace shell {

// Threads for work that blocks (an installation runs for minutes). A task
// never waits for a free thread: when every thread is busy a new one is
// started, and a thread left idle for a while ends. Threads are detached, so
// the process may end while tasks run, and each has an 8 MiB stack.
class ThreadPool {
public:
    ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Fails with the system's error when no thread can be started for it.
    [[nodiscard]] platform::Status spawn(std::function<void()> task);

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace shell
