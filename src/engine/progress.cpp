/*
 * Builds the weighted step plan of a setup run, turns progress into records, and delivers them to
 * the page channel or as JSON lines on standard output. ProgressReporter keeps the last step
 * reported, a short log of step titles, and whether the plan's steps and the version have gone out
 * yet; StepReports goes through it. StageReports holds its own sink and copy of the plan and emits
 * directly, so it touches none of the reporter's state. overall_pct places a step and its fraction
 * on the plan's total weight.
 */
#include "engine/progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/manifest.hpp"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

Json step_json(const StepDef& step) {
    return Json{{"key", step.key}, {"title", step.title}, {"weight", step.weight}};
}

// Whole lines only: the pipeline and the growth watcher both write here.
std::mutex standard_output_lock;

// The lock is held across the write, the newline and the flush, so records sent through here from
// two threads never mix within a line.
void write_line(const std::string& line) {
    std::lock_guard lock(standard_output_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double clamp_unit(double value) { return std::clamp(value, 0.0, 1.0); }

// Delivers one record: as the page event, or as one whole JSON line on
// standard output. Never fails towards its caller.
void emit_progress(const ProgressSink& sink, const ProgressEvent& event) {
    try {
        if (sink) {
            sink->emit(PROGRESS_EVENT, to_json(event));
        } else {
            write_line(to_json(event));
        }
    } catch (...) {
        // Reporting never fails towards its caller; an undeliverable record is lost.
    }
}

}  // namespace

std::string to_json(const ProgressEvent& event) {
    Json json{{"state", event.state},
              {"step", event.step},
              {"pct", event.pct},
              {"title", event.title},
              {"detail", event.detail}};
    if (event.steps) {
        Json steps = Json::array();
        for (const auto& step : *event.steps) steps.push_back(step_json(step));
        json["steps"] = std::move(steps);
    }
    if (event.version) json["version"] = *event.version;
    if (event.path) json["path"] = *event.path;
    if (event.size) json["size"] = *event.size;
    if (event.log) json["log"] = *event.log;
    // Paths may hold bytes that are not UTF-8; replace them rather than fail.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StepPlan build_step_plan(const SetupHints& hints, std::uint64_t download_length) {
    // The download's weight is the larger of the measured length and the manifest's hint, and 1
    // when both are 0, so the total is never zero. For example, d = 500,000,000 gives prepare
    // 5,000,000, verify 20,000,000 and shortcuts 10,000,000.
    auto largest = std::max(download_length, hints.download_bytes);
    double d = static_cast<double>(largest == 0 ? 1 : largest);
    StepPlan plan;
    plan.steps.push_back({"prepare", "Preparing", 0.01 * d});
    plan.steps.push_back({"download", fmt::format("Downloading {}", PRODUCT_NAME), d});
    plan.steps.push_back({"verify", "Checking the download is genuine", 0.04 * d});
    for (const auto& stage : hints.stages) {
        // Stage weights are their byte hints, on the same scale as the download's length.
        plan.steps.push_back({stage.key, stage.title, static_cast<double>(stage.bytes)});
    }
    plan.steps.push_back({"shortcuts", "Adding to Applications", 0.02 * d});
    for (const auto& step : plan.steps) plan.total += step.weight;
    return plan;
}

std::uint64_t step_index(const StepPlan& plan, std::string_view key) {
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        if (plan.steps[i].key == key) return i;
    }
    return 0;
}

double overall_pct(const StepPlan& plan, std::uint64_t step, double fraction) {
    fraction = clamp_unit(fraction);
    auto count = plan.steps.size();
    double before = 0;
    // Steps before `step` count whole. A step at or past the end, such as DONE_STEP, counts every
    // step and adds nothing for the current one. For example, with weights 1, 10 and 4 (total 15),
    // step 1 at 0.5 gives (1 + 5) / 15 × 100 = 40.
    for (std::size_t i = 0; i < std::min<std::uint64_t>(step, count); ++i) before += plan.steps[i].weight;
    double current = step < count ? plan.steps[step].weight : 0.0;
    return std::clamp((before + fraction * current) / plan.total * 100.0, 0.0, 100.0);
}

std::string format_size(std::uint64_t bytes) {
    constexpr std::uint64_t GIB = 1ULL << 30;
    constexpr std::uint64_t MIB = 1ULL << 20;
    double value = static_cast<double>(bytes);
    // The thresholds are binary: 1,610,612,736 bytes shows as "1.5 GB" and 5,242,880 as "5 MB",
    // while anything under 1 KiB shows as "1 KB".
    if (bytes >= GIB) return fmt::format("{:.1f} GB", value / static_cast<double>(GIB));
    if (bytes >= MIB) return fmt::format("{:.0f} MB", value / static_cast<double>(MIB));
    return fmt::format("{:.0f} KB", std::max(value / 1024.0, 1.0));
}

void StepReports::report(std::string detail, double fraction) const {
    reporter_.report_running(plan_, step_, std::move(detail), fraction);
}

void StageReports::report(const StageHint& stage, double fraction, std::uint64_t measured,
                          std::uint64_t total) const {
    ProgressEvent event;
    event.state = "running";
    // A stage key missing from the plan lands on step 0, as step_index gives.
    event.step = step_index(plan_, stage.key);
    event.pct = overall_pct(plan_, event.step, fraction);
    event.title = stage.title;
    event.detail =
        stage.detail.empty() ? fmt::format("{} of {}", format_size(measured), format_size(total)) : stage.detail;
    emit_progress(sink_, event);
}

ProgressReporter::ProgressReporter(ProgressSink sink) : sink_(std::move(sink)) {}

StepReports ProgressReporter::step(const StepPlan& plan, std::string_view key) {
    return {*this, plan, step_index(plan, key)};
}

StageReports ProgressReporter::stages(const StepPlan& plan) const { return {sink_, plan}; }

void ProgressReporter::set_release_version(std::string version) {
    version_ = std::move(version);
    steps_sent_ = false;
}

void ProgressReporter::report_running(const StepPlan& plan, std::uint64_t step, std::string detail,
                                      double fraction) {
    ProgressEvent event;
    event.state = "running";
    event.step = step;
    event.pct = overall_pct(plan, step, fraction);
    event.title = step < plan.steps.size() ? plan.steps[step].title : std::string();
    event.detail = std::move(detail);
    // The log gains one title each time the step changes and keeps at most LOG_LIMIT titles,
    // dropping the oldest. Only the log takes the lock, because log_copy may read it from another
    // thread.
    if (last_step_ != step) {
        last_step_ = step;
        std::lock_guard lock(log_lock_);
        log_.push_back(event.title);
        if (log_.size() > LOG_LIMIT) log_.erase(log_.begin());
    }
    // The first running record after construction or set_release_version carries the plan's whole
    // step list and the version; later records leave both out.
    if (!steps_sent_) {
        event.steps = plan.steps;
        event.version = version_;
        steps_sent_ = true;
    }
    emit_progress(sink_, event);
}

void ProgressReporter::report_error(std::string title, std::string detail) {
    ProgressEvent event;
    event.state = "error";
    event.title = std::move(title);
    event.detail = std::move(detail);
    // An error record carries a snapshot of the step titles logged so far.
    event.log = log_copy();
    emit_progress(sink_, event);
}

void ProgressReporter::report_done(std::string detail, std::string path, std::string size) {
    ProgressEvent event;
    event.state = "done";
    // DONE_STEP lies past the end of any plan.
    event.step = DONE_STEP;
    event.pct = 100.0;
    event.title = fmt::format("{} is installed", PRODUCT_NAME);
    event.detail = std::move(detail);
    event.path = std::move(path);
    event.size = std::move(size);
    emit_progress(sink_, event);
}

std::vector<std::string> ProgressReporter::log_copy() const {
    std::lock_guard lock(log_lock_);
    return log_;
}

}  // namespace engine
