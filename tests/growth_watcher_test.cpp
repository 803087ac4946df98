/*
 * Checks that a growth watcher, built with a staging folder, a stage plan and expected sizes,
 * reports through a progress reporter on its own thread while running. Once stopped, only
 * report_finished adds one last record. The second test shows that dropping the watcher without
 * stopping it still ends its thread.
 */
#include "payload/growth_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "support/scratch.hpp"

namespace payload {
namespace {

using test_support::RecordingChannel;
using test_support::ScratchFolder;
using test_support::write_file;

// One stage weighted 100 of 100, expecting 6000 bytes both for the stage and the whole.
GrowthWatch watch_of(const std::shared_ptr<RecordingChannel>& channel, const std::filesystem::path& staging) {
    engine::StepPlan plan{{{"renderer", "Renderer", 100}}, 100};
    return {engine::ProgressReporter(channel).stages(plan), staging,
            {{"renderer", "Unpacking the renderer", "", 6000}}, 6000};
}

TEST(GrowthWatcher, ReportsWhileRunningAndOnlyTheFinishedTreeOnceStopped) {
    ScratchFolder temp;
    write_file(temp / "staging" / "part", std::string(3000, 'x'));
    auto channel = std::make_shared<RecordingChannel>();
    GrowthWatcher watcher(watch_of(channel, temp / "staging"));
    // Polls up to 6000 times at 10 ms, about a minute, until the thread sends its first record.
    for (int turn = 0; turn < 6000 && channel->records().empty(); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    watcher.stop();

    auto while_running = channel->records();
    ASSERT_FALSE(while_running.empty());
    // The 3000 bytes on disk show as 3 KB of the 6000 expected.
    EXPECT_EQ(while_running.front()["detail"], "3 KB of 6 KB");
    watcher.report_finished(6000);
    auto records = channel->records();
    // After stop() the thread adds nothing, so report_finished gives exactly one more record.
    ASSERT_EQ(records.size(), while_running.size() + 1);
    EXPECT_EQ(records.back()["detail"], "6 KB of 6 KB");
}

// The unpacking's early returns leave the watcher to its destructor, which
// must end the thread (asleep or walking) and wait for it.
TEST(GrowthWatcher, GoingAwayEndsItsThread) {
    ScratchFolder temp;
    auto channel = std::make_shared<RecordingChannel>();
    // The block runs in a child process, which exits with code 0 only if the watcher's destructor
    // returns normally.
    EXPECT_EXIT(
        {
            { GrowthWatcher watcher(watch_of(channel, temp.path())); }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace payload
