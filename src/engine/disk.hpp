#pragma once

// The check that the disks have room for the download and the installed bundle.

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
// output does not have the POSIX shape. The columns are found from the
// capacity column ("75%"), so that spaces in the device name or the mount
// point cannot shift them.
std::optional<std::uint64_t> parse_df_available(std::string_view df_output);

// Strict unsigned decimal: optional "+", digits only, no overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The free-space detail line, or the not-enough-room message, for `needed`
// bytes on the drive of `folder`. When df gives no usable answer the check
// passes and the line says the free space is unknown.
[[nodiscard]] platform::Result<std::string> check_disk_space(const std::filesystem::path& folder,
                                                             std::uint64_t needed,
                                                             const std::string& df_path);

// Where an installation puts its bytes: the archive into the working folder,
// the unpacked application into the Applications folder.
struct InstallFolders {
    std::filesystem::path working;
    std::filesystem::path applications;
};

enum class Drives { shared, separate };

// Whether the two folders lie on one drive (the same device). Shared when
// either cannot be looked at: the one-drive check asks the most of one drive.
Drives drives_of(const InstallFolders& folders);

// The room check before the download. On one drive, that drive must hold
// bytes_needed() (check_disk_space). On two, each must hold what goes there:
// the working folder's drive the archive (the reserve when its length is
// unknown, since that is the most such a download may write), the
// Applications drive the installed size and the reserve; a refusal names
// the folder whose drive is short. Result: the detail line, or the message.
[[nodiscard]] platform::Result<std::string> check_install_space(const InstallFolders& folders, Drives drives,
                                                                std::uint64_t expected_length,
                                                                std::uint64_t installed_bytes,
                                                                const std::string& df_path);

}  // namespace engine
