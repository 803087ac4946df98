#pragma once

// The archive's download: its length probe, the reuse of a kept copy and the transfer.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/progress.hpp"
#include "engine/settings.hpp"
#include "payload/archive_file.hpp"
#include "payload/release_binding.hpp"
#include "payload/working_folder.hpp"
#include "platform/http.hpp"
#include "platform/result.hpp"

namespace payload {

// HEAD the archive through `http` and read its content-length; `fallback`
// when the header is missing or not a strict unsigned decimal. Fails once
// `cancel` is set while it waits.
[[nodiscard]] platform::Result<std::uint64_t> probe_download_length(platform::HttpClient& http,
                                                                    const std::string& url,
                                                                    std::uint64_t fallback,
                                                                    const std::atomic<bool>& cancel,
                                                                    const engine::InstallSettings& settings);

// studio-2.1.0.tar.gz -> studio-2.1.0.tar.part; a name without "." gets ".part".
std::filesystem::path partial_path_for(const std::filesystem::path& archive);

// The archive `archive_name` that an earlier run left in `folder`, open, when
// it is a regular file (not a link) with the expected length, a good
// signature by the key in `public_key_text`, and a trusted comment that
// binds it to nothing but `release`; it has then reported "Already downloaded
// — reusing it". Otherwise nothing, reporting nothing and leaving the file where it is.
std::optional<ArchiveFile> reuse_existing_archive(engine::ProgressReporter& reporter, const engine::StepPlan& plan,
                                                  std::uint64_t download_step, const WorkingFolder& folder,
                                                  const std::string& archive_name, std::uint64_t expected_length,
                                                  const std::string& signature, const ReleaseIdentity& release,
                                                  std::string_view public_key_text);

// Streams the archive, fetched through `http`, into a new partial file in `folder` and renames it to
// `archive_name` there. Result: the archive, open on the very file that
// received the bytes, with the digest of those bytes taken as they were
// written (ArchiveFile::written_digest). Every failure removes the partial
// file. Ends cancelled when the flag was seen, between chunks or while the
// request waited for the server. A body longer than `expected_length` (when
// that is 0, than the settings' `unknown_length_download_limit`) is stopped
// at the chunk that crosses it, which is not written. A body that stays below
// 1 KB/s for the read limit counts as interrupted, and an empty one (no
// archive is empty) as stopped early.
[[nodiscard]] platform::Result<ArchiveFile> download_archive(platform::HttpClient& http,
                                                             engine::ProgressReporter& reporter,
                                                             const engine::StepPlan& plan,
                                                             std::uint64_t download_step, const std::string& url,
                                                             const WorkingFolder& folder,
                                                             const std::string& archive_name,
                                                             std::uint64_t expected_length,
                                                             const std::atomic<bool>& cancel,
                                                             const engine::InstallSettings& settings);

}  // namespace payload
