#include "shell/thread_pool.hpp"

#include <chrono>

#include "platform/thread.hpp"

namespace shell {

namespace {
constexpr auto IDLE_LIFETIME = std::chrono::seconds(10);
// As much as a main thread gets: an installation runs here, and a Mac would
// give a thread started without a size only 512 KiB.
constexpr std::size_t TASK_STACK_BYTES = 8 * 1024 * 1024;
}  // namespace

struct ThreadPool::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;
};

ThreadPool::ThreadPool() : shared_(std::make_shared<Shared>()) {}

platform::Status ThreadPool::spawn(std::function<void()> task) {
    std::unique_lock lock(shared_->lock);
    shared_->tasks.push_back(std::move(task));
    if (shared_->idle >= shared_->tasks.size()) {
        shared_->wake.notify_one();
        return {};
    }
    // NOTE: workers hold the shared queue, not the pool, so a worker may
    // outlive the pool object while the process ends.
    auto started = platform::start_detached_thread_with_stack(TASK_STACK_BYTES, [shared = shared_] { work(shared); });
    if (!started) shared_->tasks.pop_back();
    return started;
}

void ThreadPool::work(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->lock);
    for (;;) {
        if (shared->tasks.empty()) {
            ++shared->idle;
            bool woken = shared->wake.wait_for(lock, IDLE_LIFETIME, [&] { return !shared->tasks.empty(); });
            --shared->idle;
            if (!woken) return;
        }
        auto task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure is its own; the thread stays usable.
        }
        lock.lock();
    }
}

}  // namespace shell
