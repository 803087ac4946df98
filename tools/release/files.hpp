#pragma once

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace release {

// The whole file as bytes.
[[nodiscard]] platform::Result<std::string> read_text(const std::filesystem::path& path);

}  // namespace release
