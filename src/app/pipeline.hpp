#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "engine/progress.hpp"
#include "engine/settings.hpp"

namespace app {

// One installation from the manifest to the placed bundle. Every report goes
// to `sink` (standard output when it is empty); exactly one final record,
// done or error, ends the run. `cancel` is only read. Result: the placed
// bundle's path, the done record's, once that record has been sent; nothing
// after the error record.
std::optional<std::filesystem::path> run_install(const engine::ProgressSink& sink, const std::atomic<bool>& cancel,
                 const engine::InstallSettings& settings);

}  // namespace app
