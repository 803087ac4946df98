// The real program built to require signed release information
// (tessarine-setup-signed: it trusts the fixtures' release and second keys
// and refuses the retired one), and the usual program meeting the signed
// format, run headless against the local release server at the address
// built into both.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>

#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"
#include "support/signed_release.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::DAY;
using test_support::manifest_comment;
using test_support::now;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::ScratchFolder;
using test_support::signature_text;
using test_support::test_key;

class SignedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped binary always probes the real /Applications; never let a test write there.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
    }

    struct Run {
        int exit_status = -1;
        json last;
    };

    // One headless run of `binary` in a fresh sandbox.
    Run run(const char* binary) {
        ScratchFolder scratch;
        fs::create_directories(scratch / "tmp");
        fs::create_directories(scratch / "home");
        const auto command = "env TMPDIR=" + test_support::quoted(scratch / "tmp") +
                             " HOME=" + test_support::quoted(scratch / "home") + " " + binary + " --install";
        Run result;
        FILE* pipe = popen(command.c_str(), "r");
        char* line = nullptr;
        size_t capacity = 0;
        while (getline(&line, &capacity, pipe) > 0) result.last = json::parse(line);
        free(line);
        const int status = pclose(pipe);
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // The published fixture with its archive signed for this release by the
    // release key, the manifest signed by `signatures` of its bytes.
    void serve(const std::function<std::vector<std::string>(const std::string& bytes)>& signatures) {
        auto manifest = release.publish(server);
        test_support::resign_archive(server, release, manifest, key);
        const auto bytes = manifest.dump();
        ReleaseFixture::put_manifest(server, test_support::signed_latest(manifest, bytes, signatures(bytes)));
    }

    ReleaseServer server{ReleaseServer::on_built_in_port()};
    ReleaseFixture release;
    test_support::TestKey key = test_key("release");
};

TEST_F(SignedProgram, InstallsOnlyWhatItCanBelieve) {
    const auto fresh = [&](const std::string& bytes) {
        return std::vector{signature_text(bytes, key, manifest_comment(now() - 60, now() + 30 * DAY))};
    };
    const std::int64_t expired_at = now() - 1;
    const struct {
        const char* what;
        const char* binary;
        std::function<std::vector<std::string>(const std::string&)> signatures;
        std::string detail;  // empty: installs
    } cases[] = {
        {"fresh", TESSARINE_SIGNED_BINARY, fresh, ""},
        {"expired", TESSARINE_SIGNED_BINARY,
         [&](const std::string& bytes) {
             return std::vector{signature_text(bytes, key, manifest_comment(expired_at - DAY, expired_at))};
         },
         "The release information is out of date: it stopped being valid on " +
             platform::format_day(static_cast<std::uint64_t>(expired_at)) +
             ". Check that this Mac's date and time are right, then try again later."},
        {"a beta manifest at the stable address", TESSARINE_SIGNED_BINARY,
         [&](const std::string& bytes) {
             return std::vector{signature_text(bytes, key, manifest_comment(now(), now() + DAY, "beta"))};
         },
         "The release information did not come from Tessarine. it is signed for channel beta, not stable"},
        {"signed by the retired key", TESSARINE_SIGNED_BINARY,
         [&](const std::string& bytes) {
             return std::vector{signature_text(bytes, test_key("retired"), manifest_comment(now(), now() + DAY))};
         },
         "This copy of Tessarine Studio Setup does not accept the key that signed the release (key " +
             test_key("retired").id + "). Download a new copy of Tessarine Studio Setup and try again."},
        // A program that does not require signatures reads the new format as before.
        {"the usual program, expired signature", TESSARINE_BINARY,
         [&](const std::string& bytes) {
             return std::vector{signature_text(bytes, key, manifest_comment(expired_at - DAY, expired_at))};
         },
         ""},
    };
    for (const auto& c : cases) {
        serve(c.signatures);
        auto result = run(c.binary);
        if (c.detail.empty()) {
            EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.last.dump();
            EXPECT_EQ(result.last["state"], "done") << c.what;
        } else {
            EXPECT_EQ(result.exit_status, 1) << c.what;
            EXPECT_EQ(result.last["title"], "Setup could not finish") << c.what;
            EXPECT_EQ(result.last["detail"], c.detail) << c.what;
        }
    }
}

TEST_F(SignedProgram, RefusesReleaseInformationWithoutItsSignature) {
    auto manifest = release.publish(server);
    test_support::resign_archive(server, release, manifest, key);
    ReleaseFixture::put_manifest(server, manifest);
    auto result = run(TESSARINE_SIGNED_BINARY);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.last["detail"], "The release information from the server is not signed, so nothing was installed.");
    for (const auto& request : server.requests()) EXPECT_EQ(request.find("/downloads/"), std::string::npos) << request;
}

}  // namespace
