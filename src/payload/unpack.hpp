#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "engine/step_result.hpp"
#include "payload/archive_file.hpp"
#include "platform/result.hpp"

namespace payload {

using engine::BUNDLE_NAME;

// An installed bundle counts as present when its Contents/Info.plist is a
// regular file (links followed).
bool has_bundle_info(const std::filesystem::path& bundle);

// Removes `path` with everything below it. A failure is ignored: callers use
// it to clean up on the way out, where nothing better can be done.
void remove_tree(const std::filesystem::path& path);

// A bundle's path, and the bytes of its regular files as tree_size counts
// them, measured once it was unpacked (moving it changes nothing in it).
struct SizedBundle {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
};

// Clears `staging` and creates it private to this user, runs `tar_path` into
// it on `archive` (read from its first byte on tar's standard input) while the
// growth watcher reports the stages, and, once tar has ended, walks the
// finished tree once: for the watcher's last report, to check the bundle
// (survey_unpacked_bundle) and to size it. Result: the bundle inside
// `staging`. On failure `staging` is removed, except when tar could not be
// started (it stays, empty) or could not be created. `cancel` is looked at
// once tar has ended; when set, the run ends cancelled.
[[nodiscard]] engine::StepResult<SizedBundle> unpack_archive(
    const engine::ProgressReporter& reporter, const engine::StepPlan& plan, const ArchiveFile& archive,
    const std::filesystem::path& staging, const std::vector<engine::StageHint>& stages,
    const std::atomic<bool>& cancel, const std::string& tar_path);

}  // namespace payload
