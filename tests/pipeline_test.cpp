/*
 * Runs run_install end to end in this process against a local release server, then checks what the
 * page was told, what the server was asked and what the folders hold afterwards. The PipelineTest
 * fixture points InstallSettings at scratch folders for the temporary folder, home and system
 * Applications, at the server's base and certificate bundle, at a test key, and at the tar and
 * inflater under test. Each test publishes the release, may bend server rules or settings, and
 * then runs install(). Records emitted to the RecordingChannel are read back as JSON, the last one
 * carrying state, title, detail and log. Channels derived from it watch the keep-awake count or
 * set the cancel flag run_install reads.
 */
#include "app/pipeline.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "engine/progress.hpp"
#include "payload/tree_size.hpp"
#include "platform/keep_awake.hpp"
#include "support/connect_proxy.hpp"
#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/running_copy.hpp"
#include "support/scratch.hpp"
#include "support/small_drive.hpp"
#include "support/unpack_tools.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using app::run_install;
using nlohmann::ordered_json;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::RecordingChannel;
using test_support::ScratchFolder;

// The error code is ignored, so a missing folder gives an empty list and an expected {} holds
// whether the working folder was emptied or removed. Names are sorted so comparisons ignore
// directory order.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the whole pipeline in this process against the local release server,
// with the temporary folder, HOME and the Applications folder in a scratch folder.
class PipelineTest : public ::testing::Test {
protected:
    // Every path the run writes to lies under scratch. The server's base, CA bundle and the test
    // public key tie the run to the local release.
    void SetUp() override {
        fs::create_directories(scratch / "tmp");
        fs::create_directories(scratch / "home");
        fs::create_directories(applications);
        settings.release_server_base = server.studio_base();
        settings.public_keys = {test_support::test_public_key()};
        settings.ca_bundle = server.ca_bundle();
        settings.arguments = {"tessarine-setup"};
        settings.tools.tar = test_support::tar_under_test();
        settings.inflater = test_support::inflater_under_test();
        settings.system_applications = applications;
        settings.temporary_folder = scratch / "tmp";
        settings.home = scratch / "home";
    }

    // Only success is kept; the run's records stay in page.
    bool install() { return run_install(page, cancel, settings).has_value(); }
    // Needs at least one record, since back() on an empty list is undefined.
    ordered_json final_record() const { return page->records().back(); }
    fs::path working_folder() const { return scratch / "tmp" / "Tessarine Studio Setup"; }
    // Named after version 2.1.0, which the published fixture carries.
    fs::path archive() const { return working_folder() / "tessarine-studio-2.1.0.tar.gz"; }
    fs::path bundle() const { return applications / "Tessarine Studio.app"; }

    // `log` is left unchecked where it depends on timing (a fast download sends no report).
    void expect_failure(const std::string& detail, const std::optional<ordered_json>& log) {
        auto record = final_record();
        EXPECT_EQ(record["state"], "error");
        EXPECT_EQ(record["title"], "Setup could not finish");
        EXPECT_EQ(record["detail"], detail);
        if (log) {
            EXPECT_EQ(record["log"], *log);
        }
    }

    // Counts only GETs under /downloads/, so manifest fetches and HEAD length probes never count
    // as downloads.
    std::size_t archive_downloads() const {
        auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
            return request.starts_with("GET /downloads/");
        });
    }

    // Declared before applications, which is built from it; members are initialised in declaration
    // order.
    ScratchFolder scratch;
    fs::path applications = scratch / "Applications";
    ReleaseServer server;
    ReleaseFixture release;
    // Tests replace it before a later run so that final_record reads only that run.
    std::shared_ptr<RecordingChannel> page = std::make_shared<RecordingChannel>();
    std::atomic<bool> cancel{false};
    InstallSettings settings;
};

TEST_F(PipelineTest, InstallsTheReleaseAndCleansUp) {
    release.publish(server);
    ASSERT_TRUE(install());

    auto records = page->records();
    ASSERT_GE(records.size(), 5u);
    // The first record comes before the manifest is read: no version yet, and the 7-step built-in
    // plan.
    EXPECT_EQ(records[0]["detail"], "Looking up the current release");
    EXPECT_EQ(records[0]["version"], "");
    EXPECT_EQ(records[0]["steps"].size(), 7u);  // the built-in plan
    // From the second record on, the version and the 6-step plan come from the manifest.
    EXPECT_EQ(records[1]["version"], "2.1.0");
    EXPECT_EQ(records[1]["step"], 0);
    // pct is step 0's weight as a percentage of all weights; for example, weight 2 of a total 40
    // gives 5.
    EXPECT_EQ(records[1]["pct"], records[1]["steps"][0]["weight"].get<double>() /
                                     [&] {
                                         double total = 0;
                                         for (const auto& step : records[1]["steps"]) total += step["weight"].get<double>();
                                         return total;
                                     }() * 100);
    std::vector<std::string> keys;
    for (const auto& step : records[1]["steps"]) keys.push_back(step["key"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"prepare", "download", "verify", "renderer", "models", "shortcuts"}));

    std::vector<std::string> details;
    for (const auto& record : records) details.push_back(record["detail"]);
    EXPECT_NE(std::find(details.begin(), details.end(), "Checking the signature"), details.end());
    EXPECT_NE(std::find(details.begin(), details.end(), "Signed by Tessarine ✓"), details.end());
    // The record just before the final one names the destination folder.
    EXPECT_EQ(records[records.size() - 2]["detail"], "Applications");

    auto done = final_record();
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["title"], "Tessarine Studio is installed");
    EXPECT_EQ(done["detail"], "renderer · Keenpick models · 28 styles");
    EXPECT_EQ(done["path"], bundle().string());
    // size is the formatted size of the installed tree, measured after placement.
    EXPECT_EQ(done["size"], format_size(payload::tree_size(bundle())));
    EXPECT_TRUE(fs::is_regular_file(bundle() / "Contents/Info.plist"));
    EXPECT_EQ(folder_names(applications), std::vector<std::string>{"Tessarine Studio.app"});
    // Nothing stays in the working folder after success, not even the archive.
    EXPECT_EQ(folder_names(working_folder()), std::vector<std::string>{});
}

// A release packed on a Mac: pax headers with names that are not ASCII.
TEST_F(PipelineTest, InstallsAReleasePackedOnAMac) {
    const std::string name = "\u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c.txt";
    // Packs with bsdtar in pax format under a UTF-8 locale, so the non-ASCII name travels in pax
    // headers; bsdtar must be installed.
    release.tar_command = "env LC_ALL=C.UTF-8 bsdtar --format pax";
    // shape writes one extra file into the tree before it is packed.
    release.shape = [&](const fs::path& tree) {
        test_support::write_file(tree / "Tessarine Studio.app/Contents/Resources" / name, "named");
    };
    release.publish(server);

    ASSERT_TRUE(install()) << final_record().dump();
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Resources" / name), "named");
}

// Where the system's Applications folder cannot be written to, the copy goes
// to the user's own; one that stays in the system's folder is named.
TEST_F(PipelineTest, SaysWhenAnOlderCopyStaysInTheSystemFolder) {
    release.publish(server);
    // A folder of the probe's name already there: the system folder counts as not writable.
    fs::create_directories(applications / (".Tessarine Studio.probe-" + std::to_string(getpid())));
    const auto own_bundle = scratch / "home/Applications/Tessarine Studio.app";
    struct Case {
        bool older_copy_in_system_folder;
        std::string detail;
    };
    const Case cases[] = {
        {false, "renderer · Keenpick models · 28 styles"},
        {true, "renderer · Keenpick models · 28 styles. An older copy stays in " + applications.string() + "."},
    };
    // Cases run in order. The first finds no system copy; the second writes one before running, so
    // only it gets the extra sentence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.older_copy_in_system_folder);
        if (c.older_copy_in_system_folder) test_support::write_file(bundle() / "Contents/Info.plist", "old");
        page = std::make_shared<RecordingChannel>();
        // Both runs place the bundle in home/Applications, because the system folder still counts
        // as not writable.
        auto placed = run_install(page, cancel, settings);

        ASSERT_TRUE(placed.has_value()) << final_record().dump();
        EXPECT_EQ(*placed, own_bundle);
        EXPECT_EQ(final_record()["path"], own_bundle.string());
        EXPECT_EQ(final_record()["detail"], c.detail);
    }
    // The copy written by the second case stays untouched in the system folder.
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "old");
}

TEST_F(PipelineTest, ReplacesAnExistingCopy) {
    test_support::write_file(bundle() / "Contents/Info.plist", "old");
    // A file only the old copy has; its absence after installing shows the bundle is replaced
    // whole, not merged.
    test_support::write_file(bundle() / "Contents/old-only.txt", "old");
    release.publish(server);
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::exists(bundle() / "Contents/old-only.txt"));
    EXPECT_TRUE(fs::exists(bundle() / "Contents/MacOS/studio"));
    EXPECT_EQ(folder_names(applications), std::vector<std::string>{"Tessarine Studio.app"});
}

// A Tessarine Studio that is open is never replaced under its feet: asked
// before anything is downloaded, and again just before the exchange, for
// one opened while the download ran.
TEST_F(PipelineTest, NeverReplacesACopyThatIsOpen) {
    release.publish(server);
    test_support::write_file(bundle() / "Contents/Info.plist", "old");
    const std::string open_message = "Tessarine Studio is open. Quit it, then try again.";
    {
        // While running lives the bundle counts as open, and leaving the block quits it.
        test_support::RunningCopy running(bundle());
        EXPECT_FALSE(install());
        expect_failure(open_message, ordered_json{"Preparing"});
        // The open copy is found before the manifest request, so the server saw nothing.
        EXPECT_EQ(server.requests(), std::vector<std::string>{}) << "nothing is asked before it is quit";
    }
    {
        std::optional<test_support::RunningCopy> opened_meanwhile;
        // The hook runs once the archive is downloaded, before the exchange, and opens the copy
        // then.
        settings.archive_ready = [&](const fs::path&) { opened_meanwhile.emplace(bundle()); };
        page = std::make_shared<RecordingChannel>();
        EXPECT_FALSE(install());
        expect_failure(open_message, std::nullopt);
        // One download happened before the second check stopped the run.
        EXPECT_EQ(archive_downloads(), 1u);
    }
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "old");
    EXPECT_EQ(folder_names(applications), std::vector<std::string>{"Tessarine Studio.app"});

    // Once it has been quit, the next run replaces it with the archive it kept.
    settings.archive_ready = nullptr;
    // archive_ready was cleared just above because its lambda refers to opened_meanwhile, whose
    // block has ended. The fresh channel keeps this run's records apart.
    page = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(install()) << final_record().dump();
    // Still one download in all: the archive kept from the refused run is reused.
    EXPECT_EQ(archive_downloads(), 1u);
    EXPECT_TRUE(fs::exists(bundle() / "Contents/MacOS/studio"));
    EXPECT_EQ(folder_names(applications), std::vector<std::string>{"Tessarine Studio.app"});
}

TEST_F(PipelineTest, ReusesAVerifiedArchiveAfterALaterFailure) {
    release.publish(server);
    // The unpacking fails after the signature check: no tar to be had.
    auto system_tar = settings.tools.tar;
    // A tar path that does not exist makes unpacking fail after the signature check has passed.
    settings.tools.tar = (scratch / "no-tar").string();
    EXPECT_FALSE(install());
    expect_failure("Could not unpack the download. No such file or directory", std::nullopt);
    EXPECT_EQ(final_record()["log"].back(), "Checking the download is genuine");
    // The verified archive is kept in the working folder for the next run.
    EXPECT_TRUE(fs::exists(archive()));
    EXPECT_EQ(archive_downloads(), 1u);

    settings.tools.tar = system_tar;
    page = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(install());
    EXPECT_EQ(archive_downloads(), 1u);
    std::vector<ordered_json> download_reports;
    for (const auto& record : page->records()) {
        // Step 1 is the download step; its single report must be the reuse message.
        if (record["step"] == 1) download_reports.push_back(record);
    }
    ASSERT_EQ(download_reports.size(), 1u);
    EXPECT_EQ(download_reports[0]["detail"], "Already downloaded — reusing it");
    EXPECT_EQ(final_record()["path"], bundle().string());
    // After a successful run the reused archive is removed.
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(PipelineTest, DeletesAnArchiveWhoseSignatureFails) {
    const std::string prefix = "This download did not come from Tessarine, so it was deleted. ";
    struct Case {
        const char* name;
        std::function<void(ReleaseFixture&, ordered_json&)> spoil;
        std::string failure;
    };
    // Each case spoils the release one way: a legacy signature, an unreadable signature in the
    // manifest, an archive changed after signing, or a byte corrupted by the server's corrupt_at
    // rule.
    std::vector<Case> cases = {
        {"legacy signature", [](ReleaseFixture& r, ordered_json&) { r.legacy_signature = true; },
         "the signature does not match the file"},
        {"unreadable signature",
         [](ReleaseFixture&, ordered_json& m) { m["platforms"]["darwin-x86_64"]["signature"] = "not base64"; },
         "the signature was unreadable ("},
        {"changed archive", [](ReleaseFixture&, ordered_json&) {}, "the signature does not match the file"},
        {"a byte changed on the way",
         [&](ReleaseFixture& r, ordered_json&) { server.set_rule(r.archive_path, {{"corrupt_at", 1000}}); },
         "the signature does not match the file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules from the previous case are dropped first.
        server.clear_rules();
        // A copy, so spoiling never touches the fixture the next case starts from.
        ReleaseFixture spoiled = release;
        // Stays null unless spoil writes into it; only then is it merged over the published
        // manifest.
        ordered_json manifest;
        c.spoil(spoiled, manifest);
        auto published = spoiled.publish(server);
        // Flips the lowest bit of the middle byte after publishing, so the served file no longer
        // matches its signature.
        if (std::string(c.name) == "changed archive") {
            auto bytes = test_support::read_file(server.root() / "downloads/tessarine-studio-2.1.0.tar.gz");
            bytes[bytes.size() / 2] ^= 0x01;
            server.put_file(spoiled.archive_path, bytes);
        }
        if (!manifest.is_null()) {
            // update with merge_objects set merges nested objects, so only the signature changes
            // and the rest of the entry stays.
            published.update(manifest, true);
            ReleaseFixture::put_manifest(server, published);
        }
        EXPECT_FALSE(install());
        auto detail = final_record()["detail"].get<std::string>();
        // starts_with is used because the unreadable case goes on with a reason in parentheses.
        EXPECT_TRUE(detail.starts_with(prefix + c.failure)) << detail;
        EXPECT_EQ(final_record()["log"].back(), "Checking the download is genuine");
        // The refused archive is deleted and nothing reaches Applications.
        EXPECT_EQ(folder_names(working_folder()), std::vector<std::string>{});
        EXPECT_EQ(folder_names(applications), std::vector<std::string>{});
    }
}

TEST_F(PipelineTest, AReusedArchiveWithAByteChangedIsDownloadedAgain) {
    release.publish(server);
    // The unpacking fails after the signature check: the archive stays.
    auto system_tar = settings.tools.tar;
    settings.tools.tar = (scratch / "no-tar").string();
    EXPECT_FALSE(install());
    ASSERT_TRUE(fs::exists(archive()));
    auto bytes = test_support::read_file(archive());
    // XOR with 0x10 at one third changes a single bit of the kept archive between the two runs.
    bytes[bytes.size() / 3] ^= 0x10;
    test_support::write_file(archive(), bytes);

    settings.tools.tar = system_tar;
    page = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(install()) << final_record().dump();
    // Two downloads: the changed archive was not reused but fetched again.
    EXPECT_EQ(archive_downloads(), 2u);
    for (const auto& record : page->records()) EXPECT_NE(record["detail"], "Already downloaded — reusing it");
}

// The digest taken during the download stands for the file only while the
// file is as it was written: one changed before its check is read again,
// refused and deleted.
TEST_F(PipelineTest, ADownloadChangedBeforeItsCheckIsRefusedAndDeleted) {
    release.publish(server);
    struct Case {
        const char* name;
        std::function<void(int fd, off_t size)> change;
    };
    // A bit flipped at size / 2 keeps the size the same, while a byte written at offset size makes
    // the file one longer; both must be caught.
    const Case cases[] = {
        {"a byte changed in place",
         [](int fd, off_t size) {
             char byte = 0;
             ASSERT_EQ(pread(fd, &byte, 1, size / 2), 1);
             byte ^= 0x01;
             ASSERT_EQ(pwrite(fd, &byte, 1, size / 2), 1);
         }},
        {"a byte added", [](int fd, off_t size) { ASSERT_EQ(pwrite(fd, "x", 1, size), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook receives the working folder right after the download, before the archive is
        // checked.
        settings.archive_ready = [&](const fs::path& folder) {
            auto file = folder / archive().filename();
            // Waits until a new write would give the file a different change time, so the change
            // below cannot hide behind an equal time stamp.
            test_support::await_next_change_time(file);
            int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            c.change(fd, static_cast<off_t>(fs::file_size(file)));
            close(fd);
        };
        page = std::make_shared<RecordingChannel>();
        EXPECT_FALSE(install());
        expect_failure("This download did not come from Tessarine, so it was deleted. the signature does not match "
                       "the file",
                       std::nullopt);
        EXPECT_EQ(folder_names(working_folder()), std::vector<std::string>{});
        EXPECT_EQ(folder_names(applications), std::vector<std::string>{});
    }
}

TEST_F(PipelineTest, TheManifestTheProbeAndTheDownloadShareOneConnection) {
    release.publish(server);
    ASSERT_TRUE(install()) << final_record().dump();
    // Manifest GET, then the HEAD length probe, then the archive GET, in that order and nothing
    // else.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /studio/stable/darwin/x86_64/latest.json",
                                                           "HEAD " + release.archive_path,
                                                           "GET " + release.archive_path}));
    // All three requests went over a single connection.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(PipelineTest, AShortDownloadLeavesNoPartialFile) {
    release.publish(server);
    // The length probe promises one byte more than the complete body holds.
    auto received = fs::file_size(server.root() / "downloads/tessarine-studio-2.1.0.tar.gz");
    // The probe claims received + 1 bytes; a 5000000-byte archive, for example, is announced as
    // 5000001.
    server.set_rule(release.archive_path, {{"head_content_length", std::to_string(received + 1)}});
    EXPECT_FALSE(install());
    expect_failure("The download stopped early — " + format_size(received) + " of " + format_size(received + 1) +
                       " arrived. Check the connection and try again.",
                   std::nullopt);
    // The short file is removed rather than left in the working folder.
    EXPECT_EQ(folder_names(working_folder()), std::vector<std::string>{});
}

TEST_F(PipelineTest, AnArchiveWithoutTheApplicationLeavesApplicationsUntouched) {
    // The archive is packed without the application's Info.plist.
    release.with_info_plist = false;
    release.publish(server);
    EXPECT_FALSE(install());
    expect_failure("The download did not contain the application it should have.", std::nullopt);
    EXPECT_EQ(final_record()["log"].back(), "Checking the download is genuine");
    EXPECT_EQ(folder_names(applications), std::vector<std::string>{});
    // The archive passed its check, so it is kept even though nothing was placed.
    EXPECT_TRUE(fs::exists(archive()));  // kept: a later run may reuse it
}

TEST_F(PipelineTest, AnAppleSiliconMacAsksForItsOwnManifestAndEntry) {
    // publish returns the x86_64 manifest. Served at the aarch64 path, it still has no
    // darwin-aarch64 entry.
    auto intel_only = release.publish(server);
    server.put_file("/studio/stable/darwin/aarch64/latest.json", intel_only.dump());
    settings.machine_arch = "aarch64";
    EXPECT_FALSE(install());
    expect_failure("This release has no build for Mac · Apple Silicon published yet.", ordered_json{"Preparing"});
    // Only the aarch64 manifest was asked for: no probe and no download.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /studio/stable/darwin/aarch64/latest.json"});
}

// The manifest, the length probe and the download all take the proxy the
// settings name, or reach the server directly when it is exempt.
TEST_F(PipelineTest, InstallsThroughTheSystemProxy) {
    release.publish(server);
    test_support::ConnectProxy proxy(test_support::ConnectProxy::Mode::Tunnel);
    // The exact request line of a tunnel to the local server.
    const std::string tunnel = "CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1";
    struct Case {
        std::string no_proxy;
        std::vector<std::string> tunnels;
    };
    // An empty no_proxy sends the run through one tunnel, while localhost exempts the server so
    // the proxy sees nothing.
    const Case cases[] = {
        {"", {tunnel}},
        {"localhost", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("no_proxy=" + c.no_proxy);
        settings.proxy = {proxy.url(), c.no_proxy};
        page = std::make_shared<RecordingChannel>();
        ASSERT_TRUE(install()) << final_record().dump();
        // One CONNECT carries the manifest, the probe and the download together, matching the
        // single connection.
        EXPECT_EQ(proxy.take_requests(), c.tunnels);
    }
}

// Notes whether the machine is kept awake at each record.
class AwakeRecordingChannel : public RecordingChannel {
public:
    void emit(std::string_view event, const std::string& payload) noexcept override {
        RecordingChannel::emit(event, payload);
        // Recorded under the lock because held() may read the list while a run is still emitting.
        std::lock_guard lock(lock_);
        held_.push_back(platform::KeepAwake::held());
    }
    std::vector<int> held() const {
        std::lock_guard lock(lock_);
        return held_;
    }

private:
    // mutable so that the const held() can lock it.
    mutable std::mutex lock_;
    std::vector<int> held_;
};

TEST_F(PipelineTest, KeepsTheMachineAwakeFromTheFirstRecordToTheLast) {
    release.publish(server);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool installed;
    };
    // The second case answers the manifest with 404 so the run fails at once; its rule is never
    // cleared, as no case follows it.
    const Case cases[] = {
        {"an installation", [] {}, true},
        {"a run that fails at once",
         [&] { server.set_rule("/studio/stable/darwin/x86_64/latest.json", {{"status", 404}}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        auto recording = std::make_shared<AwakeRecordingChannel>();
        page = recording;
        // Nothing is held before the run starts.
        ASSERT_EQ(platform::KeepAwake::held(), 0);
        EXPECT_EQ(install(), c.installed);
        auto held = recording->held();
        ASSERT_GE(held.size(), 2u);
        // Every record, first and final included, saw exactly one hold: it is taken before the
        // first record and never nested.
        EXPECT_EQ(held, std::vector<int>(held.size(), 1));
        // The hold is released once the run returns, whether it installed or failed.
        EXPECT_EQ(platform::KeepAwake::held(), 0);
    }
}

// Sets the flag as soon as the download reports progress.
class CancellingChannel : public RecordingChannel {
public:
    explicit CancellingChannel(std::atomic<bool>& flag) : flag_(flag) {}
    void emit(std::string_view event, const std::string& payload) noexcept override {
        RecordingChannel::emit(event, payload);
        // The flag is set after the record is kept, so the triggering report stays in the list.
        // The ` left"` match fires on a JSON string ending in " left", as progress reports do.
        if (payload.find(" left\"") != std::string::npos) flag_.store(true);
    }

private:
    std::atomic<bool>& flag_;
};

TEST_F(PipelineTest, CancellingTheDownloadEndsCleanly) {
    release.publish(server);
    // The archive is served at a limited rate so that progress reports arrive before it is
    // complete.
    server.set_rule(release.archive_path, {{"rate", 100'000}});
    auto cancelling = std::make_shared<CancellingChannel>(cancel);
    page = cancelling;
    EXPECT_FALSE(install());
    auto record = final_record();
    EXPECT_EQ(record["title"], "Setup was cancelled");
    EXPECT_EQ(record["detail"], "Nothing was installed. You can close this window.");
    // A cancelled download leaves nothing in the working folder or in Applications.
    EXPECT_EQ(folder_names(working_folder()), std::vector<std::string>{});
    EXPECT_EQ(folder_names(applications), std::vector<std::string>{});
}

// Sets the flag with the first record, which comes before anything an
// earlier run left is cleared up.
class CancellingAtOnceChannel : public RecordingChannel {
public:
    explicit CancellingAtOnceChannel(std::atomic<bool>& flag) : flag_(flag) {}
    void emit(std::string_view event, const std::string& payload) noexcept override {
        RecordingChannel::emit(event, payload);
        // Every record sets the flag, the very first included.
        flag_.store(true);
    }

private:
    std::atomic<bool>& flag_;
};

// A request to stop (SIGTERM) while leftovers are cleared up ends the run as
// a cancel does, before any request: the leftovers wait for a later run.
TEST_F(PipelineTest, AStopWhileClearingUpEndsTheRunCancelled) {
    release.publish(server);
    // A half-written bundle under the hidden .installing- name, as an interrupted run leaves
    // behind.
    auto leftover = applications / ".Tessarine Studio.installing-left";
    test_support::write_file(leftover / "Tessarine Studio.app" / "Contents" / "Info.plist", "half");
    page = std::make_shared<CancellingAtOnceChannel>(cancel);

    EXPECT_FALSE(install());

    EXPECT_EQ(final_record()["title"], "Setup was cancelled");
    // The leftover is untouched, so clearing up stopped before reaching it.
    EXPECT_EQ(test_support::read_file(leftover / "Tessarine Studio.app" / "Contents" / "Info.plist"), "half");
    // The run was cancelled before any request reached the server.
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
}

TEST_F(PipelineTest, EarlyFailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string detail_prefix;
    };
    // The published manifest, which cases copy and alter.
    auto manifest = release.publish(server);
    // The unreadable cases show that the read error is passed on whole after "Failed to read JSON:
    // ", the same text read_manifest gives.
    std::vector<Case> cases = {
        {"manifest missing", [&] { server.set_rule("/studio/stable/darwin/x86_64/latest.json", {{"status", 404}}); },
         "Could not reach the Tessarine release server. "},
        {"no build for this Mac",
         [&] {
             auto other = manifest;
             other["platforms"] = {{"darwin-aarch64", manifest["platforms"]["darwin-x86_64"]}};
             ReleaseFixture::put_manifest(server, other);
         },
         "This release has no build for Mac · Intel published yet."},
        {"HEAD refused", [&] { server.set_rule(release.archive_path, {{"head_status", 405}}); },
         "Could not reach the download. "},
        {"disk too small",
         [&] {
             auto huge = manifest;
             // 1e18 bytes, more than any drive offers.
             huge["setup"]["installed_bytes"] = 1'000'000'000'000'000'000ULL;
             ReleaseFixture::put_manifest(server, huge);
         },
         "Not enough room. Tessarine Studio needs about "},
        {"unreadable manifest", [&] { ReleaseFixture::put_manifest_text(server, "{}"); },
         "The release server sent something unreadable. Failed to read JSON: missing field `version` at line 1 "
         "column 2"},
        {"a version that would show as another",
         [&] {
             auto reversed = manifest;
             reversed["version"] = "2.1.0\u202E1";
             ReleaseFixture::put_manifest(server, reversed);
         },
         "The release server sent something unreadable. Failed to read JSON: field `version` holds a control, "
         "line-breaking or invisible formatting character at line 1 column "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_rules();
        // Each case starts from clear rules and the original manifest, undoing what earlier cases
        // put on the server.
        ReleaseFixture::put_manifest(server, manifest);
        c.arrange();
        // An older copy that an interrupted run left under its hidden name is
        // visible again, however early the run fails.
        fs::remove_all(applications);
        // Applications is emptied, then holds only an older copy under the hidden .previous name.
        test_support::write_file(applications / ".Tessarine Studio.previous/Contents/Info.plist", "older copy");
        page = std::make_shared<RecordingChannel>();
        EXPECT_FALSE(install());
        auto record = final_record();
        EXPECT_EQ(record["title"], "Setup could not finish");
        EXPECT_TRUE(record["detail"].get<std::string>().starts_with(c.detail_prefix)) << record["detail"];
        // Every early failure ends with Preparing as its only log line.
        EXPECT_EQ(record["log"], ordered_json{"Preparing"});
        EXPECT_EQ(archive_downloads(), 0u);
        // The older copy is back under the bundle's name with its own content.
        EXPECT_EQ(folder_names(applications), std::vector<std::string>{"Tessarine Studio.app"});
        EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "older copy");
    }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The temporary folder and the Applications folder on drives of their own:
// each must hold what goes there, and only that.
TEST_F(PipelineTest, EachDriveIsCheckedForWhatGoesThere) {
    release.publish(server);
    // MB means mebibyte here; each tmpfs is sized in it.
    constexpr std::uint64_t MB = 1024 * 1024;
    struct Case {
        const char* what;
        std::uint64_t temporary_bytes, applications_bytes;
        bool installs;
    };
    // A tmpfs takes memory only for what is written to it.
    const Case cases[] = {
        {"a small temporary drive that holds the archive", 8 * MB, 3072 * MB, true},
        {"an Applications drive without room for the reserve", 3072 * MB, 1024 * MB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::SmallDrive temporary(scratch / "temporary-drive", c.temporary_bytes);
        test_support::SmallDrive applications_drive(scratch / "applications-drive", c.applications_bytes);
        // GTEST_SKIP ends the whole test, not just this case, when a drive cannot be made.
        if (!temporary.unavailable().empty()) GTEST_SKIP() << temporary.unavailable();
        if (!applications_drive.unavailable().empty()) GTEST_SKIP() << applications_drive.unavailable();
        settings.temporary_folder = temporary.path();
        settings.system_applications = applications_drive.path();
        page = std::make_shared<RecordingChannel>();
        // Taken before the run, so the refusal case can show that no download was added.
        const auto downloads_before = archive_downloads();

        if (c.installs) {
            ASSERT_TRUE(install()) << final_record().dump();
            EXPECT_TRUE(fs::is_regular_file(applications_drive.path() / "Tessarine Studio.app/Contents/Info.plist"));
            auto records = page->records();
            ASSERT_GE(records.size(), 2u);
            // The second record reports both drives: free and needed space for the download drive,
            // then 2.0 GB needed on the Applications drive.
            const std::regex two_drives(R"(Download: [0-9.]+ [KMG]B free · [0-9.]+ [KMG]B needed — )"
                                        R"(Applications: [0-9.]+ GB free · 2\.0 GB needed)");
            EXPECT_TRUE(std::regex_match(records[1]["detail"].get<std::string>(), two_drives)) << records[1]["detail"];
        } else {
            EXPECT_FALSE(install());
            auto detail = final_record()["detail"].get<std::string>();
            // 1024 MB is less than the 2.0 GB the Applications drive must hold, so the run is
            // refused naming that drive.
            const auto refusal = "Not enough room. Tessarine Studio needs about 2.0 GB free in " +
                                 applications_drive.path().string() + " and that drive has ";
            EXPECT_TRUE(detail.starts_with(refusal)) << detail;
            EXPECT_EQ(archive_downloads(), downloads_before) << "the refusal came after the download";
        }
    }
}

// A server that holds a request must not keep a cancelled run waiting for
// the request's own limit, which here lies beyond any test's patience.
TEST_F(PipelineTest, ACancelWhileTheServerHoldsARequestEndsTheRunCancelled) {
    release.publish(server);
    // With an hour-long request limit, only the cancel can end these runs in time.
    settings.timeouts.request_overall = std::chrono::hours(1);
    struct Case {
        const char* what;
        std::string path;
        std::string request;
    };
    const Case cases[] = {
        {"the manifest", "/studio/stable/darwin/x86_64/latest.json", "GET /studio/stable/darwin/x86_64/latest.json"},
        {"the length probe", release.archive_path, "HEAD " + release.archive_path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear_rules();
        // The server keeps the request open without sending its headers.
        server.set_rule(c.path, {{"hold_headers", true}});
        // Reset because the previous case left it set.
        cancel = false;
        page = std::make_shared<RecordingChannel>();
        // Requests from earlier cases are skipped, so only this case's request can start the
        // cancel.
        const auto seen_before = server.requests().size();
        std::atomic<bool> finished{false};
        // Polls every 5 ms for the held request, then cancels. finished ends the loop if the run
        // returns first.
        std::thread canceller([&] {
            while (!finished) {
                auto requests = server.requests();
                if (std::find(requests.begin() + seen_before, requests.end(), c.request) != requests.end()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            cancel = true;
        });
        EXPECT_FALSE(install());
        // Set before join so the poller leaves its loop even if the request never showed up.
        finished = true;
        canceller.join();
        EXPECT_EQ(final_record()["title"], "Setup was cancelled");
        // Neither held request let the run reach the download.
        EXPECT_EQ(archive_downloads(), 0u);
    }
}

}  // namespace
}  // namespace engine
