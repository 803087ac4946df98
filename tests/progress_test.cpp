/*
 * Tests how build_step_plan turns setup hints and a download length into weighted steps, and how
 * overall_pct turns a step index and a fraction into a share of the plan's total. It also tests
 * how format_size labels byte counts and how ProgressReporter writes JSON records to a
 * RecordingChannel. The reporter tests call report_running, step handles, stage reports,
 * report_error and report_done in turn on one fixture. Each then reads back the records, raw
 * payloads and event names that the channel kept.
 */
#include "engine/progress.hpp"

#include <gtest/gtest.h>

#include "engine/manifest.hpp"
#include "support/scratch.hpp"

namespace engine {
namespace {

using test_support::RecordingChannel;

// Flattens the steps in plan order, so that a whole plan can be compared in one assertion.
std::vector<double> weights(const StepPlan& plan) {
    std::vector<double> result;
    for (const auto& step : plan.steps) result.push_back(step.weight);
    return result;
}

std::vector<std::string> keys(const StepPlan& plan) {
    std::vector<std::string> result;
    for (const auto& step : plan.steps) result.push_back(step.key);
    return result;
}

TEST(StepPlan, BuiltInHintsWithUnknownLengthCountTheDownloadAsOneByte) {
    auto plan = build_step_plan(default_setup_hints(), 0);
    EXPECT_EQ(keys(plan), (std::vector<std::string>{"prepare", "download", "verify", "renderer", "models",
                                                    "styles", "shortcuts"}));
    EXPECT_EQ(weights(plan), (std::vector<double>{0.01, 1, 0.04, 810000000, 495000000, 20000000, 0.02}));
    // The sum of the listed weights: 810000000 + 495000000 + 20000000, plus 1 for the download,
    // plus 0.01 + 0.04 + 0.02.
    EXPECT_DOUBLE_EQ(plan.total, 1325000001.07);
    EXPECT_EQ(plan.steps[1].title, "Downloading Tessarine Studio");
    EXPECT_EQ(plan.steps[6].title, "Adding to Applications");
    // A tiny share of a huge plan: visible as 0 on the page, but not zero.
    EXPECT_NEAR(overall_pct(plan, 0, 0.05), 3.77e-11, 0.01e-11);
}

TEST(StepPlan, DownloadLengthSetsTheFixedShares) {
    // 734003200 bytes is 700 MiB, and the fixed steps scale with it: prepare is 1% (7340032),
    // verify is 4% (29360128) and shortcuts is 2% (14680064).
    auto plan = build_step_plan(default_setup_hints(), 734003200);
    EXPECT_EQ(weights(plan), (std::vector<double>{7340032, 734003200, 29360128, 810000000, 495000000, 20000000,
                                                  14680064}));
}

TEST(StepPlan, HintedDownloadSizeIsTheLeastWeightAndStagesKeepTheirKeys) {
    // The hinted 1000 bytes outweighs the measured length of 10. The given stage list takes the
    // place of the built-in stages, so its "download" key appears a second time.
    SetupHints hints{.download_bytes = 1000, .installed_bytes = 0, .stages = {{"download", "Again", "", 5}}};
    auto plan = build_step_plan(hints, 10);
    EXPECT_EQ(plan.steps[1].weight, 1000);
    EXPECT_EQ(keys(plan), (std::vector<std::string>{"prepare", "download", "verify", "download", "shortcuts"}));
    EXPECT_EQ(step_index(plan, "download"), 1u);  // the first of a repeated key
    EXPECT_EQ(step_index(plan, "nowhere"), 0u);
}

TEST(OverallPct, WeighsStepsClampsFractionsAndSaturatesBeyondThePlan) {
    // Weights 1, 3 and 0 make a total of 4. For step 1 at 0.5 the result is (1 + 3 × 0.5) / 4 =
    // 62.5. A fraction of -3 clamps to 0, giving 25, and 7 clamps to 1, giving 100. The
    // zero-weight last step is already 100 at its start, and any index past the end also gives
    // 100.
    StepPlan plan{{{"a", "A", 1}, {"b", "B", 3}, {"c", "C", 0}}, 4};
    struct Case {
        std::uint64_t step;
        double fraction;
        double pct;
    };
    const Case cases[] = {
        {0, 0.0, 0},   {0, 1.0, 25},  {1, 0.5, 62.5}, {1, -3, 25},   {1, 7, 100},
        {2, 0.5, 100}, {3, 0.0, 100}, {99, 0.2, 100},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(overall_pct(plan, c.step, c.fraction), c.pct) << c.step;
}

TEST(FormatSize, UsesBinaryUnitsWithDecimalLabels) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Sizes below 1 MiB are whole KB with a floor of 1 KB, so 0 shows as 1 KB. 1.5 KB rounds to 2
    // and 2.5 KB rounds to the even 2. Sizes below 1 GiB are whole MB, and sizes from 1 GiB up
    // carry one decimal in GB.
    const Case cases[] = {
        {0, "1 KB"},
        {1023, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},  // halfway goes to the even neighbour
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {734003200, "700 MB"},
        {1073741823, "1024 MB"},
        {1073741824, "1.0 GB"},
        {1400000000, "1.3 GB"},
        {18446744073709551615ULL, "17179869184.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// Seven steps of weight 1 give a total of 7. The reporter writes into the shared recording
// channel.
class ReporterTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingChannel> page = std::make_shared<RecordingChannel>();
    ProgressReporter reporter{page};
    StepPlan plan{{{"prepare", "Preparing", 1},
                   {"download", "Downloading", 1},
                   {"verify", "Verifying", 1},
                   {"s1", "Stage 1", 1},
                   {"s2", "Stage 2", 1},
                   {"s3", "Stage 3", 1},
                   {"shortcuts", "Shortcuts", 1}},
                  7};
};

// The first record carries the step list and an empty version. The next omits both until
// set_release_version, after which the next record carries both once more.
TEST_F(ReporterTest, StepsAndVersionGoOutOnceAfterCreationAndAfterEachNewVersion) {
    reporter.report_running(plan, 0, "first", 0);
    reporter.report_running(plan, 0, "second", 0.5);
    reporter.set_release_version("2.1.0");
    reporter.report_running(plan, 1, "third", 0);
    reporter.report_running(plan, 1, "fourth", 0);

    auto records = page->records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["version"], "");
    EXPECT_EQ(records[0]["steps"].size(), 7u);
    EXPECT_FALSE(records[1].contains("steps"));
    EXPECT_FALSE(records[1].contains("version"));
    EXPECT_EQ(records[2]["version"], "2.1.0");
    EXPECT_EQ(records[2]["steps"][1], (nlohmann::ordered_json{{"key", "download"}, {"title", "Downloading"},
                                                              {"weight", 1.0}}));
    EXPECT_FALSE(records[3].contains("steps"));
    for (const auto& event : page->events()) EXPECT_EQ(event, "setup://progress");
}

// Only a change of step adds to the log; repeats on the same step do not. The log runs 0 to 6,
// then back to 2, then 7, whose title is empty. The last six of these are the four stages through
// Shortcuts, then Verifying, then the empty title.
TEST_F(ReporterTest, LogKeepsTheSixLatestStepChanges) {
    for (std::uint64_t step = 0; step < 7; ++step) {
        reporter.report_running(plan, step, "", 0);
        reporter.report_running(plan, step, "same step again", 0.5);
    }
    reporter.report_running(plan, 2, "back to an earlier step", 0);
    reporter.report_running(plan, 7, "beyond the plan", 0);
    reporter.report_error("Setup could not finish", "why");

    auto error = page->records().back();
    EXPECT_EQ(error["log"], (nlohmann::ordered_json{"Stage 1", "Stage 2", "Stage 3", "Shortcuts", "Verifying", ""}));
    auto beyond = page->records()[page->records().size() - 2];
    EXPECT_EQ(beyond["title"], "");
    EXPECT_EQ(beyond["pct"], 100.0);
}

// An error sent before any running report holds step 0, pct 0 and an empty log. A done record
// holds the largest uint64 as its step and pct 100.
TEST_F(ReporterTest, FinalRecordsCarryOnlyTheirOwnFields) {
    reporter.report_error("Setup could not finish", "Could not reach the download. boom");
    reporter.report_done("renderer · Keenpick models · 28 styles", "/Applications/Tessarine Studio.app", "1.3 GB");

    auto payloads = page->payloads();
    EXPECT_EQ(payloads[0],
              R"({"state":"error","step":0,"pct":0.0,"title":"Setup could not finish",)"
              R"("detail":"Could not reach the download. boom","log":[]})");
    EXPECT_EQ(payloads[1],
              R"({"state":"done","step":18446744073709551615,"pct":100.0,"title":"Tessarine Studio is installed",)"
              R"("detail":"renderer · Keenpick models · 28 styles","path":"/Applications/Tessarine Studio.app",)"
              R"("size":"1.3 GB"})");
}

// A step handle reports on the first step with its key, as report_running
// would with that step's index, and counts in the log the same way.
TEST_F(ReporterTest, StepHandlesReportOnTheStepOfTheirKey) {
    // An unknown key falls back to step 0, just as step_index does.
    struct Case {
        const char* key;
        std::uint64_t step;
        const char* title;
    };
    const Case cases[] = {
        {"prepare", 0, "Preparing"},
        {"verify", 2, "Verifying"},
        {"shortcuts", 6, "Shortcuts"},
        {"nowhere", 0, "Preparing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        reporter.step(plan, c.key).report(std::string("on ") + c.key, 0.5);
        auto record = page->records().back();
        EXPECT_EQ(record["state"], "running");
        EXPECT_EQ(record["step"], c.step);
        EXPECT_EQ(record["title"], c.title);
        EXPECT_EQ(record["detail"], std::string("on ") + c.key);
        EXPECT_DOUBLE_EQ(record["pct"].get<double>(), overall_pct(plan, c.step, 0.5));
    }
    auto records = page->records();
    EXPECT_TRUE(records[0].contains("steps"));
    EXPECT_FALSE(records[1].contains("steps"));
    reporter.report_error("Setup could not finish", "why");
    // Moving from Shortcuts back to Preparing is a change of step, so Preparing is logged a second
    // time.
    EXPECT_EQ(page->records().back()["log"],
              (nlohmann::ordered_json{"Preparing", "Verifying", "Shortcuts", "Preparing"}));
}

// Stage records are the unpacking's, sent from the watcher's thread: they
// carry only their own fields, and the reporter's log, last step and the
// mark that the steps went out never see them.
TEST_F(ReporterTest, StageRecordsLeaveTheReportersOwnRecordsAlone) {
    // s2 is index 4 and keeps its fraction of 0.5, and its detail is format_size of done and total
    // bytes. The 2.0 of s3 clamps to 1.0, and its own detail replaces the byte text. The unknown
    // key falls to step 0, and 0 bytes show as 1 KB.
    constexpr std::uint64_t MIB = 1 << 20;
    reporter.set_release_version("2.1.0");
    const auto stages = reporter.stages(plan);
    stages.report({"s2", "Unpacking stage 2", "", 3 * MIB}, 0.5, 1 * MIB, 4 * MIB);
    stages.report({"s3", "Unpacking stage 3", "Its own words", 100}, 2.0, 10, 20);
    stages.report({"ghost", "Haunting", "", 0}, 0.0, 0, 1);
    reporter.report_running(plan, 1, "downloading", 0);
    reporter.report_error("Setup could not finish", "why");

    auto records = page->records();
    ASSERT_EQ(records.size(), 5u);
    struct Expected {
        std::uint64_t step;
        double pct;
        const char* title;
        const char* detail;
    };
    const Expected stage_records[] = {
        {4, overall_pct(plan, 4, 0.5), "Unpacking stage 2", "1 MB of 4 MB"},
        {5, overall_pct(plan, 5, 1.0), "Unpacking stage 3", "Its own words"},
        {0, 0.0, "Haunting", "1 KB of 1 KB"},
    };
    for (std::size_t i = 0; i < std::size(stage_records); ++i) {
        SCOPED_TRACE(i);
        const auto& record = records[i];
        const auto& expected = stage_records[i];
        EXPECT_EQ(record["state"], "running");
        EXPECT_EQ(record["step"], expected.step);
        EXPECT_DOUBLE_EQ(record["pct"].get<double>(), expected.pct);
        EXPECT_EQ(record["title"], expected.title);
        EXPECT_EQ(record["detail"], expected.detail);
        for (const auto& key : {"steps", "version", "path", "size", "log"}) EXPECT_FALSE(record.contains(key)) << key;
    }
    // Stage records do not count as having sent the steps, so the reporter's first own record
    // still carries the version and the steps.
    EXPECT_EQ(records[3]["version"], "2.1.0");
    EXPECT_EQ(records[3]["steps"].size(), 7u);
    // The log holds only the reporter's own step, not the stage steps.
    EXPECT_EQ(records[4]["log"], (nlohmann::ordered_json{"Downloading"}));
}

// 0xE9 alone is not valid UTF-8, so it is replaced by U+FFFD, encoded as EF BF BD. The keys come
// out in the order state, step, pct, title, detail.
TEST(ProgressJson, RunningRecordKeysComeInOrderAndBadBytesAreReplaced) {
    ProgressEvent event{.state = "running", .step = 2, .pct = 12.5, .title = "T", .detail = "caf\xE9"};
    EXPECT_EQ(to_json(event), "{\"state\":\"running\",\"step\":2,\"pct\":12.5,\"title\":\"T\",\"detail\":\"caf\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace engine
