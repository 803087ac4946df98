#include "payload/growth_watcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "payload/tree_size.hpp"

namespace payload {
namespace {

constexpr std::chrono::milliseconds WATCH_INTERVAL{400};

struct StageSpan {
    std::size_t index = 0;
    std::uint64_t start = 0;
};

// Stages lie end to end; a stage of 0 bytes ends where it starts, so it is
// never current unless nothing follows it.
StageSpan current_stage(const std::vector<engine::StageHint>& stages, std::uint64_t measured) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        std::uint64_t end = start + stages[i].bytes;
        if (end > measured) return {i, start};
        if (i + 1 < stages.size()) start = end;
    }
    return {stages.size() - 1, start};
}

double stage_fraction(const engine::StageHint& stage, std::uint64_t start, std::uint64_t measured) {
    double done = measured > start ? static_cast<double>(measured - start) : 0.0;
    double span = stage.bytes == 0 ? 1.0 : static_cast<double>(stage.bytes);
    return std::min(done / span, 1.0);
}

void watch_growth(const GrowthWatch& watch) {
    // NOTE: the first cycle runs even when tar has already ended, so a quick
    // unpack still shows where it got to before the caller moves on. A stop
    // during the wait cuts the wait short: the caller is waiting for us, and the
    // last measurement is due now, not at the end of the interval.
    bool first = true;
    while (first || !watch.stop->stopped()) {
        first = false;
        watch.stop->wait_for(WATCH_INTERVAL);
        // While tar runs, one walker leaves the other cores to tar and gzip;
        // once it has ended the unpacking waits for this walk, so use them all.
        auto measured = tree_size(watch.staging, watch.stop->stopped() ? all_walkers() : 1);
        if (auto event = growth_event(watch.stages, watch.plan, watch.total_bytes, measured)) {
            engine::emit_progress(watch.sink, *event);
        }
    }
}

}  // namespace

void StopSignal::stop() {
    {
        std::lock_guard hold(lock_);
        stopped_.exchange(true);
    }
    woken_.notify_all();
}

void StopSignal::wait_for(std::chrono::milliseconds interval) {
    std::unique_lock hold(lock_);
    woken_.wait_for(hold, interval, [this] { return stopped_.load(); });
}

std::uint64_t stage_total(const std::vector<engine::StageHint>& stages) {
    std::uint64_t total = 0;
    for (const auto& stage : stages) total += stage.bytes;
    return std::max<std::uint64_t>(total, 1);
}

std::optional<engine::ProgressEvent> growth_event(const std::vector<engine::StageHint>& stages,
                                                  const engine::StepPlan& plan, std::uint64_t total_bytes,
                                                  std::uint64_t measured) {
    if (stages.empty()) return std::nullopt;
    auto span = current_stage(stages, measured);
    const auto& stage = stages[span.index];
    engine::ProgressEvent event;
    event.state = "running";
    event.step = engine::step_index(plan, stage.key);
    event.pct = engine::overall_pct(plan, event.step, stage_fraction(stage, span.start, measured));
    event.title = stage.title;
    event.detail = stage.detail.empty()
                       ? fmt::format("{} of {}", engine::format_size(measured), engine::format_size(total_bytes))
                       : stage.detail;
    return event;
}

platform::Result<std::thread> spawn_growth_watcher(GrowthWatch watch) {
    try {
        return std::thread([watch = std::move(watch)] {
            try {
                watch_growth(watch);
            } catch (...) {
                // A watcher that fails only stops reporting; the unpacking goes on.
            }
        });
    } catch (const std::system_error& error) {
        return platform::failure(error.what());
    }
}

}  // namespace payload
