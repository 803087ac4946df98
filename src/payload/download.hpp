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
#include "payload/archive_keys.hpp"
#include "payload/chunk_list.hpp"
#include "payload/release_binding.hpp"
#include "payload/run_context.hpp"
#include "payload/verified_frontier.hpp"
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

// The archive's name in the run's working folder.
struct ArchiveSpot {
    const WorkingFolder& folder;
    const std::string& name;
};

// The archive that an earlier run left at `spot`, open, when it is a regular
// file (not a link) with the expected length that passes check_release with
// `signature` for `release`; it has then reported "Already downloaded —
// reusing it". Otherwise nothing, reporting nothing and leaving the file where it is.
// With `list`, its parts must match it too.
std::optional<ArchiveFile> reuse_existing_archive(const RunContext& run, const ArchiveSpot& spot,
                                                  std::uint64_t expected_length, const ArchiveSignature& signature,
                                                  const ReleaseIdentity& release, const ChunkList* list = nullptr);

// An archive proven part by part as it arrives: its signed list, and the
// frontier the download moves on as each part is proven (on the digest's
// thread, as the bytes are written).
struct ProvenParts {
    const ChunkList& list;
    VerifiedFrontier& frontier;
};

// Streams the archive, fetched through `http`, into a new partial file in the
// working folder and renames it to the name of `spot` there, reporting on the
// plan's download step. Result: the archive, open on the very file that
// received the bytes, with the digest of those bytes taken as they were
// written (ArchiveFile::written_digest). Every failure removes the partial
// file. Ends cancelled when the flag was seen, between chunks or while the
// request waited for the server. A body longer than `expected_length` (when
// that is 0, than the settings' `unknown_length_download_limit`) is stopped
// at the chunk that crosses it, which is not written. A body that stays below
// 1 KB/s for the read limit counts as interrupted, and an empty one (no
// archive is empty) as stopped early.
// With `parts`, an expected length the list does not cover is refused before
// the request, and the download stops at the first part that fails; those
// refusals carry ReleaseRefusal::parts and the reason ("part 2 of 9 does not
// match the signed release information"). However the download ends, the
// frontier ends with it: with success once every byte is proven, otherwise
// with the download's failure.
[[nodiscard]] platform::Result<ArchiveFile> download_archive(const RunContext& run, platform::HttpClient& http,
                                                             const std::string& url, const ArchiveSpot& spot,
                                                             std::uint64_t expected_length,
                                                             const ProvenParts* parts = nullptr);

}  // namespace payload
