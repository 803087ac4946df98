// The real program built to require signed release information, installing
// a release whose signed entry lists the archive's parts: each part is proven
// as it arrives and unpacked while the rest still downloads; a part, a length
// or a list that is wrong is refused at once, and nothing is left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using test_support::BackgroundRun;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::ReleaseSigning;
using test_support::ScratchFolder;

constexpr std::uint64_t PART = 1 << 20;
const fs::path BUNDLE = "Tessarine Studio.app";
const std::string REFUSED = "This download did not come from Tessarine, so it was deleted. ";

std::string part_refused(int part) {
    return REFUSED + "part " + std::to_string(part) + " of 3 does not match the signed release information";
}
std::string length_refused(int parts) {
    return REFUSED + "its length does not match the " + std::to_string(parts) +
           " parts the signed release information lists";
}

class StreamedInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped binary always probes the real /Applications; never let a test write there.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
        test_support::release_signing() = ReleaseSigning::manifest_too;
        fs::create_directories(scratch / "tmp");
        test_support::write_file(bundle() / "Contents/Info.plist", "the older copy");
        release.part_size = PART;
        // About 2.4 MB that do not compress: two whole parts and a last one of about 300 KB.
        release.payload_bytes = 1'600'000;
        manifest = release.publish(server);
        ASSERT_EQ(parts().size(), 3u);
    }
    void TearDown() override { test_support::release_signing() = signing_before; }

    fs::path applications() const { return scratch / "home" / "Applications"; }
    fs::path bundle() const { return applications() / BUNDLE; }
    fs::path working_folder() const { return scratch / "tmp" / "Tessarine Studio Setup"; }
    fs::path published_archive() const { return server.root() / release.archive_path.substr(1); }
    json& parts() { return manifest["platforms"]["darwin-x86_64"]["chunks"]["blake2b"]; }
    BackgroundRun start() { return BackgroundRun(scratch / "tmp", scratch / "home"); }

    struct Outcome {
        int exit_status = -1;
        std::vector<ordered_json> records;
        std::string detail() const { return records.empty() ? "" : records.back()["detail"].get<std::string>(); }
    };
    Outcome install() {
        auto run = start();
        auto records = run.rest();
        return {run.wait(), std::move(records)};
    }

    // After a refused or stopped run: the older copy as it was, nothing beside
    // it (no staging folder), no partial download and no archive kept.
    void expect_nothing_left() const {
        EXPECT_EQ(test_support::read_file(bundle() / "Contents/Info.plist"), "the older copy");
        EXPECT_EQ(test_support::folder_names(applications()), std::vector<std::string>{BUNDLE.string()});
        for (const auto& name : test_support::folder_names(working_folder())) {
            EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".tar.gz")) << name;
        }
    }

    // A file of the new bundle unpacked beside the older copy, in a staging folder.
    bool unpacking_has_begun() const {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(applications(), ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            const auto path = it->path().string();
            if (path.find("/unpacked/") != std::string::npos && it->path().filename() == "studio") return true;
        }
        return false;
    }

    ReleaseSigning signing_before = test_support::release_signing();
    ScratchFolder scratch;
    ReleaseServer server{ReleaseServer::on_built_in_port()};
    ReleaseFixture release;
    json manifest;
};

std::ptrdiff_t first_index(const std::vector<ordered_json>& records,
                           const std::function<bool(const ordered_json&)>& wanted) {
    auto found = std::find_if(records.begin(), records.end(), wanted);
    return found == records.end() ? -1 : found - records.begin();
}

// The server holds the rest of the archive after two parts until the test
// has seen the first of them unpacked: the unpacking runs while the download
// does. Once all is there the bundle is exactly the published one, and the
// steps still reach the user in their order.
TEST_F(StreamedInstall, UnpacksWhileTheRestArrivesAndInstallsThePublishedBundle) {
    server.set_rule(release.archive_path, {{"hold_after", 2 * PART}});
    auto run = start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!unpacking_has_begun() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(unpacking_has_begun()) << "nothing was unpacked while the download was held";
    server.set_rule(release.archive_path, json::object());
    auto records = run.rest();
    ASSERT_EQ(run.wait(), 0) << records.back().dump();

    EXPECT_EQ(records.back()["state"], "done");
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/MacOS/studio"),
              ReleaseFixture::noise(release.payload_bytes, 1));
    EXPECT_EQ(test_support::read_file(bundle() / "Contents/Resources/models.bin"),
              ReleaseFixture::noise(release.payload_bytes / 2, 2));
    EXPECT_EQ(test_support::folder_names(applications()), std::vector<std::string>{BUNDLE.string()});
    const auto is_stage = [](const ordered_json& r) {
        return r["title"] == "Unpacking the renderer" || r["title"] == "Installing models";
    };
    const auto signed_at = first_index(records, [](const ordered_json& r) { return r["detail"] == "Signed by Tessarine ✓"; });
    const auto first_stage = first_index(records, is_stage);
    ASSERT_GE(signed_at, 0);
    ASSERT_GE(first_stage, 0);
    EXPECT_LT(signed_at, first_stage) << "growth was reported before the signature step";
}

// A changed byte in a part is refused as soon as that part is in: for the
// first two, the server holds everything after the bad part, so a program
// that waited for more would never finish with this message.
TEST_F(StreamedInstall, AChangedPartIsRefusedBeforeTheNextArrives) {
    const std::uint64_t archive_bytes = fs::file_size(published_archive());
    for (int part : {1, 2, 3}) {
        SCOPED_TRACE("part " + std::to_string(part));
        json rule = {{"corrupt_at", (part - 1) * PART + 1000}};
        if (part < 3) rule["hold_after"] = part * PART;
        server.set_rule(release.archive_path, rule);
        auto outcome = install();
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.detail(), part_refused(part));
        expect_nothing_left();
        ASSERT_GT(archive_bytes, 2 * PART);
    }
}

// A list that does not fit the archive, or that is not a list, refuses the
// download; when the length is known beforehand, before it is asked for.
TEST_F(StreamedInstall, AListThatDoesNotFitTheArchiveIsRefused) {
    const auto published = manifest;
    const struct {
        const char* what;
        std::function<void(json& chunks)> change;
        std::string detail;
        bool archive_requested;
    } cases[] = {
        {"one digest too few", [](json& c) { c["blake2b"].erase(c["blake2b"].size() - 1); }, length_refused(2), false},
        {"one digest too many", [](json& c) { c["blake2b"].push_back(c["blake2b"][0]); }, length_refused(4), false},
        {"parts not a power of two", [](json& c) { c["size"] = 3'000'000; },
         REFUSED + "the signed release information lists parts of 3000000 bytes, not a power of two from 1 MiB to 64 MiB",
         false},
        {"parts below 1 MiB", [](json& c) { c["size"] = 512 * 1024; },
         REFUSED + "the signed release information lists parts of 524288 bytes, not a power of two from 1 MiB to 64 MiB",
         false},
        {"a digest in capitals",
         [](json& c) {
             auto digest = c["blake2b"][1].get<std::string>();
             std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
             c["blake2b"][1] = digest;
         },
         REFUSED + "the signed release information lists a malformed digest for part 2", false},
        {"a digest too short", [](json& c) { c["blake2b"][2] = c["blake2b"][2].get<std::string>().substr(2); },
         REFUSED + "the signed release information lists a malformed digest for part 3", false},
        {"no parts", [](json& c) { c["blake2b"] = json::array(); },
         REFUSED + "the signed release information lists no parts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manifest = published;
        c.change(manifest["platforms"]["darwin-x86_64"]["chunks"]);
        ReleaseFixture::put_manifest(server, manifest);
        const auto seen_before = server.requests().size();
        auto outcome = install();
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.detail(), c.detail);
        const auto requests = server.requests();
        const bool fetched = std::find(requests.begin() + static_cast<std::ptrdiff_t>(seen_before), requests.end(),
                                       "GET " + release.archive_path) != requests.end();
        EXPECT_EQ(fetched, c.archive_requested);
        expect_nothing_left();
    }
}

// Without a length announced beforehand, bytes past what the list covers are
// refused as they arrive.
TEST_F(StreamedInstall, BytesPastTheListAreRefused) {
    auto archive = test_support::read_file(published_archive());
    server.put_file(release.archive_path, archive + ReleaseFixture::noise(PART, 9));
    server.set_rule(release.archive_path, {{"head_content_length", nullptr}});
    auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.detail(), length_refused(3));
    expect_nothing_left();
}

// An archive kept from an earlier run is checked against the list too: one
// whose signature holds but whose part 2 the list does not name is not
// installed; the download made instead is refused at that part.
TEST_F(StreamedInstall, AKeptArchiveIsCheckedAgainstTheList) {
    fs::create_directories(working_folder());
    fs::permissions(working_folder(), fs::perms::owner_all);
    test_support::write_file(working_folder() / fs::path(release.archive_path).filename(),
                             test_support::read_file(published_archive()));
    auto digest = parts()[1].get<std::string>();
    digest[0] = digest[0] == '0' ? '1' : '0';
    parts()[1] = digest;
    ReleaseFixture::put_manifest(server, manifest);
    const auto seen_before = server.requests().size();
    auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.detail(), part_refused(2));
    const auto requests = server.requests();
    EXPECT_NE(std::find(requests.begin() + static_cast<std::ptrdiff_t>(seen_before), requests.end(),
                        "GET " + release.archive_path),
              requests.end())
        << "the kept archive was used";
    expect_nothing_left();
}

// A request to stop while parts are being unpacked and the rest is awaited
// ends the run cancelled, with nothing half-made beside the older copy.
TEST_F(StreamedInstall, StoppingMidStreamLeavesNothingBehind) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        server.set_rule(release.archive_path, {{"hold_after", 2 * PART}});
        auto run = start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!unpacking_has_begun() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(unpacking_has_begun());
        run.send(signal);
        auto records = run.rest();
        EXPECT_EQ(run.wait(), 1);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back()["title"], "Setup was cancelled");
        expect_nothing_left();
    }
}

}  // namespace
