#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

// Every fallible operation returns its value or one line of text that a
// person can read; the pipeline decides where that text ends up.
template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> failure(std::string message) {
    return std::unexpected(std::move(message));
}

// The operating system's own text for an errno value.
inline std::string system_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace platform
