#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "platform/result.hpp"

namespace payload {

// Sum of the stages' bytes, at least 1 so that "{} of {}" never divides by nothing.
std::uint64_t stage_total(const std::vector<engine::StageHint>& stages);

// The running record that `measured` unpacked bytes stand for: the first stage
// whose end lies beyond `measured` (else the last), how far into it we are, and
// that stage's step in `plan`. Nothing when there are no stages.
std::optional<engine::ProgressEvent> growth_event(const std::vector<engine::StageHint>& stages,
                                                  const engine::StepPlan& plan, std::uint64_t total_bytes,
                                                  std::uint64_t measured);

// Set once, after tar has ended. The watcher may wait on it between
// measurements, so that it does not sleep on after the work it watches is done.
class StopSignal {
public:
    void stop();
    bool stopped() const { return stopped_.load(); }
    // Waits `interval` or until stopped, whichever comes first.
    void wait_for(std::chrono::milliseconds interval);

private:
    std::atomic<bool> stopped_{false};
    std::mutex lock_;
    std::condition_variable woken_;
};

// Everything the watcher thread owns; copied in, never shared except `stop`.
struct GrowthWatch {
    engine::ProgressSink sink;
    std::filesystem::path staging;
    std::vector<engine::StageHint> stages;
    engine::StepPlan plan;
    std::uint64_t total_bytes = 1;
    std::shared_ptr<StopSignal> stop;
};

// Starts the thread that measures `staging` every 400 ms and reports the stage
// it has reached, until `stop` is set; after that it makes one more measurement
// and report at once, and ends.
// Fails only when the system cannot start another thread.
[[nodiscard]] platform::Result<std::thread> spawn_growth_watcher(GrowthWatch watch);

}  // namespace payload
