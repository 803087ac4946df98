#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace engine {

inline constexpr std::uint64_t DISK_RESERVE = 2'147'483'648ULL;

// expected + installed + reserve, saturating at the largest count so that an
// absurd manifest asks for more room than any disk has instead of wrapping.
std::uint64_t bytes_needed(std::uint64_t expected_length, std::uint64_t installed_bytes);

// The "Available" column of `df -Pk` output, in bytes; nothing when the
// output does not have the POSIX shape.
std::optional<std::uint64_t> parse_df_available(std::string_view df_output);

// Strict unsigned decimal: optional "+", digits only, no overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The free-space detail line, or the not-enough-room message. When df gives
// no usable answer the check passes and the line says the free space is unknown.
[[nodiscard]] platform::Result<std::string> check_disk_space(const std::filesystem::path& folder,
                                                             std::uint64_t needed,
                                                             const std::string& df_path);

}  // namespace engine
