// One row per fault the network or the server can throw at an installation:
// each must end the run with its own message and leave the working folder and
// the Applications folder as the failing step promises.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "engine/progress.hpp"
#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::BackgroundRun;
using test_support::folder_names;
using test_support::InstallSandbox;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;

const std::string MANIFEST_PATH = "/studio/stable/darwin/x86_64/latest.json";
const std::string ARCHIVE_NAME = "tessarine-studio-2.1.0.tar.gz";
const std::string OLDER_COPY = "the older copy";

// A port on which nothing listens: bound once, then released.
std::uint16_t unused_port() {
    // Binding to a zeroed sockaddr_in leaves sin_port at 0, so the kernel picks a free loopback
    // port. getsockname reads that port back. Once the socket is closed nothing listens there, so
    // a connection to it is expected to be refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// What the working folder holds after the run.
enum class Leftover {
    NoFolder,  // the run ended before the working-folder step
    Nothing,   // made, and left empty
    Removed,   // left empty by a failed download, which removed its partial file: nothing resumes it
    Archive,   // the complete archive, kept for the next run
    Installed  // the run succeeded: archive removed, new copy in place
};

// A row is used in three steps: reset() runs first, then arrange applies the fault, then
// expect_outcome compares the final record's detail and the folders with what the row expects.
struct FaultRow {
    const char* name;
    std::function<void()> arrange;
    std::string detail;  // exact, or a prefix when it ends with "…"
    Leftover leftover;
};

class FaultMatrixTest : public ::testing::Test {
protected:
    // Runs before the single test body. Every row then shares this one sandbox and server, which
    // is why reset() exists.
    void SetUp() override {
        manifest = release.publish(sandbox.server);
        archive_bytes = test_support::read_file(sandbox.server.root() / "downloads" / ARCHIVE_NAME);
        // Each test gets a fresh fixture, so the release is published once here. The manifest is
        // kept so reset() can republish it, archive_bytes gives the size the expected messages are
        // built from, and defaults snapshots the settings that rows overwrite.
        defaults = sandbox.settings;
    }

    // Every row starts from a clean server, no working folder and an older copy in Applications.
    void reset() {
        // Rules are cleared before the stored manifest is put back. That undoes rows that replaced
        // the manifest text, or published a different manifest through publish_signed_garbage().
        sandbox.server.clear_rules();
        ReleaseFixture::put_manifest(sandbox.server, manifest);
        // Restores the settings that rows change: server base, CA bundle and read time-out.
        sandbox.settings = defaults;
        fs::remove_all(sandbox.working_folder());
        fs::remove_all(sandbox.applications);
        // Recreates the older copy as a bundle holding only an Info.plist with OLDER_COPY. Failing
        // rows compare that file byte for byte.
        test_support::write_file(sandbox.bundle() / "Contents/Info.plist", OLDER_COPY);
    }

    // The installed flag comes from sandbox.install(). The page records are the progress states
    // the run reported, in order.
    void expect_outcome(const FaultRow& row, bool installed) {
        auto records = sandbox.page->records();
        ASSERT_FALSE(records.empty());
        auto last = records.back();
        // The i + 1 bound skips the last record, which is checked below, and avoids size() - 1 on
        // an empty list. The ASSERT above has already ruled that case out.
        for (std::size_t i = 0; i + 1 < records.size(); ++i) EXPECT_EQ(records[i]["state"], "running");

        // Success leaves nothing in the working folder, one bundle in Applications, and the new
        // executable in place of the older copy.
        if (row.leftover == Leftover::Installed) {
            EXPECT_TRUE(installed);
            EXPECT_EQ(last["state"], "done") << last.dump();
            EXPECT_EQ(folder_names(sandbox.working_folder()), std::vector<std::string>{});
            EXPECT_EQ(folder_names(sandbox.applications), std::vector<std::string>{"Tessarine Studio.app"});
            EXPECT_TRUE(fs::is_regular_file(sandbox.bundle() / "Contents/MacOS/studio"));
            return;
        }

        EXPECT_FALSE(installed);
        EXPECT_EQ(last["state"], "error");
        EXPECT_EQ(last["title"], "Setup could not finish");
        auto detail = last["detail"].get<std::string>();
        // The ellipsis is three bytes in UTF-8, so the three-byte cut removes exactly that
        // character. For example, "The download was interrupted. …" becomes the prefix "The
        // download was interrupted. ", trailing space included.
        if (row.detail.ends_with("…")) {
            EXPECT_TRUE(detail.starts_with(row.detail.substr(0, row.detail.size() - 3))) << detail;
        } else {
            EXPECT_EQ(detail, row.detail);
        }
        ASSERT_FALSE(last["log"].empty());
        EXPECT_EQ(last["log"][0], "Preparing");
        // Rows that fail before any download work expect the log to hold only "Preparing". Rows
        // that fail later may log more steps, so for them only the first entry is checked.
        if (row.leftover == Leftover::NoFolder || row.leftover == Leftover::Nothing) {
            EXPECT_EQ(last["log"], ordered_json{"Preparing"});
        }

        // The older copy is untouched and nothing hidden is left beside it.
        EXPECT_EQ(folder_names(sandbox.applications), std::vector<std::string>{"Tessarine Studio.app"});
        // The unchanged Info.plist shows the older bundle was neither replaced nor rewritten. The
        // name list above shows no extra entry was left beside it.
        EXPECT_EQ(test_support::read_file(sandbox.bundle() / "Contents/Info.plist"), OLDER_COPY);

        // Computed once for every case. NoFolder checks that the folder does not exist, instead of
        // looking at this list.
        auto left = folder_names(sandbox.working_folder());
        switch (row.leftover) {
            case Leftover::NoFolder: EXPECT_FALSE(fs::exists(sandbox.working_folder())); break;
            case Leftover::Nothing:
            case Leftover::Removed: EXPECT_EQ(left, std::vector<std::string>{}); break;
            case Leftover::Archive: EXPECT_EQ(left, std::vector<std::string>{ARCHIVE_NAME}); break;
            // Never reached here, because the Installed case returns early above.
            case Leftover::Installed: break;
        }
    }

    // A signed archive that is not a gzip tar, published in place of the real one.
    void publish_signed_garbage() {
        // The noise is written to a scratch file named like the archive, then uploaded at the
        // archive path. It is signed for the release version, so the signature is expected to
        // match and the failure moves on to unpacking.
        test_support::ScratchFolder work;
        auto garbage = work / ARCHIVE_NAME;
        test_support::write_file(garbage, ReleaseFixture::noise(50'000, 7));
        sandbox.server.put_file(release.archive_path, test_support::read_file(garbage));
        // The change is made on a copy, so the member manifest stays the original that reset()
        // republishes.
        auto changed = manifest;
        changed["platforms"]["darwin-x86_64"]["signature"] = test_support::archive_signature(garbage, release.version);
        ReleaseFixture::put_manifest(sandbox.server, changed);
    }

    InstallSandbox sandbox;
    ReleaseFixture release;
    nlohmann::json manifest;
    std::string archive_bytes;
    engine::InstallSettings defaults;
};

// The rows run one after another against the same sandbox. Each starts with reset(), so one row's
// rules or settings cannot carry into the next.
TEST_F(FaultMatrixTest, EveryFaultEndsWithItsMessageAndLeavesWhatItShould) {
    auto& server = sandbox.server;
    const auto manifest_url = server.url(MANIFEST_PATH);
    const auto archive_url = server.url(release.archive_path);
    // The archive size in bytes. The size-based messages below are derived from it: size, size + 1
    // and size - 1.
    const auto size = archive_bytes.size();
    const std::string unreachable = "Could not reach the Tessarine release server. ";
    const std::string interrupted = "The download was interrupted. ";
    // Both lambdas build the text through engine::format_size, so the expected wording matches
    // however the engine formats sizes.
    auto stopped_early = [](std::uint64_t received, std::uint64_t expected) {
        return "The download stopped early — " + engine::format_size(received) + " of " +
               engine::format_size(expected) + " arrived. Check the connection and try again.";
    };
    auto larger_than_announced = [](std::uint64_t expected) {
        return "The download was larger than announced — more than " + engine::format_size(expected) +
               " arrived. Check the connection and try again.";
    };
    // Taken once before the rows. The port is then embedded in both the server base setting and
    // the expected message prefix.
    const auto refused_port = unused_port();

    std::vector<FaultRow> rows = {
        {"connection refused",
         [&] { sandbox.settings.release_server_base = fmt::format("https://localhost:{}/studio", refused_port); },
         unreachable + fmt::format("Failed to connect to localhost port {} …", refused_port), Leftover::NoFolder},
        {"certificate from an unknown CA",
         [&] { sandbox.settings.ca_bundle = (test_support::fixture_dir() / "other-ca.pem").string(); },
         unreachable + "SSL certificate problem: unable to get local issuer certificate", Leftover::NoFolder},
        {"manifest 404", [&] { server.set_rule(MANIFEST_PATH, {{"status", 404}}); },
         unreachable + "HTTP status 404 Not Found for " + manifest_url, Leftover::NoFolder},
        {"manifest 500", [&] { server.set_rule(MANIFEST_PATH, {{"status", 500}}); },
         unreachable + "HTTP status 500 Internal Server Error for " + manifest_url, Leftover::NoFolder},
        {"six redirects", [&] { server.set_rule(MANIFEST_PATH, {{"redirects", 6}}); },
         unreachable + "Maximum (5) redirects followed", Leftover::NoFolder},
        {"five redirects are still followed", [&] { server.set_rule(MANIFEST_PATH, {{"redirects", 5}}); }, "",
         Leftover::Installed},
        {"redirect to http",
         [&] { server.set_rule(MANIFEST_PATH, {{"redirect_to", "http://localhost:1" + MANIFEST_PATH}}); },
         unreachable + "Refusing a redirect to a non-HTTPS address: http://localhost:1" + MANIFEST_PATH,
         Leftover::NoFolder},
        {"manifest of 10 MB of garbage",
         [&] { ReleaseFixture::put_manifest_text(server, ReleaseFixture::noise(10 * 1024 * 1024, 3)); },
         "The release server sent something unreadable. The response from " + manifest_url +
             " is larger than 4194304 bytes",
         Leftover::NoFolder},
        {"405 on HEAD", [&] { server.set_rule(release.archive_path, {{"head_status", 405}}); },
         "Could not reach the download. HTTP status 405 Method Not Allowed for " + archive_url, Leftover::Nothing},
        {"six redirects for the archive", [&] { server.set_rule(release.archive_path, {{"redirects", 6}}); },
         "Could not reach the download. Maximum (5) redirects followed", Leftover::Nothing},
        {"connection reset mid-body", [&] { server.set_rule(release.archive_path, {{"reset_after", 200'000}}); },
         interrupted + "…", Leftover::Removed},
        {"body cut inside its chunks",
         [&] { server.set_rule(release.archive_path, {{"chunked", true}, {"reset_after", 200'000}}); },
         interrupted + "…", Leftover::Removed},
        // The client holds the body to the response's own Content-Length: a
        // short body is a broken transfer, not a short file.
        {"body shorter than announced", [&] { server.set_rule(release.archive_path, {{"body_delta", -1000}}); },
         interrupted + "transfer closed with 1000 bytes remaining to read", Leftover::Removed},
        // A reply cut before its body is an interrupted download, not a forgery.
        {"reply cut inside its headers", [&] { server.set_rule(release.archive_path, {{"cut_headers", true}}); },
         "The download stopped early — 0 bytes of " + engine::format_size(size) +
             " arrived. Check the connection and try again.",
         Leftover::Removed},
        {"reply cut inside its headers, no length known",
         [&] {
             // A null head_content_length drops the announced length. The message then reads "0
             // bytes arrived" with no "of" size.
             server.set_rule(release.archive_path, {{"cut_headers", true}, {"head_content_length", nullptr}});
         },
         "The download stopped early — 0 bytes arrived. Check the connection and try again.", Leftover::Removed},
        // HTTP framing ends the body at the announced length; the surplus is never read.
        {"body longer than announced", [&] { server.set_rule(release.archive_path, {{"body_delta", 1000}}); }, "",
         Leftover::Installed},
        // The stopped-early check compares the whole body with the length the HEAD request announced.
        {"HEAD announces one byte more",
         [&] { server.set_rule(release.archive_path, {{"head_content_length", std::to_string(size + 1)}}); },
         stopped_early(size, size + 1), Leftover::Nothing},
        // The body is cut off at the announced length: the byte past it is never written.
        {"HEAD announces one byte less",
         [&] { server.set_rule(release.archive_path, {{"head_content_length", std::to_string(size - 1)}}); },
         larger_than_announced(size - 1), Leftover::Nothing},
        {"chunked body that goes on past the archive",
         [&] { server.set_rule(release.archive_path, {{"chunked", true}, {"body_delta", 1 << 30}}); },
         larger_than_announced(size), Leftover::Nothing},
        {"stall longer than the read time-out",
         [&] {
             // The read time-out is shortened to 1 s, so the 4000 ms stall exceeds it. reset()
             // restores the default for later rows.
             sandbox.settings.timeouts.download_read = std::chrono::seconds(1);
             server.set_rule(release.archive_path, {{"stall_after", 100'000}, {"stall_ms", 4000}});
         },
         interrupted + "Operation timed out: no data arrived for 1 s from " + archive_url, Leftover::Removed},
        {"body that trickles in below 1 KB/s",
         [&] {
             // Uses the same 1 s time-out as the stall row. The expected message names the
             // low-speed check over that second, not a stall.
             sandbox.settings.timeouts.download_read = std::chrono::seconds(1);
             server.set_rule(release.archive_path, {{"rate", 20}});
         },
         interrupted + "Operation too slow: below 1 KB/s for 1 s from " + archive_url, Leftover::Removed},
        {"archive whose tar fails", [&] { publish_signed_garbage(); },
         "The download did not unpack cleanly. Nothing was changed. (not gzip data)", Leftover::Archive},
    };

    // SCOPED_TRACE labels any failure with the row's name, since all rows share one test.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        row.arrange();
        // Runs the whole installation in process with whatever the arrange step changed.
        auto installed = sandbox.install();
        expect_outcome(row, installed);
    }
}

// The same faults through the real program: one error line, exit status 1.
TEST(FaultMatrixBinaryTest, TheProgramExitsWithOneAndTheMessage) {
    // Runs only where /Applications is absent. The final check looks for the bundle under the
    // scratch home instead.
    if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
    test_support::ScratchFolder scratch;
    // The program is given only a temp folder and a home folder, not a server address, so the
    // server listens on its built-in port.
    ReleaseServer server{ReleaseServer::on_built_in_port()};
    ReleaseFixture release;
    release.publish(server);
    // Where the program is expected to create its working folder, under the temp folder passed to
    // it.
    auto working_folder = scratch / "tmp/Tessarine Studio Setup";
    struct Row {
        const char* name;
        nlohmann::json rule;
        std::string path;
        std::string detail;  // exact, or a prefix when it ends with "…"
        // The names expected in the working folder after the run. Both rows expect it empty.
        std::vector<std::string> left;
    };
    std::vector<Row> rows = {
        {"manifest 500", {{"status", 500}}, MANIFEST_PATH,
         "Could not reach the Tessarine release server. HTTP status 500 Internal Server Error for " +
             server.url(MANIFEST_PATH),
         {}},
        {"connection reset mid-body", {{"reset_after", 200'000}}, release.archive_path,
         "The download was interrupted. …", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The temp folder is recreated for each row, so a working folder left by one row cannot
        // affect the next.
        fs::remove_all(scratch / "tmp");
        fs::create_directories(scratch / "tmp");
        server.clear_rules();
        server.set_rule(row.path, row.rule);
        // Starts the real program with the scratch temp folder and home folder.
        BackgroundRun run(scratch / "tmp", scratch / "home");
        std::vector<ordered_json> records;
        while (auto record = run.next_record()) records.push_back(*record);
        EXPECT_EQ(run.wait(), 1);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back()["state"], "error");
        auto detail = records.back()["detail"].get<std::string>();
        if (row.detail.ends_with("…")) {
            EXPECT_TRUE(detail.starts_with(row.detail.substr(0, row.detail.size() - 3))) << detail;
        } else {
            EXPECT_EQ(detail, row.detail);
        }
        EXPECT_EQ(folder_names(working_folder), row.left);
        // Neither fault may leave a bundle in the scratch home's Applications folder.
        EXPECT_FALSE(fs::exists(scratch / "home/Applications/Tessarine Studio.app"));
    }
}

}  // namespace
