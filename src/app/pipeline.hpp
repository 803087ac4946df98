#pragma once

// One installation, from the release manifest to the placed bundle.

#include <atomic>

#include "engine/progress.hpp"
#include "engine/settings.hpp"

namespace app {

// One installation from the manifest to the placed bundle. Every report goes
// to `sink` (standard output when it is empty); exactly one final record,
// done or error, ends the run. `cancel` is only read.
bool run_install(const engine::ProgressSink& sink, const std::atomic<bool>& cancel,
                 const engine::InstallSettings& settings);

}  // namespace app
