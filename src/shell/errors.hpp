#pragma once

// The shell's standard errors, as the page receives them. Header-only, so
// command code can use them without linking a toolkit.

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace shell {

inline std::string unknown_command_error(std::string_view command) {
    return fmt::format("unknown command `{}`", command);
}

inline std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view problem) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, problem);
}

inline std::string operation_not_allowed_error(std::string_view operation) {
    return fmt::format("operation `{}` is not allowed", operation);
}

// The argument `key` of `command` as a boolean, or the standard argument error.
[[nodiscard]] inline platform::Result<bool> bool_argument(std::string_view command, const nlohmann::ordered_json& args,
                                                std::string_view key) {
    auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) {
        return platform::failure(invalid_args_error(command, key, "missing, expected a boolean"));
    }
    if (!found->is_boolean()) {
        return platform::failure(invalid_args_error(command, key, fmt::format("expected a boolean, got {}", found->type_name())));
    }
    return found->get<bool>();
}

}  // namespace shell
