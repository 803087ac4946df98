#pragma once

// The one failure shape of the program and its tools: Error, and Result<T> /
// Status over it, with TRY to pass a failure up and must() for a success
// that is assumed.

#include <fmt/core.h>

#include <concepts>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace platform {

// Why something failed: one line of text that a person can read, and the
// system's own code where the system gave one. Callers that must tell causes
// apart (a lock that would block, a cancellation) read the code, never the text.
class Error {
public:
    // Every failure text is an error: layers pass failures on as they are.
    Error(std::string message, std::error_code code = {}) : message_(std::move(message)), code_(code) {}
    Error(const char* message) : message_(message) {}

    // The user asked to stop: there is no message to show.
    static Error cancelled() { return Error(std::string(), std::make_error_code(std::errc::operation_canceled)); }

    const std::string& message() const { return message_; }
    std::error_code code() const { return code_; }
    bool is_cancelled() const { return code_ == std::errc::operation_canceled; }

    // Two failures alike in text and code. (A template, so that comparing with
    // a text never turns the text into an Error first.)
    template <std::same_as<Error> Other>
    friend bool operator==(const Error& error, const Other& other) {
        return error.message_ == other.message_ && error.code_ == other.code_;
    }

    // A failure that says `text`, whatever its code.
    friend bool operator==(const Error& error, std::string_view text) { return error.message_ == text; }
    friend std::ostream& operator<<(std::ostream& out, const Error& error) {
        return out << (error.is_cancelled() ? std::string_view("(cancelled)") : std::string_view(error.message_));
    }

private:
    std::string message_;
    std::error_code code_;
};

// NOTE: neither std::expected nor an alias can carry [[nodiscard]]; every
// function that returns one of these is declared [[nodiscard]] instead.
template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> failure(std::string message, std::error_code code = {}) {
    return std::unexpected(Error(std::move(message), code));
}

// Passes a failure on as it is, its code included. (A template, so that a
// bare text always takes the overload above.)
template <class E>
    requires std::same_as<std::remove_cvref_t<E>, Error>
std::unexpected<Error> failure(E&& error) {
    return std::unexpected(std::forward<E>(error));
}

inline std::unexpected<Error> cancelled() { return std::unexpected(Error::cancelled()); }

// The operating system's own text for an errno value.
inline std::string system_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// `message` followed by the system's text for `error`, with its code kept.
inline std::unexpected<Error> system_failure(std::string message, int error) {
    std::error_code code(error, std::generic_category());
    return failure(std::move(message) + code.message(), code);
}

// Success when `code` is empty, else a failure with the system's text for it.
inline Result<void> status_of(std::error_code code) {
    if (!code) return {};
    return failure(code.message(), code);
}

// A failure where the program assumed success is a fault in the program: it
// ends the process with both texts.
[[noreturn]] void fail_assumption(const Error& error, std::string_view why);

// The value of `result`, which cannot fail here for the reason `why`.
template <class T>
T must(Result<T> result, std::string_view why) {
    if (!result) fail_assumption(result.error(), why);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

namespace detail {
template <class T>
T value_of(std::expected<T, Error>&& result) {
    return std::move(*result);
}
inline void value_of(std::expected<void, Error>&&) {}
}  // namespace detail

}  // namespace platform

// Passes the failure of `expression` (a Result or a Status) up to the caller
// as it is; else the expression's value. A step then reads as its checklist:
//   auto manifest = TRY(fetch_manifest(...));
// NOTE: a statement expression, which GCC and Clang both have (__extension__
// keeps -pedantic quiet): C++ has no other way to return early from inside
// an expression.
#define TRY(expression)                                                               \
    __extension__({                                                                   \
        auto try_result_ = (expression);                                              \
        if (!try_result_) return ::platform::failure(std::move(try_result_).error()); \
        ::platform::detail::value_of(std::move(try_result_));                         \
    })

template <>
struct fmt::formatter<platform::Error> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const platform::Error& error, Context& context) const {
        return fmt::formatter<std::string_view>::format(error.message(), context);
    }
};
