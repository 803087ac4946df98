// The whole pipeline in this process, built to require signed release
// information, against the local release server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "support/install_sandbox.hpp"
#include "support/signed_release.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::archive_comment;
using test_support::DAY;
using test_support::manifest_comment;
using test_support::now;
using test_support::ReleaseFixture;
using test_support::signature_text;
using test_support::signed_latest;
using test_support::test_key;
using test_support::TestKey;

const std::string MANIFEST_PATH = "/studio/stable/darwin/x86_64/latest.json";

class SignedManifestPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        // Each case loop calls SetUp again, so every assignment here resets the settings a
        // previous case changed, such as build_time or the manifest_signatures mode.
        sandbox.settings.manifest_signatures = engine::ManifestSignatures::required;
        // Only keys a and b are trusted; retired is listed by id as retired, and unknown appears
        // in neither list, which is what the refusal cases rely on.
        sandbox.settings.public_keys = {a.public_text, b.public_text};
        sandbox.settings.retired_key_ids = {retired.id};
        // A build time ten days back keeps a manifest dated a minute ago, as fresh() makes it,
        // after the build, so the clock check passes.
        sandbox.settings.build_time = now() - 10 * DAY;
        // Republishing gives a new manifest each time, so edits one case makes to `manifest` do
        // not carry into the next.
        manifest = release.publish(sandbox.server);
        test_support::resign_archive(sandbox.server, release, manifest, a);
    }

    // latest.json with `manifest` signed by `signatures` (texts), as served.
    void serve(const std::vector<std::string>& signatures, const json& top_level) {
        // The same `manifest.dump()` bytes go out as the signed text, so a signature from sign()
        // or fresh() matches them only if `manifest` is not edited between signing and serving.
        ReleaseFixture::put_manifest(sandbox.server, signed_latest(top_level, manifest.dump(), signatures));
    }
    // Uses the signed manifest as the top-level copy too.
    void serve(const std::vector<std::string>& signatures) { serve(signatures, manifest); }
    std::string sign(const TestKey& key, const std::string& comment) const {
        return signature_text(manifest.dump(), key, comment);
    }
    // Valid from a minute ago to thirty days ahead, so the run's clock falls inside the window.
    std::string fresh(const TestKey& key) const { return sign(key, manifest_comment(now() - 60, now() + 30 * DAY)); }

    // Collects request log lines for `/downloads/`. These include the length probe as well as the
    // download, which the count of 2 in OnlyTheSignedManifestIsRead depends on.
    std::vector<std::string> archive_requests() const {
        std::vector<std::string> found;
        for (const auto& request : sandbox.server.requests()) {
            if (request.find("/downloads/") != std::string::npos) found.push_back(request);
        }
        return found;
    }
    std::string final_detail() const { return sandbox.final_record()["detail"]; }

    TestKey a = test_key("release"), b = test_key("second"), retired = test_key("retired"), unknown = test_key("unknown");
    test_support::InstallSandbox sandbox;
    ReleaseFixture release;
    json manifest;
};

TEST_F(SignedManifestPipeline, InstallsWhenASignatureByATrustedKeyPasses) {
    const struct {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"signed by the first key", [&] { serve({fresh(a)}); }},
        {"signed by the second key, the archive by both",
         [&] {
             // substr(1) drops the leading slash; joining an absolute path with `/` would
             // otherwise replace the server root.
             auto archive = test_support::read_file(sandbox.server.root() / release.archive_path.substr(1));
             // The archive is re-signed by b so that its signer is also the manifest's signer. The
             // manifest is edited before fresh(b) below, so the signature covers the edited text.
             manifest["platforms"]["darwin-x86_64"]["signatures"] = {signature_text(archive, b, archive_comment())};
             serve({fresh(b)});
         }},
        {"a retired key's signature beside a valid one", [&] { serve({fresh(retired), fresh(a)}); }},
        {"an unknown key's signature beside a valid one", [&] { serve({fresh(a), fresh(unknown)}); }},
    };
    for (const auto& c : cases) {
        SetUp();
        c.prepare();
        EXPECT_TRUE(sandbox.install()) << c.what << ": " << final_detail();
        EXPECT_EQ(sandbox.final_record()["state"], "done") << c.what;
        // Info.plist only exists once the bundle has been unpacked, so this checks more than the
        // reported state.
        EXPECT_TRUE(fs::exists(sandbox.bundle() / "Contents/Info.plist")) << c.what;
    }
}

TEST_F(SignedManifestPipeline, OnlyTheSignedManifestIsRead) {
    // The top-level copy points elsewhere and names another version: it is ignored.
    auto top_level = manifest;
    // The version, URL and size are all changed here. Any of them reaching the download or the
    // records would show that the top-level copy was read.
    top_level["version"] = "9.9.9";
    top_level["platforms"]["darwin-x86_64"]["url"] = sandbox.server.url("/downloads/elsewhere.tar.gz");
    top_level["setup"]["installed_bytes"] = 1;
    serve({fresh(a)}, top_level);
    ASSERT_TRUE(sandbox.install()) << final_detail();
    for (const auto& request : archive_requests()) {
        EXPECT_NE(request.find(release.archive_path), std::string::npos) << request;
    }
    // Two requests, both for the real archive path: the length probe and the download.
    EXPECT_EQ(archive_requests().size(), 2u);  // the length probe and the download
    // The version reported comes from the signed manifest, 2.1.0, not from the top-level 9.9.9.
    EXPECT_EQ(sandbox.page->records()[1]["version"], "2.1.0");
}

// Every refusal of the release information comes before any request for the archive.
TEST_F(SignedManifestPipeline, RefusesReleaseInformationItCannotBelieve) {
    const auto not_ours = [](const std::string& why) {
        return "The release information did not come from Tessarine. " + why;
    };
    const auto key_refused = [](const TestKey& key) {
        return "This copy of Tessarine Studio Setup does not accept the key that signed the release (key " + key.id +
               "). Download a new copy of Tessarine Studio Setup and try again.";
    };
    // Expected dates are built with the same formatter the messages use, so they match whatever
    // format it produces.
    const auto day = [](std::int64_t seconds) { return platform::format_day(static_cast<std::uint64_t>(seconds)); };
    // One second in the past, so the manifest's validity window has already closed when the run
    // starts.
    const std::int64_t expired_at = now() - 1;
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::string detail;
    } cases[] = {
        {"the signature fields stripped", [&] { ReleaseFixture::put_manifest(sandbox.server, manifest); },
         "The release information from the server is not signed, so nothing was installed."},
        {"expired", [&] { serve({sign(a, manifest_comment(expired_at - DAY, expired_at))}); },
         "The release information is out of date: it stopped being valid on " + day(expired_at) +
             ". Check that this Mac's date and time are right, then try again later."},
        {"a clock before the build",
         [&] {
             // A build time three days ahead makes a manifest dated now()-60 look older than the
             // build. The expected detail therefore names that date as the release date.
             sandbox.settings.build_time = now() + 3 * DAY;
             serve({fresh(a)});
         },
         "This Mac's clock seems to be wrong: the release information is dated " + day(now() - 60) +
             ", but this Mac says " + day(now()) + ". Set the date and time, then try again."},
        {"a beta manifest at the stable address", [&] { serve({sign(a, manifest_comment(now(), now() + DAY, "beta"))}); },
         not_ours("it is signed for channel beta, not stable")},
        {"an aarch64 manifest at the x86_64 address",
         [&] { serve({sign(a, manifest_comment(now(), now() + DAY, "stable", "darwin-aarch64"))}); },
         not_ours("it is signed for platform darwin-aarch64, not darwin-x86_64")},
        {"signed by a retired key only", [&] { serve({fresh(retired)}); }, key_refused(retired)},
        {"signed by an unknown key only", [&] { serve({fresh(unknown)}); }, key_refused(unknown)},
        {"one byte of signed_manifest changed",
         [&] {
             auto bytes = manifest.dump();
             const auto signature = signature_text(bytes, a, manifest_comment(now(), now() + DAY));
             // find() locates the '2' of the first "2.1.0"; writing '3' there turns the signed
             // text into "3.1.0" while the signature still covers the original bytes.
             bytes[bytes.find("2.1.0")] = '3';
             ReleaseFixture::put_manifest(sandbox.server, signed_latest(manifest, bytes, {signature}));
         },
         not_ours("the signature does not match the release information")},
        {"one key id twice", [&] { serve({fresh(a), fresh(a)}); },
         "The release server sent something unreadable. Two manifest signatures carry key id " + a.id + "."},
        {"no signature", [&] { serve({}); },
         "The release server sent something unreadable. Failed to read JSON: field `manifest_signatures` holds no "
         "signature at line 1 column "},
        {"nine signatures", [&] { serve(std::vector<std::string>(9, fresh(a))); },
         "The release server sent something unreadable. Failed to read JSON: field `manifest_signatures` holds more "
         "than 8 signatures at line 1 column "},
    };
    // Each case runs under the shared request log, so only the change in archive requests is
    // compared.
    for (const auto& c : cases) {
        SetUp();
        // Starts each case with no server rules.
        sandbox.server.clear_rules();
        const auto requests_before = archive_requests().size();
        c.prepare();
        EXPECT_FALSE(sandbox.install()) << c.what;
        EXPECT_EQ(sandbox.final_record()["title"], "Setup could not finish") << c.what;
        // Parse errors end in a column number that depends on the served text, so only their
        // prefix is compared.
        if (c.detail.ends_with("column ")) {
            EXPECT_TRUE(final_detail().starts_with(c.detail)) << c.what << ": " << final_detail();
        } else {
            EXPECT_EQ(final_detail(), c.detail) << c.what;
        }
        // No new archive request shows the refusal came before any download or length probe.
        EXPECT_EQ(archive_requests().size(), requests_before) << c.what;
        EXPECT_FALSE(fs::exists(sandbox.bundle())) << c.what;
    }
}

// SetUp has already signed the archive with a; each case re-signs it with its own key and comment.
TEST_F(SignedManifestPipeline, TheArchiveMustBeSignedForThisReleaseByAKeyThatSignedTheManifest) {
    const struct {
        const char* what;
        const TestKey* manifest_key;
        const TestKey* archive_key;
        std::string archive_comment;
        std::string detail;
    } cases[] = {
        {"manifest by B, archive by A only", &b, &a, archive_comment(),
         "This download did not come from Tessarine, so it was deleted. it is signed by a different key than the "
         "release information"},
        {"a manifest signature used as the archive's", &a, &a,
         manifest_comment(now(), now() + DAY) + "\tversion:2.1.0",
         "This download is signed as release information, not as an archive, so it was deleted."},
        {"a beta archive under the stable manifest", &a, &a, archive_comment("2.1.0", "beta"),
         "This download is signed for channel beta, not stable, so it was deleted."},
        {"an archive that does not name its channel", &a, &a,
         "timestamp:1\tversion:2.1.0\tplatform:darwin-x86_64\tkind:archive",
         "This download is not signed for a channel, so it was deleted."},
    };
    for (const auto& c : cases) {
        SetUp();
        test_support::resign_archive(sandbox.server, release, manifest, *c.archive_key, c.archive_comment);
        // Serving comes after resign_archive, so the signature made by fresh() covers the manifest
        // as resign_archive left it.
        serve({fresh(*c.manifest_key)});
        EXPECT_FALSE(sandbox.install()) << c.what;
        EXPECT_EQ(final_detail(), c.detail) << c.what;
        // The downloaded file, named after version 2.1.0, must not stay in the working folder
        // after being refused.
        EXPECT_FALSE(fs::exists(sandbox.working_folder() / "tessarine-studio-2.1.0.tar.gz")) << c.what;
        EXPECT_FALSE(fs::exists(sandbox.bundle())) << c.what;
    }
}

TEST_F(SignedManifestPipeline, AnArchiveKeptFromAnEarlierRunIsNotReusedUnderAnExpiredManifest) {
    serve({fresh(a)});
    // The unpacking fails after the signature check, so the archive stays.
    auto system_tar = sandbox.settings.tools.tar;
    // A tar path that does not exist makes unpacking fail after the archive has been verified, so
    // the file is kept for a later run.
    sandbox.settings.tools.tar = (sandbox.scratch / "no-tar").string();
    EXPECT_FALSE(sandbox.install());
    ASSERT_TRUE(fs::exists(sandbox.working_folder() / "tessarine-studio-2.1.0.tar.gz"));
    sandbox.settings.tools.tar = system_tar;

    const auto requests_before = archive_requests().size();
    // Its window ran from two days ago to one second ago, so the manifest is already expired on
    // the second run.
    serve({sign(a, manifest_comment(now() - 2 * DAY, now() - 1))});
    EXPECT_FALSE(sandbox.install());
    EXPECT_TRUE(final_detail().starts_with("The release information is out of date")) << final_detail();
    // No record may claim reuse of the kept file.
    for (const auto& record : sandbox.page->records()) EXPECT_NE(record["detail"], "Already downloaded — reusing it");
    EXPECT_EQ(archive_requests().size(), requests_before);
    EXPECT_FALSE(fs::exists(sandbox.bundle()));
}

TEST_F(SignedManifestPipeline, AManifestThatExpiresDuringTheDownloadStillInstalls) {
    // Fresh when the run starts, expired before the download may finish: the
    // clock is read once, when the run starts.
    const auto expires = now() + 8;
    serve({sign(a, manifest_comment(now() - 60, expires))});
    // This rule holds the archive download until clear_rules runs in the helper thread.
    sandbox.server.set_rule(release.archive_path, {{"hold_after", 1000}});
    // Lets the helper thread stop even if install returns before the download ever starts.
    std::atomic<bool> finished{false};
    // Lets the download go on once it has begun and the signature has expired.
    std::thread release_download([&] {
        const auto downloading = [&] {
            return std::ranges::any_of(archive_requests(), [](const std::string& r) { return r.starts_with("GET "); });
        };
        // Polls every 50 ms until the expiry has passed and a GET for the archive has been logged.
        while (!finished && !(now() > expires && downloading())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sandbox.server.clear_rules();
    });
    const bool installed = sandbox.install();
    // Set before join so the helper exits even if its release condition never came true.
    finished = true;
    release_download.join();
    EXPECT_TRUE(installed) << final_detail();
    // Confirms the clock really passed the expiry while the run was under way, so the success is
    // meaningful.
    EXPECT_GT(now(), expires);
}

TEST_F(SignedManifestPipeline, ABuildThatDoesNotRequireSignaturesReadsTheNewFormatAsBefore) {
    // With signatures off, the manifest_signatures field is not checked at all.
    sandbox.settings.manifest_signatures = engine::ManifestSignatures::off;
    // Even an expired signature changes nothing: the top-level copy is read.
    serve({sign(a, manifest_comment(now() - 2 * DAY, now() - 1))});
    // An expired signature still installs, which shows the top-level copy is read unchecked.
    EXPECT_TRUE(sandbox.install()) << final_detail();
    EXPECT_EQ(sandbox.final_record()["state"], "done");
}

}  // namespace
