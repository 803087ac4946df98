// Two installations on one working folder: the second must stop at the
// working-folder step while the first still runs, and the first must be
// able to finish.
#include <gtest/gtest.h>

#include "payload/working_folder.hpp"
#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::BackgroundRun;
using test_support::InstallSandbox;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;

const std::string BUSY = "Another Tessarine Studio setup is already running. Let it finish, then try again.";

// The record after the disk check is the first one with the release's
// version: by then the run holds the working folder.
bool holds_the_folder(const ordered_json& record) { return record.contains("version") && record["version"] == "2.1.0"; }

std::size_t requests_starting_with(const test_support::ReleaseServer& server, const std::string& prefix) {
    auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const std::string& request) { return request.starts_with(prefix); });
}

TEST(ConcurrentRunsTest, AnInProcessRunIsTurnedAwayWhileTheFolderIsHeld) {
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    {
        auto held = payload::create_working_folder();
        ASSERT_TRUE(held) << held.error();
        EXPECT_FALSE(sandbox.install());
        auto error = sandbox.final_record();
        EXPECT_EQ(error["title"], "Setup could not finish");
        EXPECT_EQ(error["detail"], BUSY);
        EXPECT_EQ(error["log"], ordered_json{"Preparing"});
        EXPECT_EQ(requests_starting_with(sandbox.server, "HEAD /downloads/"), 0u);
    }
    ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();
    EXPECT_EQ(test_support::folder_names(sandbox.working_folder()), std::vector<std::string>{});
}

class TwoProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped binary always probes the real /Applications; never let a test write there.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
        fs::create_directories(scratch / "tmp");
        fs::create_directories(scratch / "home");
        release.publish(server);
    }

    fs::path placed_bundle() const { return scratch / "home/Applications/Tessarine Studio.app"; }

    test_support::ScratchFolder scratch;
    ReleaseServer server{ReleaseServer::Options{.port = 47443}};
    ReleaseFixture release;
};

TEST_F(TwoProcessesTest, TheSecondRunFailsWhileTheFirstRunsAndTheFirstFinishes) {
    // The first run's download is held until the second has ended.
    server.set_rule(release.archive_path, {{"hold_after", 1000}});
    BackgroundRun first(scratch / "tmp", scratch / "home");
    ASSERT_TRUE(first.wait_for(holds_the_folder));

    BackgroundRun second(scratch / "tmp", scratch / "home");
    std::vector<ordered_json> records;
    while (auto record = second.next_record()) records.push_back(*record);
    EXPECT_EQ(second.wait(), 1);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["state"], "error");
    EXPECT_EQ(records.back()["title"], "Setup could not finish");
    EXPECT_EQ(records.back()["detail"], BUSY);
    EXPECT_EQ(records.back()["log"], ordered_json{"Preparing"});
    EXPECT_EQ(requests_starting_with(server, "HEAD /downloads/"), 1u);  // the first run's only

    server.clear_rules();
    auto done = first.wait_for([](const ordered_json& record) { return record["state"] != "running"; });
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["state"], "done") << done->dump();
    EXPECT_EQ(first.wait(), 0);
    EXPECT_TRUE(fs::is_regular_file(placed_bundle() / "Contents/Info.plist"));
    EXPECT_EQ(requests_starting_with(server, "GET /downloads/"), 1u);
}

TEST_F(TwoProcessesTest, TheLockEndsWithAKilledRun) {
    server.set_rule(release.archive_path, {{"hold_after", 1000}});
    BackgroundRun first(scratch / "tmp", scratch / "home");
    ASSERT_TRUE(first.wait_for(holds_the_folder));
    first.kill_now();

    server.clear_rules();
    BackgroundRun second(scratch / "tmp", scratch / "home");
    auto last = second.wait_for([](const ordered_json& record) { return record["state"] != "running"; });
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["state"], "done") << last->dump();
    EXPECT_EQ(second.wait(), 0);
    // The killed run's partial file was replaced and then renamed away.
    EXPECT_EQ(test_support::folder_names(scratch / "tmp/Tessarine Studio Setup"), std::vector<std::string>{});
}

}  // namespace
