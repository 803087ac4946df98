#pragma once

// Progress records, the step plan and the reporter that sends them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/product.hpp"

namespace engine {

inline constexpr std::size_t LOG_LIMIT = 6;
inline constexpr std::uint64_t DONE_STEP = UINT64_MAX;

struct StepDef {
    std::string key;
    std::string title;
    double weight = 0;
};

// A run's visible steps; never changed once built.
struct StepPlan {
    std::vector<StepDef> steps;
    double total = 0;
};

struct ProgressEvent {
    std::string state;  // "running", "done" or "error"
    std::uint64_t step = 0;
    double pct = 0;
    std::string title;
    std::string detail;
    std::optional<std::vector<StepDef>> steps;
    std::optional<std::string> version;
    std::optional<std::string> path;
    std::optional<std::string> size;
    std::optional<std::vector<std::string>> log;
};

// Compact JSON with the keys in declaration order; absent fields are left out.
std::string to_json(const ProgressEvent& event);

// The setup page as seen by the engine: named events with JSON payloads,
// deliverable from any thread. A failure to deliver is the channel's to drop.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    virtual void emit(std::string_view event, const std::string& payload_json) noexcept = 0;
};

// Where records go: the page, or standard output when there is none.
using ProgressSink = std::shared_ptr<PageChannel>;

inline constexpr const char* PROGRESS_EVENT = "setup://progress";

// Delivers one record: as the page event, or as one whole JSON line on
// standard output. Never fails towards its caller.
void emit_progress(const ProgressSink& sink, const ProgressEvent& event);

struct SetupHints;
StepPlan build_step_plan(const SetupHints& hints, std::uint64_t download_length);

// Index of the first step with exactly this key; 0 when none has it.
std::uint64_t step_index(const StepPlan& plan, std::string_view key);

// Overall percentage for step `step` being `fraction` done (both clamped).
double overall_pct(const StepPlan& plan, std::uint64_t step, double fraction);

std::string format_size(std::uint64_t bytes);

// The per-run reporting context. Only the log is shared with other threads.
class ProgressReporter {
public:
    explicit ProgressReporter(ProgressSink sink);

    const ProgressSink& sink() const { return sink_; }

    void set_release_version(std::string version);
    void report_running(const StepPlan& plan, std::uint64_t step, std::string detail, double fraction);
    void report_error(std::string title, std::string detail);
    void report_done(std::string detail, std::string path, std::string size);

    std::vector<std::string> log_copy() const;

private:
    ProgressSink sink_;
    std::string version_;
    mutable std::mutex log_lock_;
    std::vector<std::string> log_;
    std::optional<std::uint64_t> last_step_;
    bool steps_sent_ = false;
};

}  // namespace engine
