#pragma once

// Holding back progress reports until the run may show them.

#include <condition_variable>
#include <mutex>

namespace payload {

// The unpacking of an archive still arriving starts before the download and
// the signature check have reported; its reports wait behind this gate, so
// the steps still reach the user in their order. Opened or shut once, by
// the run, from any thread.
class ReportGate {
public:
    void open() { settle(State::open); }
    // For good: nothing held back will be shown.
    void shut() { settle(State::shut); }

    bool is_open() const {
        std::lock_guard hold(lock_);
        return state_ == State::open;
    }

    // Waits until the gate is opened (true) or shut (false).
    bool wait() const {
        std::unique_lock hold(lock_);
        settled_.wait(hold, [this] { return state_ != State::closed; });
        return state_ == State::open;
    }

private:
    enum class State { closed, open, shut };

    void settle(State state) {
        {
            std::lock_guard hold(lock_);
            if (state_ != State::closed) return;
            state_ = state;
        }
        settled_.notify_all();
    }

    mutable std::mutex lock_;
    mutable std::condition_variable settled_;
    State state_ = State::closed;
};

}  // namespace payload
