#pragma once

#include <pthread.h>

#include <cstddef>
#include <stdexcept>

namespace test_support {

inline constexpr std::size_t EIGHT_MIB = 8 * 1024 * 1024;
// What macOS gives every thread but the main one when no size is asked for.
inline constexpr std::size_t MAC_THREAD_STACK = 512 * 1024;

struct ThreadShape {
    std::size_t stack_bytes = 0;
    bool detached = false;
};

// The calling thread's stack size and whether it is detached.
inline ThreadShape current_thread_shape() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) throw std::runtime_error("pthread_getattr_np failed");
    ThreadShape shape;
    int detach_state = PTHREAD_CREATE_JOINABLE;
    pthread_attr_getstacksize(&attributes, &shape.stack_bytes);
    pthread_attr_getdetachstate(&attributes, &detach_state);
    pthread_attr_destroy(&attributes);
    shape.detached = detach_state == PTHREAD_CREATE_DETACHED;
    return shape;
}

// While it lives, a thread started without a stack size gets `bytes` (as
// every such thread on a Mac gets 512 KiB); the earlier default comes back
// when it goes.
class DefaultThreadStack {
public:
    explicit DefaultThreadStack(std::size_t bytes) {
        if (pthread_getattr_default_np(&saved_) != 0) throw std::runtime_error("pthread_getattr_default_np failed");
        pthread_attr_t changed;
        pthread_attr_init(&changed);
        int error = pthread_attr_setstacksize(&changed, bytes);
        if (error == 0) error = pthread_setattr_default_np(&changed);
        pthread_attr_destroy(&changed);
        if (error != 0) throw std::runtime_error("the default stack size cannot be changed");
    }
    ~DefaultThreadStack() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    DefaultThreadStack(const DefaultThreadStack&) = delete;
    DefaultThreadStack& operator=(const DefaultThreadStack&) = delete;

private:
    pthread_attr_t saved_;
};

}  // namespace test_support
