/*
 * Starts POSIX threads with a chosen stack size, either waiting for them or detaching them. Both
 * public entries go through start_thread, which builds the attributes, creates the thread and, for
 * a joined one, waits. The work reaches the thread as a raw pointer: borrowed from the caller when
 * the thread is joined, and owned by the thread when it is detached.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// The detached thread owns its work and deletes it when done.
void* run_owned_work(void* work) {
    // The heap copy of the work is deleted when the work returns.
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
    (*owned)();
    return nullptr;
}

enum class Joining { Join, Detach };

// NOTE: std::thread cannot choose its stack size.
Status start_thread(std::size_t stack_bytes, Joining joining, void* (*entry)(void*), void* work) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) return failure(std::strerror(error));
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (error == 0 && joining == Joining::Detach) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, entry, work);
    pthread_attr_destroy(&attributes);
    if (error != 0) return failure(std::strerror(error));
    // Waiting here keeps the borrowed work alive for as long as the thread reads it.
    if (joining == Joining::Join) pthread_join(thread, nullptr);
    return {};
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    // const_cast only fits the void* parameter; run_work reads the work back as const.
    return start_thread(stack_bytes, Joining::Join, run_work, const_cast<std::function<void()>*>(&work));
}

Status start_detached_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    auto started = start_thread(stack_bytes, Joining::Detach, run_owned_work, owned.get());
    // Once the thread runs, the work is its own.
    if (started) (void)owned.release();
    // When the start failed, owned still holds the work and deletes it here.
    return started;
}

}  // namespace platform
