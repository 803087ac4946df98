#pragma once

// Unpacking progress, measured from the growth of the unpacked tree.

#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "payload/report_gate.hpp"
#include "platform/stop_source.hpp"

namespace payload {

// Sum of the stages' bytes, at least 1 so that "{} of {}" never divides by nothing.
std::uint64_t stage_total(const std::vector<engine::StageHint>& stages);

// Reports what `measured` unpacked bytes stand for: the first stage whose end
// lies beyond `measured` (else the last) and how far into it they are, of
// `total_bytes` in all. Nothing when there are no stages.
void report_growth(const engine::StageReports& reports, const std::vector<engine::StageHint>& stages,
                   std::uint64_t total_bytes, std::uint64_t measured);

// Everything the watcher owns; copied in, never shared.
struct GrowthWatch {
    engine::StageReports reports;
    std::filesystem::path staging;
    std::vector<engine::StageHint> stages;
    std::uint64_t total_bytes = 1;
    // When given, walks report only once it is open.
    const ReportGate* gate = nullptr;
};

// Reports how far the unpacking has come. While tar runs, a thread of its own
// measures the whole staging tree every 400 ms (one walk each time, nothing
// kept between walks) and reports the stage it has reached. Once tar has
// ended, `stop` ends those walks and `report_finished` makes one more report,
// of the finished tree. Without a thread to be had, only that last report is
// made.
class GrowthWatcher {
public:
    explicit GrowthWatcher(GrowthWatch watch);
    // Stops the walks and waits for the thread, as `stop` does.
    ~GrowthWatcher() { stop(); }
    GrowthWatcher(const GrowthWatcher&) = delete;
    GrowthWatcher& operator=(const GrowthWatcher&) = delete;

    // Ends the walks while tar runs: a walk under way is given up, unreported,
    // since it began before tar ended. Returns once the thread has ended.
    void stop();

    // Reports `measured`, the size of the staging tree once tar has ended.
    void report_finished(std::uint64_t measured) const;

private:
    GrowthWatch watch_;
    platform::StopSource stop_;
    std::thread thread_;
};

}  // namespace payload
