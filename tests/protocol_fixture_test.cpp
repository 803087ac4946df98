// The protocol between the engine and the page, as the engine speaks it: the
// built-in hints, a sample run's records and the size, speed, time-left and
// percentage rules, kept in page/src/dev/protocol-sample.json. The page's
// simulated program plays those records and the page's tests hold the page's
// own copies of the rules against them, so the file must follow the engine:
// after a change here, run tools/update-protocol-sample.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/disk.hpp"
#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "payload/growth_watcher.hpp"
#include "payload/transfer_rate.hpp"
#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::InstallSandbox;
using test_support::ReleaseFixture;

constexpr const char* SAMPLE_FILE = "page/src/dev/protocol-sample.json";
constexpr const char* UPDATE_VARIABLE = "TESSARINE_UPDATE_PROTOCOL_SAMPLE";

// The sample is a release described by the built-in hints with a 700 MB
// download, on a Mac with 58 GB free (df counts KB).
constexpr std::uint64_t SAMPLE_DOWNLOAD = 734'003'200;
constexpr const char* SAMPLE_DF =
    "printf 'Filesystem 1024-blocks Used Available Capacity Mounted on\\n/dev/disk1 1 1 60817408 1%% /\\n'";

fs::path sample_path() { return fs::path(TESSARINE_TEST_DIR).parent_path() / SAMPLE_FILE; }

ordered_json hints_json(const engine::SetupHints& hints) {
    ordered_json stages = ordered_json::array();
    for (const auto& stage : hints.stages) {
        stages.push_back(
            {{"key", stage.key}, {"title", stage.title}, {"detail", stage.detail}, {"bytes", stage.bytes}});
    }
    return {{"download_bytes", hints.download_bytes}, {"installed_bytes", hints.installed_bytes}, {"stages", stages}};
}

engine::SetupHints sample_hints() {
    auto hints = engine::default_setup_hints();
    hints.download_bytes = SAMPLE_DOWNLOAD;
    return hints;
}

// The plan as the engine writes it into a record.
ordered_json steps_json(const engine::StepPlan& plan) {
    auto channel = std::make_shared<test_support::RecordingChannel>();
    engine::ProgressReporter(channel).report_running(plan, 0, "", 0);
    return channel->records().at(0)["steps"];
}

std::uint64_t index_of(const ordered_json& steps, const std::string& key) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i]["key"] == key) return i;
    }
    throw std::runtime_error("no step " + key);
}

std::vector<ordered_json> on_step(const std::vector<ordered_json>& records, std::uint64_t step) {
    std::vector<ordered_json> found;
    for (const auto& record : records) {
        if (record["state"] == "running" && record["step"] == step) found.push_back(record);
    }
    return found;
}

// What the pipeline itself says, from real in-process runs of the sample
// release against the local release server.
struct PipelineRuns {
    std::vector<ordered_json> installed;  // reusing the archive, so no record depends on timing
    ordered_json failed;                  // the unpacking fails after a reused archive
    ordered_json cancelled;               // the flag was set before the run began
    std::string disk_line;                // the disk check's line for the sample's 700 MB
};

PipelineRuns run_the_pipeline() {
    InstallSandbox sandbox;
    ReleaseFixture release;
    auto manifest = release.publish(sandbox.server);
    manifest["setup"] = nlohmann::json::parse(hints_json(sample_hints()).dump());
    ReleaseFixture::put_manifest(sandbox.server, manifest);

    auto df = test_support::write_tool(sandbox.scratch / "df", SAMPLE_DF);
    sandbox.settings.tools.df = df;
    PipelineRuns runs;
    auto needed = engine::bytes_needed(SAMPLE_DOWNLOAD, sample_hints().installed_bytes);
    auto disk_line = engine::check_disk_space(sandbox.scratch.path(), needed, df);
    if (!disk_line) throw std::runtime_error(disk_line.error().message());
    runs.disk_line = *disk_line;

    // Without tar the first run downloads, then fails and keeps the archive.
    // The runs after it reuse the archive: one download record each, where a
    // download sends as many as its timing allows (a quick one none at all, so
    // the failure is taken from the second run, whose log names the download).
    auto reused_the_archive = [&] {
        auto records = sandbox.page->records();
        return on_step(records, index_of(records.at(1)["steps"], "download")).size() == 1;
    };
    auto tar = sandbox.settings.tools.tar;
    sandbox.settings.tools.tar = (sandbox.scratch / "no-tar").string();
    bool downloaded = sandbox.install();
    bool reused = sandbox.install();
    if (downloaded || reused || !reused_the_archive()) {
        throw std::runtime_error("the run without tar did not fail after reusing the archive");
    }
    runs.failed = sandbox.final_record();

    sandbox.settings.tools.tar = tar;
    if (!sandbox.install() || !reused_the_archive()) {
        throw std::runtime_error("the install did not succeed with the reused archive: " +
                                 sandbox.final_record().dump());
    }
    runs.installed = sandbox.page->records();

    sandbox.cancel = true;
    if (sandbox.install()) throw std::runtime_error("the cancelled run succeeded");
    runs.cancelled = sandbox.final_record();
    return runs;
}

// The records the page's simulated program plays, by moment. The pipeline's
// own records come from the runs as they are, except where they speak of this
// machine: the disk line and the done record's path and size are those of the
// 700 MB sample on a Mac. The unpacking records are the growth watcher's for
// each quarter of every stage, which a real run sends at moments of its own.
ordered_json sample_run(const PipelineRuns& runs) {
    const auto& installed = runs.installed;
    const auto& release = installed.at(1);
    auto hints = sample_hints();
    auto plan = engine::build_step_plan(hints, SAMPLE_DOWNLOAD);
    if (release["steps"] != steps_json(plan)) {
        throw std::runtime_error("the run's plan is not the sample's: " + release["steps"].dump());
    }

    ordered_json run;
    run["first"] = installed.at(0);
    run["release"] = release;
    run["release"]["detail"] = runs.disk_line;

    auto verify = on_step(installed, index_of(release["steps"], "verify"));
    if (verify.size() != 2) throw std::runtime_error("expected two records of the signature check");
    run["verifying"] = verify[0];
    run["verified"] = verify[1];

    auto unpacking = std::make_shared<test_support::RecordingChannel>();
    auto stage_reports = engine::ProgressReporter(unpacking).stages(plan);
    auto total = payload::stage_total(hints.stages);
    std::uint64_t start = 0;
    for (const auto& stage : hints.stages) {
        for (std::uint64_t quarter = 1; quarter <= 4; ++quarter) {
            payload::report_growth(stage_reports, hints.stages, total, start + stage.bytes * quarter / 4);
        }
        start += stage.bytes;
    }
    run["unpacking"] = unpacking->records();

    auto placing = on_step(installed, index_of(release["steps"], "shortcuts"));
    if (placing.size() != 1) throw std::runtime_error("expected one record after placement");
    run["placing"] = placing[0];

    run["done"] = installed.back();
    auto bundle_name = fs::path(installed.back()["path"].get<std::string>()).filename();
    run["done"]["path"] = (fs::path("/Applications") / bundle_name).string();
    run["done"]["size"] = engine::format_size(hints.installed_bytes);
    run["error"] = runs.failed;
    run["cancelled"] = runs.cancelled;
    return run;
}

// The engine's texts and percentages for the values either side of each rule's limits.
ordered_json rules(const engine::StepPlan& plan) {
    ordered_json sizes = ordered_json::array();
    for (std::uint64_t bytes : {0ULL, 1023ULL, 1536ULL, 2560ULL, 3584ULL, 1048575ULL, 1048576ULL, 2621440ULL,
                                734003200ULL, 1073741823ULL, 1073741824ULL, 1342177280ULL, 1400000000ULL,
                                18446744073709551615ULL}) {
        sizes.push_back({bytes, engine::format_size(bytes)});
    }
    ordered_json speeds = ordered_json::array();
    for (double rate : {0.0, 870400.0, 1048575.0, 1048576.0, 1310720.0, 8808038.4, 9227468.8}) {
        speeds.push_back({rate, payload::speed_text(rate)});
    }
    ordered_json times_left = ordered_json::array();
    for (auto [rate, remaining] : std::vector<std::pair<double, std::uint64_t>>{
             {1023.9, 1'000'000}, {1024, 0}, {1024, 20 * 1024}, {1024, 21 * 1024}, {1024, 90 * 1024},
             {1024, 91 * 1024}, {1024, 5400 * 1024}, {1024, 5401 * 1024}, {8808038.4, 734003200}}) {
        times_left.push_back({rate, remaining, payload::time_left_text(rate, remaining)});
    }
    ordered_json percentages = ordered_json::array();
    for (auto [step, fraction] : std::vector<std::pair<std::uint64_t, double>>{
             {0, 0.05}, {0, 1}, {1, -0.5}, {1, 0.5}, {1, 1.5}, {2, 0.2}, {5, 0.75}, {6, 0.5}, {7, 0.5}}) {
        percentages.push_back({step, fraction, engine::overall_pct(plan, step, fraction)});
    }
    return {{"format_size", sizes}, {"speed_text", speeds}, {"time_left_text", times_left},
            {"percentage", percentages}};
}

std::string sample_text() {
    ordered_json sample;
    sample["written_by"] = "tests/protocol_fixture_test.cpp; regenerate with tools/update-protocol-sample.sh";
    sample["hints"] = hints_json(engine::default_setup_hints());
    sample["download_bytes"] = SAMPLE_DOWNLOAD;
    sample["run"] = sample_run(run_the_pipeline());
    sample["rules"] = rules(engine::build_step_plan(sample_hints(), SAMPLE_DOWNLOAD));
    return sample.dump(2) + "\n";
}

std::string first_difference(const std::string& stored, const std::string& fresh) {
    std::istringstream a(stored), b(fresh);
    std::string left, right;
    for (int line = 1;; ++line) {
        bool more_left = static_cast<bool>(std::getline(a, left));
        bool more_right = static_cast<bool>(std::getline(b, right));
        if (!more_left && !more_right) return "";
        if (left != right || more_left != more_right) {
            auto trimmed = [](const std::string& text, bool present) {
                return present ? text.substr(std::min(text.find_first_not_of(' '), text.size())) : "(end)";
            };
            return "line " + std::to_string(line) + ": stored " + trimmed(left, more_left) + " engine " +
                   trimmed(right, more_right);
        }
    }
}

TEST(ProtocolSample, IsWhatTheEngineSends) {
    auto fresh = sample_text();
    if (std::getenv(UPDATE_VARIABLE) != nullptr) {
        std::ofstream(sample_path(), std::ios::binary) << fresh;
        ASSERT_EQ(test_support::read_file(sample_path()), fresh) << "could not write " << sample_path();
        return;
    }
    auto stored = test_support::read_file(sample_path());
    EXPECT_TRUE(stored == fresh) << "stale fixture: " << SAMPLE_FILE
                                 << " is not what the engine sends now; run tools/update-protocol-sample.sh ("
                                 << first_difference(stored, fresh) << ")";
}

}  // namespace
