#include "payload/growth_watcher.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "payload/tree_walk.hpp"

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

void report_measured(const GrowthWatch& watch, std::uint64_t measured) {
    report_growth(watch.reports, watch.stages, watch.total_bytes, measured);
}

// While tar runs, one walker leaves the other cores to tar and gzip. Once
// stop comes, the caller is waiting for this thread: the sleep ends, and a
// walk under way is given up, at once.
void watch_growth(const GrowthWatch& watch, const platform::StopSource& stop) {
    while (!stop.wait_for(WATCH_INTERVAL)) {
        platform::FileDescriptor staging(::open(watch.staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::uint64_t measured =
            staging.is_open() ? walk_tree(std::move(staging), {.walkers = 1, .stop = &stop}).bytes : 0;
        if (stop.stop_requested()) return;
        if (watch.gate == nullptr || watch.gate->is_open()) report_measured(watch, measured);
    }
}

}  // namespace

std::uint64_t stage_total(const std::vector<engine::StageHint>& stages) {
    std::uint64_t total = 0;
    for (const auto& stage : stages) total += stage.bytes;
    return std::max<std::uint64_t>(total, 1);
}

void report_growth(const engine::StageReports& reports, const std::vector<engine::StageHint>& stages,
                   std::uint64_t total_bytes, std::uint64_t measured) {
    if (stages.empty()) return;
    auto span = current_stage(stages, measured);
    const auto& stage = stages[span.index];
    reports.report(stage, stage_fraction(stage, span.start, measured), measured, total_bytes);
}

GrowthWatcher::GrowthWatcher(GrowthWatch watch) : watch_(std::move(watch)) {
    try {
        thread_ = std::thread([watch = watch_, &stop = stop_] {
            try {
                watch_growth(watch, stop);
            } catch (...) {
                // A watcher that fails only stops reporting; the unpacking goes on.
            }
        });
    } catch (const std::system_error&) {
        // No thread: tar runs unobserved until the last report.
    }
}

void GrowthWatcher::stop() {
    if (!thread_.joinable()) return;
    stop_.request_stop();
    thread_.join();
}

void GrowthWatcher::report_finished(std::uint64_t measured) const { report_measured(watch_, measured); }

}  // namespace payload
