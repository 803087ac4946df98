// The real program, run headless against the local release server that the
// test build is configured for (https://localhost:47443/studio).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/connect_proxy.hpp"
#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/running_copy.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::ConnectProxy;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::ScratchFolder;

// Output of one run. lines and records are filled together, so records[i] is lines[i] parsed.
// exit_status stays -1 unless the child exited normally.
struct HeadlessRun {
    int exit_status = -1;
    std::vector<std::string> lines;
    std::vector<ordered_json> records;
};

// Each test gets its own scratch folder, release server and fixture. run() points the program's
// HOME and TMPDIR into the scratch folder, so an install lands under scratch/home/Applications.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped binary always probes the real /Applications; never let a test write there.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
        // Both folders must exist before run(), which hands them to the program as TMPDIR and
        // HOME.
        fs::create_directories(scratch / "tmp");
        fs::create_directories(scratch / "home");
    }

    // `environment`: what `env` is given besides the folders ("-u NAME", "NAME=VALUE").
    HeadlessRun run(const std::string& arguments = "--install", const std::string& environment = "") {
        // The environment text goes right after env, so its -u options come before the folder
        // assignments, as env requires. The launcher, when set, wraps the whole env command.
        auto command = launcher + "env " + environment + " TMPDIR=" + test_support::quoted(scratch / "tmp") +
                       " HOME=" + test_support::quoted(scratch / "home") + " " + program + " " +
                       arguments;
        HeadlessRun result;
        FILE* pipe = popen(command.c_str(), "r");
        char* line = nullptr;
        size_t capacity = 0;
        ssize_t length;
        // getline grows the buffer as needed and returns -1 at the end of the output, which ends
        // the loop.
        while ((length = getline(&line, &capacity, pipe)) > 0) {
            std::string text(line, static_cast<size_t>(length));
            if (text.back() == '\n') text.pop_back();
            result.lines.push_back(text);
            // Every output line must be JSON. parse throws on anything else, and the test fails
            // there.
            result.records.push_back(ordered_json::parse(text));
        }
        free(line);
        int status = pclose(pipe);
        // A run killed by a signal reports -1, which no test expects.
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Put before `env`: what runs the program (as another user, for one).
    std::string launcher;
    // A test may swap this for another path before calling run(), as the other-user case does.
    std::string program = test_support::program_under_test();
    ScratchFolder scratch;
    // The server listens on the port the test build points the program at, so no argument passed
    // to the program names the server.
    ReleaseServer server{ReleaseServer::on_built_in_port()};
    ReleaseFixture release;
};

TEST_F(HeadlessTest, InstallsAndPrintsOneRecordPerLine) {
    release.publish(server);
    auto result = run("--channel stable --install");
    ASSERT_EQ(result.exit_status, 0);
    ASSERT_GE(result.records.size(), 5u);
    // This is checked on the raw text as well: the program must print the record compactly, with
    // these keys first and in this order.
    EXPECT_TRUE(result.lines[0].starts_with(R"({"state":"running","step":0,"pct":)"));
    auto first = result.records[0];
    std::vector<std::string> keys;
    // ordered_json keeps keys in the order they were parsed, so this vector gives the order the
    // program wrote them.
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"state", "step", "pct", "title", "detail", "steps", "version"}));
    EXPECT_EQ(first["title"], "Preparing");
    EXPECT_EQ(first["version"], "");
    EXPECT_EQ(first["steps"].size(), 7u);

    auto done = result.records.back();
    EXPECT_EQ(done["state"], "done");
    // Unlike the running records, the done record's step is not a small index but 2^64 − 1, the
    // largest unsigned 64-bit value.
    EXPECT_EQ(done["step"], 18446744073709551615ULL);
    // With /Applications absent (see SetUp), the copy goes to HOME/Applications, which here is the
    // scratch home.
    EXPECT_EQ(done["path"], (scratch / "home/Applications/Tessarine Studio.app").string());
    EXPECT_TRUE(fs::is_regular_file(scratch / "home/Applications/Tessarine Studio.app/Contents/Info.plist"));
}

TEST_F(HeadlessTest, EndsWithOneErrorRecordAndStatusOne) {
    auto manifest = release.publish(server);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string detail;  // exact, or a prefix when it ends with "…"
    };
    auto put_text = [&](const std::string& text) { ReleaseFixture::put_manifest_text(server, text); };
    // The program puts this prefix before the JSON reader's message. The cases below append that
    // message with its line and column.
    auto unreadable = std::string("The release server sent something unreadable. Failed to read JSON: ");
    std::vector<Case> cases = {
        {"404 manifest", [&] { server.set_rule("/studio/stable/darwin/x86_64/latest.json", {{"status", 404}}); },
         "Could not reach the Tessarine release server. …"},
        {"missing version", [&] { put_text("{}"); }, unreadable + "missing field `version` at line 1 column 2"},
        {"duplicate version", [&] { put_text("{\"version\":\"1\",\n\"version\":\"2\",\"platforms\":{}}"); },
         unreadable + "duplicate field `version` at line 2 column 1"},
        {"entry without url",
         [&] { put_text(R"({"version":"1","platforms":{"darwin-x86_64":{"signature":"x"}}})"); },
         unreadable + "missing field `url` at line 1 column 61"},
        {"fractional size",
         [&] { put_text(R"({"version":"1","platforms":{},"setup":{"installed_bytes":1.4e9}})"); }, unreadable + "…"},
        {"trailing object", [&] { put_text(manifest.dump() + " {}"); }, unreadable + "…"},
        {"no build for this Mac",
         [&] {
             // This manifest lacks only this Mac's platform entry; every other field stays.
             auto other = manifest;
             other["platforms"].erase("darwin-x86_64");
             ReleaseFixture::put_manifest(server, other);
         },
         "This release has no build for Mac · Intel published yet."},
        {"HEAD answered 405", [&] { server.set_rule(release.archive_path, {{"head_status", 405}}); },
         "Could not reach the download. …"},
        {"too little disk space",
         [&] {
             auto huge = manifest;
             // 10^18 bytes is more than any disk here can offer, so the space check must refuse.
             huge["setup"]["installed_bytes"] = 1'000'000'000'000'000'000ULL;
             ReleaseFixture::put_manifest(server, huge);
         },
         "Not enough room. Tessarine Studio needs about …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rules and manifest are reset each round, so a 404 rule or an edited manifest from
        // the previous case cannot leak into this one.
        server.clear_rules();
        ReleaseFixture::put_manifest(server, manifest);
        c.arrange();
        auto result = run();
        EXPECT_EQ(result.exit_status, 1);
        ASSERT_GE(result.records.size(), 2u);
        // Even a failing run first prints the opening record with an empty version.
        EXPECT_EQ(result.records[0]["version"], "");
        auto error = result.records.back();
        EXPECT_EQ(error["state"], "error");
        EXPECT_EQ(error["title"], "Setup could not finish");
        // Every failure here happens during the first step, so the log holds only that step's
        // title.
        EXPECT_EQ(error["log"], ordered_json{"Preparing"});
        auto detail = error["detail"].get<std::string>();
        if (c.detail.ends_with("…")) {
            // "…" is three bytes in UTF-8, so dropping the last three bytes leaves the prefix. For
            // example, "Could not reach the download. …" is matched as "Could not reach the
            // download. ".
            EXPECT_TRUE(detail.starts_with(c.detail.substr(0, c.detail.size() - 3))) << detail;
        } else {
            EXPECT_EQ(detail, c.detail);
        }
        std::vector<std::string> keys;
        for (const auto& [key, value] : error.items()) keys.push_back(key);
        // Error records replace steps and version with log, in exactly this order.
        EXPECT_EQ(keys, (std::vector<std::string>{"state", "step", "pct", "title", "detail", "log"}));
    }
}

// The program's requests take the proxy its environment names, and leave
// it out for the hosts the environment exempts.
TEST_F(HeadlessTest, TakesTheProxyTheEnvironmentNames) {
    release.publish(server);
    ConnectProxy proxy(ConnectProxy::Mode::Tunnel);
    // This is the one CONNECT line a proxied run should send to reach the release server.
    const std::string tunnel = "CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1";
    // Unsets every proxy variable the test runner might pass down, so only the case's own settings
    // count.
    const std::string none_inherited = "-u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY";
    struct Case {
        std::string environment;
        std::vector<std::string> tunnels;
    };
    // Upper-case HTTPS_PROXY alone must tunnel. Lower-case https_proxy with no_proxy=localhost
    // must go direct and send the proxy nothing.
    const Case cases[] = {
        {"HTTPS_PROXY=" + proxy.url(), {tunnel}},
        {"https_proxy=" + proxy.url() + " no_proxy=localhost", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        auto result = run("--install", none_inherited + " " + c.environment);
        EXPECT_EQ(result.exit_status, 0);
        ASSERT_FALSE(result.records.empty());
        EXPECT_EQ(result.records.back()["state"], "done") << result.lines.back();
        // In the second case, this fails if even one CONNECT line reached the proxy.
        EXPECT_EQ(proxy.take_requests(), c.tunnels);
    }
}

// A copy that is open, and root's copy in the folder of an ordinary user
// (who may write to the folder but not change the copy's own folders), end
// the run before it asks the release server anything, and leave nothing.
TEST_F(HeadlessTest, EndsBeforeAnyRequestWhenTheCopyCannotBeReplaced) {
    release.publish(server);
    const auto applications = scratch / "home/Applications";
    const auto bundle = applications / "Tessarine Studio.app";
    // An installed copy with a minimal Info.plist, which every refused run must leave in place.
    test_support::write_file(bundle / "Contents/Info.plist", "<plist/>");
    auto expect_refused = [&](const std::string& detail) {
        auto result = run();
        EXPECT_EQ(result.exit_status, 1);
        ASSERT_FALSE(result.records.empty());
        EXPECT_EQ(result.records.back()["state"], "error");
        EXPECT_EQ(result.records.back()["detail"], detail);
        // No request at all: the refusal must come before the manifest is fetched.
        EXPECT_EQ(server.requests(), std::vector<std::string>{});
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(applications)) names.push_back(entry.path().filename());
        // Only the bundle may remain, so no staging or backup folder is left beside it.
        EXPECT_EQ(names, std::vector<std::string>{"Tessarine Studio.app"});
    };
    {
        SCOPED_TRACE("open");
        // The copy counts as open only inside this block. Leaving the block ends that, so the
        // other-user case sees a closed copy.
        test_support::RunningCopy running(bundle);
        expect_refused("Tessarine Studio is open. Quit it, then try again.");
    }
    // Skipping here still keeps the result of the open case above.
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    SCOPED_TRACE("another user's");
    // The scratch folder and home are the ordinary user's; the copy stays root's.
    const uid_t user = 65534;
    // The test runs as root here, so the bundle written above stays root's while these folders
    // pass to user 65534. That user may then write to Applications but not to the bundle's own
    // folders.
    for (const auto& folder : {scratch.path(), scratch / "tmp", scratch / "home", applications}) {
        ASSERT_EQ(chown(folder.c_str(), user, user), 0) << folder;
    }
    // The build folder may be one that user cannot reach (a clone in a
    // private temporary folder): that user runs a copy of the program.
    const auto copy = scratch / "bin" / fs::path(program).filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(program, copy);
    // User 65534 must be able to search the new bin folder in order to run the copy.
    fs::permissions(copy.parent_path(), fs::perms(0755));
    program = copy.string();
    // setpriv runs env, and through it the program, with real and effective user and group 65534
    // and no supplementary groups.
    launcher = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // Two runs: the first refusal must leave nothing behind that would let a second run get past
    // the check.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        expect_refused("The copy of Tessarine Studio in " + applications.string() +
                       " belongs to another user. Ask them (or an administrator) to update it or remove it, then "
                       "try again.");
    }
}

}  // namespace
