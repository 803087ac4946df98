#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

// How a step that watches the cancellation flag ends early: with a failure's
// one line of text, or cancelled. Cancelled is its own outcome, told apart by
// type: the user asked for it, so there is no message to show.
class StepError {
public:
    // Every failure text is a step error: steps pass their failures on as they are.
    StepError(std::string message) : message_(std::move(message)) {}

    static StepError cancelled() {
        StepError error{std::string()};
        error.cancelled_ = true;
        return error;
    }

    bool is_cancelled() const { return cancelled_; }
    // The failure's text; empty when cancelled.
    const std::string& message() const { return message_; }

    // A failure that says `text`; never a cancellation.
    friend bool operator==(const StepError& error, std::string_view text) {
        return !error.cancelled_ && error.message_ == text;
    }
    friend std::ostream& operator<<(std::ostream& out, const StepError& error) {
        return out << (error.cancelled_ ? std::string_view("(cancelled)") : std::string_view(error.message_));
    }

private:
    std::string message_;
    bool cancelled_ = false;
};

template <class T>
using StepResult = std::expected<T, StepError>;

inline std::unexpected<StepError> cancelled() { return std::unexpected(StepError::cancelled()); }

}  // namespace engine
