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

struct SetupHints;
struct StageHint;
StepPlan build_step_plan(const SetupHints& hints, std::uint64_t download_length);

// Index of the first step with exactly this key; 0 when none has it.
std::uint64_t step_index(const StepPlan& plan, std::string_view key);

// Overall percentage for step `step` being `fraction` done (both clamped).
double overall_pct(const StepPlan& plan, std::uint64_t step, double fraction);

std::string format_size(std::uint64_t bytes);

class ProgressReporter;

// Reports on one step of a plan through the reporter that handed it out.
// NOTE: it refers to that reporter and to the plan it was taken for, and the
// pipeline rebuilds its plan once the download's length is known, which may
// move the step: take it where the step begins, never keep it across a rebuild.
class StepReports {
public:
    // A running record of the step being `fraction` done.
    void report(std::string detail, double fraction) const;

private:
    friend class ProgressReporter;
    StepReports(ProgressReporter& reporter, const StepPlan& plan, std::uint64_t step)
        : reporter_(reporter), plan_(plan), step_(step) {}

    ProgressReporter& reporter_;
    const StepPlan& plan_;
    std::uint64_t step_;
};

// Reports how far the unpacking stages have come, from any thread: it holds
// its own sink and plan. Its records carry neither the plan's steps nor the
// version, and the reporter's log and last step never see them, so a
// failure's log names only the steps the pipeline itself reported.
class StageReports {
public:
    // A running record titled by `stage`, on the plan's step of the stage's
    // key, the stage being `fraction` done; its detail is the stage's own,
    // else "{measured} of {total}" bytes unpacked.
    void report(const StageHint& stage, double fraction, std::uint64_t measured, std::uint64_t total) const;

private:
    friend class ProgressReporter;
    StageReports(ProgressSink sink, StepPlan plan) : sink_(std::move(sink)), plan_(std::move(plan)) {}

    ProgressSink sink_;
    StepPlan plan_;
};

// The per-run reporting context. Only the log is shared with other threads.
class ProgressReporter {
public:
    explicit ProgressReporter(ProgressSink sink);

    void set_release_version(std::string version);
    // Reporting on the step of `plan` with this key (the first step when none has it).
    StepReports step(const StepPlan& plan, std::string_view key);
    // Reporting on the unpacking stages of `plan`, from another thread too.
    StageReports stages(const StepPlan& plan) const;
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
