#pragma once

// Writing the release archive: a gzip-compressed tar of the bundle.

#include <filesystem>
#include <string>

#include "platform/result.hpp"
#include "release/package.hpp"
#include "release/publish_progress.hpp"

namespace release {

// zlib's level for the archive: its default, as gzip's.
inline constexpr int ARCHIVE_COMPRESSION_LEVEL = 6;

// Writes the gzip-compressed tar of `plan` into `file`: `tar_program` (GNU
// tar or bsdtar, see tar_create_arguments) writes the uncompressed tar into
// a pipe, and this tool compresses it, telling `progress` how far it got.
// The same bundle gives the same bytes. The caller names `file` into place
// once it has signed it; nothing is left at `file` on failure.
[[nodiscard]] platform::Status write_archive(const PackagePlan& plan, const std::filesystem::path& file,
                                             const std::string& tar_program, PublishProgress& progress);

}  // namespace release
