#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/progress.hpp"
#include "engine/settings.hpp"
#include "payload/release_binding.hpp"
#include "payload/working_folder.hpp"
#include "platform/result.hpp"

namespace payload {

// HEAD the archive and read its content-length; `fallback` when the header is
// missing or not a strict unsigned decimal.
[[nodiscard]] platform::Result<std::uint64_t> probe_download_length(const std::string& url,
                                                                    std::uint64_t fallback,
                                                                    const engine::InstallSettings& settings);

// The archive's file name in the working folder, taken from the URL's last
// segment; the built-in fallback name when that is not a plain file name or
// would not show as written (see visible_text.hpp).
std::string archive_name_from_url(std::string_view url);

// studio-2.1.0.tar.gz -> studio-2.1.0.tar.part; a name without "." gets ".part".
std::filesystem::path partial_path_for(const std::filesystem::path& archive);

// True (after reporting "Already downloaded — reusing it") when the archive at
// `archive` is a regular file (not a link) with the expected length, a good
// signature, and a trusted comment that binds it to nothing but `release`;
// otherwise false, reporting nothing and leaving it where it is.
bool reuse_existing_archive(engine::ProgressReporter& reporter, const engine::StepPlan& plan,
                            std::uint64_t download_step, const std::filesystem::path& archive,
                            std::uint64_t expected_length, const std::string& signature,
                            const ReleaseIdentity& release, const engine::InstallSettings& settings);

// Streams the archive into the partial file and renames it into place.
// Fails with "cancelled" when the flag was seen; the partial file is then gone.
// A body longer than `expected_length` (when that is 0, than the settings'
// `unknown_length_download_limit`) is stopped at the chunk that crosses it,
// which is not written, and the partial file is deleted. A body that stays
// below 1 KB/s for the read limit counts as interrupted.
[[nodiscard]] platform::Status download_archive(engine::ProgressReporter& reporter,
                                                const engine::StepPlan& plan, std::uint64_t download_step,
                                                const std::string& url, const std::filesystem::path& archive,
                                                std::uint64_t expected_length, const std::atomic<bool>& cancel,
                                                const engine::InstallSettings& settings);

}  // namespace payload
