#pragma once

// Reading files whole and writing them in one step.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace release {

// The whole file as bytes.
[[nodiscard]] platform::Result<std::string> read_text(const std::filesystem::path& path);

enum class Overwrite { refuse, allow };

// Writes `text` into "<path>.part", created with the permission bits `mode`
// from the start (a secret key is never readable by others, not even for a
// moment), and only then names it `path`: `path` is either left as it was or
// holds all of `text`. With Overwrite::refuse an existing `path` is kept and
// the write fails. On failure no "<path>.part" is left behind.
[[nodiscard]] platform::Status write_file(const std::filesystem::path& path, std::string_view text,
                                          mode_t mode = 0644, Overwrite overwrite = Overwrite::allow);

}  // namespace release
