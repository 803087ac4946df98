// The real program stopped from outside while it works (SIGTERM, SIGINT,
// SIGHUP), and left without anyone to read its progress lines: it ends
// cleanly, leaves nothing half-made and no tar behind, and keeps the older
// copy. Runs against the release server address the test build knows.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::BackgroundRun;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::ScratchFolder;

const fs::path BUNDLE = "Tessarine Studio.app";

class InterruptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped binary always probes the real /Applications; never let a test write there.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
        fs::create_directories(scratch / "tmp");
        test_support::write_file(bundle() / "Contents/Info.plist", "the older copy");
    }

    fs::path applications() const { return scratch / "home" / "Applications"; }
    fs::path bundle() const { return applications() / BUNDLE; }
    fs::path working_folder() const { return scratch / "tmp" / "Tessarine Studio Setup"; }
    BackgroundRun start() { return BackgroundRun(scratch / "tmp", scratch / "home"); }

    // After an interrupted run: the older copy as it was, nothing beside it,
    // no partial download.
    void expect_nothing_changed() const {
        EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "the older copy");
        EXPECT_EQ(test_support::folder_names(applications()), std::vector<std::string>{BUNDLE});
        for (const auto& name : test_support::folder_names(working_folder())) {
            EXPECT_FALSE(name.ends_with(".part")) << name;
        }
    }

    static void expect_cancelled(const std::vector<ordered_json>& records) {
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back()["state"], "error");
        EXPECT_EQ(records.back()["title"], "Setup was cancelled");
        EXPECT_EQ(records.back()["detail"], "Nothing was installed. You can close this window.");
    }

    ScratchFolder scratch;
    ReleaseServer server{ReleaseServer::on_built_in_port()};
};

bool still_running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool is_download_progress(const ordered_json& record) {
    return record["state"] == "running" && record["detail"].get<std::string>().find("/s") != std::string::npos;
}

TEST_F(InterruptionTest, EachRequestToStopEndsTheDownloadCleanly) {
    ReleaseFixture release;
    release.payload_bytes = 2'000'000;
    release.publish(server);
    // Slow enough that the download is still under way when the request comes.
    server.set_rule(release.archive_path, {{"rate", 200'000}});
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto run = start();
        ASSERT_TRUE(run.wait_for(is_download_progress));

        run.send(signal);
        auto records = run.rest();

        EXPECT_EQ(run.wait(), 1);
        expect_cancelled(records);
        expect_nothing_changed();
    }
}

// The tar started by the program `parent`, if it runs now.
std::optional<pid_t> tar_of(pid_t parent) {
    DIR* processes = opendir("/proc");
    std::optional<pid_t> found;
    while (const dirent* entry = processes ? readdir(processes) : nullptr) {
        std::ifstream stat(fs::path("/proc") / entry->d_name / "stat");
        std::string pid, name, state;
        pid_t ppid = 0;
        if (stat >> pid >> name >> state >> ppid && ppid == parent && name == "(tar)") found = std::stoi(pid);
    }
    if (processes) closedir(processes);
    return found;
}


// tar is held still the moment it shows, so that the request certainly comes
// while it unpacks; the program must stop it, reap it and clear up.
TEST_F(InterruptionTest, ARequestToStopWhileTarRunsLeavesNoTarAndNothingHalfUnpacked) {
    ReleaseFixture release;
    release.payload_bytes = 40'000'000;
    release.publish(server);
    std::optional<pid_t> tar;
    // tar may, rarely, finish before it is seen; a run that completed is tried again.
    for (int attempt = 0; attempt < 5 && !tar; ++attempt) {
        test_support::write_file(bundle() / "Contents/Info.plist", "the older copy");
        auto run = start();
        while (!tar && still_running(run.pid())) tar = tar_of(run.pid());
        if (!tar) {
            (void)run.rest();
            (void)run.wait();
            continue;
        }
        kill(*tar, SIGSTOP);
        run.send(SIGTERM);
        auto records = run.rest();

        EXPECT_EQ(run.wait(), 1);
        expect_cancelled(records);
        EXPECT_EQ(kill(*tar, 0), -1) << "tar outlived the program";
        expect_nothing_changed();
    }
    ASSERT_TRUE(tar) << "tar never ran long enough to be seen";
}

// Under `ulimit -f` the write past the limit must fail as any failed write
// does, not end the program with SIGXFSZ, no record and the partial file left.
TEST_F(InterruptionTest, AFileSizeLimitEndsTheRunAsAFailedDownload) {
    ReleaseFixture release;
    release.payload_bytes = 2'000'000;
    release.publish(server);
    BackgroundRun run(scratch / "tmp", scratch / "home", 500'000);
    auto records = run.rest();

    EXPECT_EQ(run.wait(), 1);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["state"], "error");
    EXPECT_EQ(records.back()["title"], "Setup could not finish");
    EXPECT_EQ(records.back()["detail"], "Could not write the download to disk. File too large");
    expect_nothing_changed();
}

TEST_F(InterruptionTest, AReaderThatGoesAwayDoesNotEndTheRun) {
    ReleaseFixture release;
    release.publish(server);
    auto run = start();
    ASSERT_TRUE(run.next_record());

    run.stop_reading();

    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "<plist version=\"1.0\"></plist>\n");
    EXPECT_EQ(test_support::folder_names(applications()), std::vector<std::string>{BUNDLE});
}

// The program started with its standard output closed: no file it opens may
// take that number, or progress lines would be written into it (the locked
// Applications folder, a download...); the run goes on as any other.
TEST_F(InterruptionTest, AClosedStandardOutputIsTakenByNothing) {
    ReleaseFixture release;
    release.publish(server);
    // Held once the download has begun, when every file of the run is open.
    server.set_rule(release.archive_path, {{"hold_after", 1000}});
    auto tmpdir = "TMPDIR=" + (scratch / "tmp").string();
    auto home = "HOME=" + (scratch / "home").string();
    auto binary = test_support::program_under_test();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(STDOUT_FILENO);
        char* argv[] = {binary.data(), const_cast<char*>("--install"), nullptr};
        char* envp[] = {tmpdir.data(), home.data(), nullptr};
        execve(binary.c_str(), argv, envp);
        _exit(127);
    }
    auto partial = working_folder() / "tessarine-studio-2.1.0.tar.part";
    while (!fs::exists(partial) && still_running(pid)) std::this_thread::yield();
    std::error_code error;
    auto standard_output = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" / "1", error);
    server.clear_rules();
    int status = 0;
    waitpid(pid, &status, 0);

    EXPECT_EQ(standard_output, "/dev/null") << error.message();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "<plist version=\"1.0\"></plist>\n");
}

// A release packed on a Mac (pax headers, names that are not ASCII) by a
// program started with no locale at all, as the Finder starts it.
TEST_F(InterruptionTest, InstallsAReleasePackedOnAMacWithNoLocale) {
    const std::string name = "\u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c.txt";
    ReleaseFixture release;
    release.tar_command = "env LC_ALL=C.UTF-8 bsdtar --format pax";
    release.shape = [&](const fs::path& tree) {
        test_support::write_file(tree / BUNDLE / "Contents/Resources" / name, "named");
    };
    release.publish(server);
    auto run = start();  // its environment names no locale

    auto records = run.rest();

    EXPECT_EQ(run.wait(), 0) << (records.empty() ? "" : records.back().dump());
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Resources" / name), "named");
}

}  // namespace
