#pragma once

// What every step of one installation shares.

#include <atomic>

#include "engine/progress.hpp"
#include "engine/settings.hpp"

namespace payload {

// Built once per run and handed to each step: where its progress goes, the
// plan that progress is measured against, the user's stop request and the
// run's settings.
struct RunContext {
    engine::ProgressReporter& reporter;
    const engine::StepPlan& plan;
    const std::atomic<bool>& cancel;
    const engine::InstallSettings& settings;
};

}  // namespace payload
