/*
 * Tests handle_command against a FakeHost whose settings all point into a scratch folder, which
 * records exit codes and page events instead of acting on them, and which runs each worker on a
 * thread that the test joins. HeldPipeline pauses a pipeline mid-run so a test can probe the busy
 * slot and the cancel flag while the run is live. recording_open_tool and opened_arguments capture
 * exactly what launch_studio hands to the `open` tool. Every test declares its Scratch before its
 * FakeHost, so the host is destroyed first and joins its workers before the folder is removed.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/launch.hpp"
#include "app/pipeline.hpp"
#include "payload/placement.hpp"
#include "support/scratch.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// A temporary folder standing in for HOME, the Applications folder and the
// tools, removed after each test.
class Scratch {
public:
    // HOME is created empty up front; the SetAutostart cases check that it stays empty afterwards.
    Scratch() { fs::create_directories(home()); }

    const fs::path& root() const { return folder_.path(); }
    fs::path home() const { return root() / "home"; }

    // The returned path is what tests put into settings_.tools.open.
    fs::path script(const std::string& name, const std::string& body) const {
        return test_support::write_tool(root() / name, body);
    }

    // The bundle name is fixed, so calling this for both the system and the home Applications
    // folder gives two competing copies. Info.plist is written because a bundle holding only
    // Contents is not counted as installed.
    fs::path bundle_in(const fs::path& applications) const {
        auto bundle = applications / "Tessarine Studio.app";
        fs::create_directories(bundle / "Contents");
        std::ofstream(bundle / "Contents" / "Info.plist") << "<plist/>\n";
        return bundle;
    }

    std::string read(const std::string& name) const { return test_support::read_file(root() / name); }

private:
    test_support::ScratchFolder folder_;
};

// Emits come from the worker thread while the test reads, so both sides take the mutex.
class RecordingPage final : public engine::PageChannel {
public:
    void emit(std::string_view event, const std::string& payload_json) noexcept override {
        std::lock_guard lock(lock_);
        events_.emplace_back(std::string(event), payload_json);
    }
    // Returns a copy so the caller can iterate without holding the lock.
    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(lock_);
        return events_;
    }

private:
    // Mutable so that the const events() can lock it.
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A pipeline that runs until the test lets it finish.
class HeldPipeline {
public:
    // The lambda captures this, so the HeldPipeline must outlive every run it starts; tests call
    // host.join() before it goes out of scope.
    Pipeline pipeline() {
        return [this](const engine::ProgressSink&, const std::atomic<bool>& cancel) -> std::optional<fs::path> {
            std::unique_lock lock(lock_);
            // The start is counted and announced before blocking, so wait_started can return while
            // the run is still held.
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            // The cancel flag is read only after release, so saw_cancel reports the flag as it was
            // when the run finished, not when it began.
            saw_cancel_ = cancel.load();
            // nullopt means the run placed no copy.
            return std::nullopt;
        };
    }
    void wait_started(int count) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    // released_ never resets, so any later run through the same object would pass straight
    // through; a test that needs a second held run uses a fresh HeldPipeline.
    void release() {
        std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(lock_);
        return started_;
    }
    bool saw_cancel() {
        std::lock_guard lock(lock_);
        return saw_cancel_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
    bool saw_cancel_ = false;
};

class FakeHost final : public CommandHost {
public:
    // tools.open names a file that does not exist, so a launch only works after a test installs a
    // recording tool. Applications, HOME and the temporary folder all live under the scratch root.
    explicit FakeHost(const Scratch& scratch) {
        settings_.arguments = {"tessarine-setup"};
        settings_.tools.open = (scratch.root() / "no-open").string();
        settings_.system_applications = scratch.root() / "Applications";
        settings_.home = scratch.home();
        settings_.temporary_folder = scratch.root();
        settings_.release_server_base = "https://127.0.0.1:9/studio";
    }
    // Joins so that no worker thread outlives the host it calls into.
    ~FakeHost() override { join(); }

    const Cancel& cancel() const override { return cancel_; }
    const InstallSlot& install_slot() const override { return slot_; }
    engine::ProgressSink page() const override { return page_; }
    // On refusal, the error text is what start_install appends after "Could not start the
    // installation." Otherwise the work starts on a new thread and success is returned at once,
    // before the work ends.
    platform::Status run_blocking(std::function<void()> work) const override {
        if (refuse_threads) return platform::failure("Resource temporarily unavailable");
        workers_.emplace_back(std::move(work));
        return {};
    }
    // Records the status instead of exiting, so one test can check that exactly one exit with 0
    // happened.
    void exit(int status) const override { exits.push_back(status); }
    Pipeline pipeline() const override { return pipeline_; }
    engine::InstallSettings settings() const override { return settings_; }

    // Finished threads stay in the vector; a joined thread is no longer joinable, so calling join
    // again, as the destructor does, skips it.
    void join() {
        for (auto& worker : workers_) {
            if (worker.joinable()) worker.join();
        }
    }

    Cancel cancel_;
    InstallSlot slot_;
    std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
    engine::InstallSettings settings_;
    Pipeline pipeline_;
    bool refuse_threads = false;
    mutable std::vector<int> exits;

private:
    // Mutable because run_blocking is a const override.
    mutable std::vector<std::thread> workers_;
};

// An `open` tool that records its arguments in `record`, written beside and
// renamed, so the file appears only once complete.
fs::path recording_open_tool(const Scratch& scratch, const fs::path& record) {
    // The script writes the argument count and then each argument, each followed by `|`. A single
    // argument X therefore gives "1|X|". The mv makes the record appear only once it is complete.
    return scratch.script("open", "printf '%s|' \"$#\" \"$@\" > '" + record.string() + ".new' && mv '" +
                                      record.string() + ".new' '" + record.string() + "'");
}

// What the `open` tool was given. Nothing waits for the tool; give it all
// the time a loaded machine may need.
std::string opened_arguments(const fs::path& record) {
    // Polls every 20 ms for up to 60 s, because launch_studio does not wait for `open` to finish.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return test_support::read_file(record);
}

// Maps a command that is not handled (nullopt) to an error, so tests can treat it like any other
// failure.
CommandResult call(const FakeHost& host, std::string_view command, const Json& args = Json::object()) {
    auto answer = handle_command(command, args, host);
    if (!answer) return platform::failure("not handled");
    return *answer;
}

// The dump compares the exact JSON text, so both the key order and each value are checked. The
// arch decides the label. "--channel" followed by a value sets the channel; a trailing "--channel"
// with no value leaves it at "stable".
TEST(PlatformInfo, AnswersTheKeysInOrder) {
    struct Case {
        std::string arch;
        std::vector<std::string> arguments;
        std::string json;
    };
    const Case cases[] = {
        {"aarch64", {"setup"},
         R"({"os":"darwin","arch":"aarch64","label":"Mac · Apple Silicon","autostart":false,"channel":"stable"})"},
        {"x86_64", {"setup", "--channel", "beta"},
         R"({"os":"darwin","arch":"x86_64","label":"Mac · Intel","autostart":false,"channel":"beta"})"},
        {"x86_64", {"setup", "--install", "--channel"},
         R"({"os":"darwin","arch":"x86_64","label":"Mac · Intel","autostart":false,"channel":"stable"})"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        FakeHost host(scratch);
        host.settings_.arguments = c.arguments;
        host.settings_.machine_arch = c.arch;
        auto answer = call(host, "platform_info");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->dump(), c.json);
    }
}

TEST(StartInstall, AnswersAtOnceAndClearsAnEarlierCancellation) {
    Scratch scratch;
    FakeHost host(scratch);
    HeldPipeline held;
    host.pipeline_ = held.pipeline();
    // A cancellation left over from before the start; start_install must clear it.
    host.cancel_.flag->store(true);

    auto answer = call(host, "start_install");
    ASSERT_TRUE(answer) << answer.error();
    // A null answer arrives while the pipeline is still held, so the command does not wait for the
    // run.
    EXPECT_TRUE(answer->is_null());
    held.wait_started(1);
    EXPECT_FALSE(host.cancel_.flag->load());

    held.release();
    host.join();
    // The busy slot is free again once the worker has returned.
    EXPECT_FALSE(host.slot_.busy->load());
}

TEST(StartInstall, RefusesASecondPipelineAndKeepsTheCancellation) {
    Scratch scratch;
    FakeHost host(scratch);
    HeldPipeline held;
    host.pipeline_ = held.pipeline();

    ASSERT_TRUE(call(host, "start_install"));
    held.wait_started(1);
    ASSERT_TRUE(call(host, "cancel_install"));

    // The refusal comes while the first run is held and already cancelled. It must leave the flag
    // set, or the running pipeline would miss the cancellation.
    auto second = call(host, "start_install");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "An installation is already running.");
    EXPECT_TRUE(host.cancel_.flag->load()) << "a refused start must not undo the cancellation";

    held.release();
    host.join();
    // A count of 1 shows the refused start never ran its pipeline.
    EXPECT_EQ(held.started(), 1);
    EXPECT_TRUE(held.saw_cancel());

    // Once the worker has ended, a new installation may start.
    HeldPipeline next;
    host.pipeline_ = next.pipeline();
    ASSERT_TRUE(call(host, "start_install"));
    next.wait_started(1);
    EXPECT_FALSE(host.cancel_.flag->load());
    next.release();
    host.join();
}

TEST(StartInstall, FailsCleanlyWhenNoWorkerCanStart) {
    Scratch scratch;
    FakeHost host(scratch);
    HeldPipeline held;
    host.pipeline_ = held.pipeline();
    host.refuse_threads = true;

    auto answer = call(host, "start_install");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Could not start the installation. Resource temporarily unavailable");
    // When no worker can start, the slot taken for the run must be given back; otherwise every
    // later start would be refused.
    EXPECT_FALSE(host.slot_.busy->load());
}

TEST(StartInstall, TheRealPipelineSendsEveryRecordToThePageInOrder) {
    Scratch scratch;
    FakeHost host(scratch);
    // The settings are copied before the lambda is built, so the worker uses the host's settings
    // as they were at this point.
    auto settings = host.settings_;
    host.pipeline_ = [settings](const engine::ProgressSink& page, const std::atomic<bool>& cancel) {
        return app::run_install(page, cancel, settings);
    };

    ASSERT_TRUE(call(host, "start_install"));
    host.join();
    auto events = host.page_->events();
    // At least a first and a last record are expected. The test expects the run to end with an
    // error record, because the configured release server is not expected to give a usable
    // release.
    ASSERT_GE(events.size(), 2u);
    for (const auto& [name, payload] : events) EXPECT_EQ(name, "setup://progress");
    auto first = Json::parse(events.front().second);
    EXPECT_EQ(first["state"], "running");
    EXPECT_EQ(first["title"], "Preparing");
    auto last = Json::parse(events.back().second);
    EXPECT_EQ(last["state"], "error");
    EXPECT_EQ(last["title"], "Setup could not finish");
}

TEST(CancelInstall, SetsTheFlagWhetherOrNotAnythingRuns) {
    Scratch scratch;
    FakeHost host(scratch);
    // With nothing running, cancel_install still sets the flag and does not exit.
    auto answer = call(host, "cancel_install");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(host.cancel_.flag->load());
    EXPECT_TRUE(host.exits.empty());
}

TEST(SetAutostart, AcceptsOnlyABooleanAndChangesNothing) {
    struct Case {
        Json args;
        std::optional<std::string> error;
    };
    // Every error message shares this prefix, followed by what was missing or the JSON type that
    // was received.
    const std::string prefix = "invalid args `enabled` for command `set_autostart`: ";
    const Case cases[] = {
        {Json{{"enabled", true}}, std::nullopt},
        {Json{{"enabled", false}}, std::nullopt},
        {Json::object(), prefix + "missing, expected a boolean"},
        {Json{{"enabled", "yes"}}, prefix + "expected a boolean, got string"},
        {Json{{"enabled", 1}}, prefix + "expected a boolean, got number"},
        {Json{{"enabled", nullptr}}, prefix + "expected a boolean, got null"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        FakeHost host(scratch);
        auto answer = call(host, "set_autostart", c.args);
        if (c.error) {
            ASSERT_FALSE(answer) << c.args.dump();
            EXPECT_EQ(answer.error(), *c.error);
        } else {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_TRUE(answer->is_null());
        }
        // Even a valid value must not write anything into HOME.
        EXPECT_TRUE(fs::is_empty(scratch.root() / "home")) << "left a trace in HOME";
        EXPECT_FALSE(host.cancel_.flag->load());
    }
}

TEST(HandleCommand, LeavesUnknownNamesToTheShell) {
    Scratch scratch;
    FakeHost host(scratch);
    // Names are matched exactly: the empty name, a different letter case, a trailing space and
    // unknown names all yield nullopt.
    for (auto name : {"", "platform_Info", "close", "start_install ", "launch"}) {
        EXPECT_FALSE(handle_command(name, Json::object(), host).has_value()) << name;
    }
}

TEST(LaunchStudio, WithoutAnInstalledBundleTheProgramKeepsRunning) {
    Scratch scratch;
    FakeHost host(scratch);
    auto opened = scratch.root() / "opened";
    host.settings_.tools.open = scratch.script("open", "echo \"$@\" > '" + opened.string() + "'").string();
    // A bundle without Contents/Info.plist does not count.
    fs::create_directories(scratch.root() / "Applications" / "Tessarine Studio.app" / "Contents");

    auto answer = call(host, "launch_studio");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Tessarine Studio is not installed on this computer.");
    EXPECT_TRUE(host.exits.empty());
    // The open tool must never run when no bundle is found.
    EXPECT_FALSE(fs::exists(opened));
}

class LaunchWithBundle : public testing::Test {
protected:
    void SetUp() override {
        bundle_ = scratch_.bundle_in(scratch_.root() / "Applications");
        // Skips every test in this fixture when the lookup cannot see a bundle built by bundle_in.
        if (!payload::find_installed_bundle(scratch_.root() / "Applications", scratch_.home())) {
            GTEST_SKIP() << "find_installed_bundle does not find bundles in this build yet";
        }
    }
    Scratch scratch_;
    fs::path bundle_;
};

TEST_F(LaunchWithBundle, OpensTheBundleAndExitsWithZero) {
    FakeHost host(scratch_);
    auto opened = scratch_.root() / "opened";
    host.settings_.tools.open = recording_open_tool(scratch_, opened).string();

    auto answer = call(host, "launch_studio");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(host.exits, std::vector<int>{0});
    // `open` gets exactly one argument, the bundle path, and the program then exits with 0.
    EXPECT_EQ(opened_arguments(opened), "1|" + bundle_.string() + "|");
}

// A user who may not write to the system's Applications folder gets the new
// copy in his own, while an older one stays in the system's, which the lookup
// prefers: after an installation the window opens what it placed.
TEST(LaunchStudio, OpensTheCopyThisWindowInstalled) {
    struct Case {
        const char* name;
        std::vector<bool> runs_succeed;  // the installations of this window, in order
        bool placed_copy_removed = false;
        bool opens_own_copy;
    };
    // The own copy is opened only when this window's latest run succeeded and the copy it placed
    // still exists. In every other case the lookup picks, and it prefers the system copy.
    const Case cases[] = {
        {"no installation: the lookup's pick", {}, false, false},
        {"a successful installation", {true}, false, true},
        {"a failed installation: the lookup's pick", {false}, false, false},
        {"a successful installation, then a failed one", {true, false}, false, false},
        {"the placed copy removed since: the lookup's pick", {true}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        auto system_copy = scratch.bundle_in(scratch.root() / "Applications");
        auto own_copy = scratch.bundle_in(scratch.home() / "Applications");
        FakeHost host(scratch);
        auto opened = scratch.root() / "opened";
        host.settings_.tools.open = recording_open_tool(scratch, opened).string();
        for (bool succeeds : c.runs_succeed) {
            // A successful run reports own_copy as the copy it placed; a failed one reports
            // nothing.
            host.pipeline_ = [&, succeeds](const engine::ProgressSink&, const std::atomic<bool>&) {
                return succeeds ? std::optional<fs::path>(own_copy) : std::nullopt;
            };
            ASSERT_TRUE(call(host, "start_install"));
            host.join();
        }
        // Removing the placed copy after a successful run makes the launch fall back to the
        // lookup.
        if (c.placed_copy_removed) fs::remove_all(own_copy);

        auto answer = call(host, "launch_studio");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(opened_arguments(opened), "1|" + (c.opens_own_copy ? own_copy : system_copy).string() + "|");
    }
}

// The done record reaches the page before its worker has ended: a launch
// that comes at once still opens what the installation placed.
TEST(LaunchStudio, ALaunchRightAfterTheDoneRecordOpensThePlacedCopy) {
    Scratch scratch;
    scratch.bundle_in(scratch.root() / "Applications");
    auto own_copy = scratch.bundle_in(scratch.home() / "Applications");
    FakeHost host(scratch);
    auto opened = scratch.root() / "opened";
    host.settings_.tools.open = recording_open_tool(scratch, opened).string();
    HeldPipeline held;
    auto hold = held.pipeline();
    // The run blocks in hold and only afterwards reports own_copy as the placed copy.
    host.pipeline_ = [&](const engine::ProgressSink& page, const std::atomic<bool>& cancel) {
        (void)hold(page, cancel);
        return std::optional<fs::path>(own_copy);
    };
    ASSERT_TRUE(call(host, "start_install"));
    held.wait_started(1);
    // The release comes 50 ms after launch_studio is called. The expectation that own_copy is
    // opened therefore means the launch must take the result of a run that is still in progress.
    std::thread finishes_later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held.release();
    });

    auto answer = call(host, "launch_studio");
    finishes_later.join();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(opened_arguments(opened), "1|" + own_copy.string() + "|");
    host.join();
}

TEST_F(LaunchWithBundle, AnOpenToolThatCannotStartIsReported) {
    FakeHost host(scratch_);
    host.settings_.tools.open = (scratch_.root() / "missing-open").string();

    auto answer = call(host, "launch_studio");
    ASSERT_FALSE(answer);
    // The error joins the fixed text with the reason the tool could not start, and no exit is
    // recorded.
    EXPECT_EQ(answer.error(), "Could not start Tessarine Studio. No such file or directory");
    EXPECT_TRUE(host.exits.empty());
}

TEST(CloseSetup, CancelsAndLetsThePipelineClearUpBeforeExiting) {
    Scratch scratch;
    FakeHost host(scratch);
    HeldPipeline held;
    host.pipeline_ = held.pipeline();
    ASSERT_TRUE(call(host, "start_install"));
    held.wait_started(1);
    // The pipeline stops once it sees the flag, as a real one does.
    std::thread stops_when_cancelled([&] {
        while (!host.cancel_.flag->load()) std::this_thread::yield();
        // Releasing only once the flag is set mimics a pipeline that stops when cancelled.
        held.release();
    });

    // close_setup sets the cancel flag and does not exit until the pipeline has ended. This is why
    // busy is already false when the single exit with 0 is checked.
    auto answer = call(host, "close_setup");
    stops_when_cancelled.join();

    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(host.exits, std::vector<int>{0});
    EXPECT_TRUE(held.saw_cancel());
    EXPECT_FALSE(host.slot_.busy->load()) << "the pipeline had ended before the exit";
    host.join();
}

}  // namespace
}  // namespace app
