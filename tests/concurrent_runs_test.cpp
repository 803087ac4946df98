// Two installations on one working folder or one Applications folder: the
// second must stop while the first still runs, and the first must be able to
// finish.
#include <gtest/gtest.h>

#include "payload/placement.hpp"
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

TEST(ConcurrentRunsTest, AnInProcessRunIsTurnedAwayWhileEitherFolderIsHeld) {
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    struct Case {
        const char* name;
        std::function<platform::Status()> hold;  // held while it lives; nothing to hold on failure
        std::size_t manifest_requests;            // made by the turned-away run
    };
    std::optional<platform::LockedFolder> held;
    const std::atomic<bool> never_stopped{false};
    auto hold = [&](auto claimed) -> platform::Status {
        if (!claimed) return platform::failure(claimed.error());
        held.emplace(std::move(*claimed));
        return {};
    };
    const Case cases[] = {
        {"the working folder", [&] { return hold(payload::create_working_folder(sandbox.settings.temporary_folder)); }, 1},
        // Another temporary folder, the same Applications folder: turned away
        // before it asks the server for anything.
        {"the Applications folder", [&] { return hold(payload::claim_applications_folder(sandbox.applications, sandbox.settings.home, never_stopped)); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifests_before = requests_starting_with(sandbox.server, "GET /studio/");
        auto probes_before = requests_starting_with(sandbox.server, "HEAD /downloads/");
        {
            auto holding = c.hold();
            ASSERT_TRUE(holding) << holding.error();
            EXPECT_FALSE(sandbox.install());
            auto error = sandbox.final_record();
            EXPECT_EQ(error["title"], "Setup could not finish");
            EXPECT_EQ(error["detail"], BUSY);
            EXPECT_EQ(error["log"], ordered_json{"Preparing"});
            EXPECT_EQ(requests_starting_with(sandbox.server, "GET /studio/") - manifests_before, c.manifest_requests);
            EXPECT_EQ(requests_starting_with(sandbox.server, "HEAD /downloads/"), probes_before);
            held.reset();
        }
        ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();
        EXPECT_EQ(test_support::folder_names(sandbox.working_folder()), std::vector<std::string>{});
        fs::remove_all(sandbox.bundle());
    }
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
    ReleaseServer server{ReleaseServer::on_built_in_port()};
    ReleaseFixture release;
};

// Two runs with one HOME (so one Applications folder): whether they share
// the temporary folder or not, the second is turned away and the first finishes.
TEST_F(TwoProcessesTest, TheSecondRunFailsWhileTheFirstRunsAndTheFirstFinishes) {
    for (const auto* second_tmp : {"tmp", "other-tmp"}) {
        SCOPED_TRACE(second_tmp);
        fs::create_directories(scratch / second_tmp);
        auto requests_before = server.requests().size();
        // The first run's download is held until the second has ended.
        server.set_rule(release.archive_path, {{"hold_after", 1000}});
        BackgroundRun first(scratch / "tmp", scratch / "home");
        ASSERT_TRUE(first.wait_for(holds_the_folder));

        BackgroundRun second(scratch / second_tmp, scratch / "home");
        std::vector<ordered_json> records;
        while (auto record = second.next_record()) records.push_back(*record);
        EXPECT_EQ(second.wait(), 1);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back()["state"], "error");
        EXPECT_EQ(records.back()["title"], "Setup could not finish");
        EXPECT_EQ(records.back()["detail"], BUSY);
        EXPECT_EQ(records.back()["log"], ordered_json{"Preparing"});

        server.clear_rules();
        auto done = first.wait_for([](const ordered_json& record) { return record["state"] != "running"; });
        ASSERT_TRUE(done);
        EXPECT_EQ((*done)["state"], "done") << done->dump();
        EXPECT_EQ(first.wait(), 0);
        EXPECT_TRUE(fs::is_regular_file(placed_bundle() / "Contents/Info.plist"));
        // Only the first run got as far as the archive.
        auto requests = server.requests();
        auto archive_requests = std::count_if(requests.begin() + static_cast<long>(requests_before), requests.end(),
                                              [](const std::string& request) {
                                                  return request.starts_with("HEAD /downloads/") ||
                                                         request.starts_with("GET /downloads/");
                                              });
        EXPECT_EQ(archive_requests, 2);
        EXPECT_EQ(test_support::folder_names(scratch / "home/Applications"),
                  std::vector<std::string>{"Tessarine Studio.app"});
    }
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
