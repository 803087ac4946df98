#pragma once

#include <expected>
#include <string>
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

}  // namespace platform
