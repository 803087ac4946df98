// The real program built to require signed release information
// (tessarine-setup-signed: it trusts the fixtures' release and second keys
// and refuses the retired one), and the usual program meeting the signed
// format, run headless against the local release server at the address
// built into both.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"
#include "support/signed_release.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using payload::SignatureFile;
using test_support::altered;
using test_support::archive_comment;
using test_support::DAY;
using test_support::Hashing;
using test_support::manifest_comment;
using test_support::now;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::ScratchFolder;
using test_support::signature_text;
using test_support::signed_latest;
using test_support::test_key;
using test_support::TestKey;

// The request line the server records for the manifest; every recorded request that is not exactly
// this one counts as a request for the archive.
const std::string MANIFEST_REQUEST = "GET " + std::string(ReleaseFixture::MANIFEST_PATH);
// Relative to a scratch folder: where an installed bundle appears under the HOME given to the run,
// and what a row that installs expects as the final record's path.
const fs::path BUNDLE = "home/Applications/Tessarine Studio.app";
// Relative to a scratch folder: where an archive kept after a failed unpack lies under TMPDIR; it
// can outlive a run because run clears only "home".
const fs::path KEPT_ARCHIVE = "tmp/Tessarine Studio Setup/tessarine-studio-2.1.0.tar.gz";

// Expected messages show dates through the same formatter the program uses, so they match to the
// day.
std::string day(std::int64_t seconds) { return platform::format_day(static_cast<std::uint64_t>(seconds)); }
std::string not_ours(const std::string& why) { return "The release information did not come from Tessarine. " + why; }
std::string key_refused(const TestKey& key) {
    return "This copy of Tessarine Studio Setup does not accept the key that signed the release (key " + key.id +
           "). Download a new copy of Tessarine Studio Setup and try again.";
}
std::string expired_on(std::int64_t seconds) {
    return "The release information is out of date: it stopped being valid on " + day(seconds) +
           ". Check that this Mac's date and time are right, then try again later.";
}

// Each test publishes the fixture release to a server on the port built into both binaries, with
// the archive signed by key a, then varies what latest.json carries for each run. The keys a and b
// stand for the trusted release and second keys, retired for the refused one, and unknown for one
// the program has never seen.
class SignedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped binary always probes the real /Applications; never let a test write there.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
        // publish fills manifest before resign_archive is handed it; the later rows copy, alter or
        // sign this entry.
        manifest = release.publish(server);
        test_support::resign_archive(server, release, manifest, a);
    }

    struct Run {
        // Stays -1 when the program did not exit normally, for example when a signal killed it.
        int exit_status = -1;
        // Only the final JSON line the program printed; earlier records are parsed and
        // overwritten.
        json last;
        std::vector<std::string> requests;  // what the server saw during the run
        std::int64_t started = 0;           // the second in which the program read its clock
    };

    // latest.json for a run whose clock reads `started`; may set rules for the archive.
    using Latest = std::function<json(std::int64_t started)>;

    // One headless run of `binary` in `scratch`, serving what `latest` makes
    // for the second in which the run started: the manifest request is held
    // until that second is known (the program reads its clock once before it
    // asks), so that validity is checked to the second against the real clock.
    // A run whose start straddles two seconds is made again, after its
    // installation, if any, is removed (an archive kept in the temporary
    // folder stays for the next run, as it would on a Mac).
    Run run(const char* binary, const ScratchFolder& scratch, const Latest& latest) {
        // Each attempt is repeated only when the clock second changed between launch and the
        // manifest request; twenty straddling starts in a row fail the test.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // A retried attempt must not find the previous attempt's install, so home is emptied,
            // while tmp and any archive kept there stay.
            fs::remove_all(scratch / "home");
            fs::create_directories(scratch / "tmp");
            fs::create_directories(scratch / "home");
            // Holding the manifest reply lets latest be built after the program has read its
            // clock, from the second the run actually started.
            server.set_rule(ReleaseFixture::MANIFEST_PATH, {{"hold_headers", true}});
            // Requests recorded from this index on belong to this run, e.g. 4 recorded before
            // launch means entries 4 onward.
            const auto seen_before = server.requests().size();
            // TMPDIR and HOME point into the scratch folder, so both the working folder and
            // ~/Applications stay inside it.
            const auto command = "env TMPDIR=" + test_support::quoted(scratch / "tmp") +
                                 " HOME=" + test_support::quoted(scratch / "home") + " " + binary + " --install";
            // before is read ahead of the launch and after once the request is seen; the program's
            // own clock read falls between them, so equal values pin it to one second.
            const auto before = now();
            FILE* pipe = popen(command.c_str(), "r");
            const bool asked = await_manifest_request(seen_before);
            const auto after = now();
            // The reply is only filled in here; clearing the rule on the next line lets the held
            // request go out with it.
            put_latest(latest(before));
            server.set_rule(ReleaseFixture::MANIFEST_PATH, json::object());
            Run result;
            char* line = nullptr;
            size_t capacity = 0;
            while (getline(&line, &capacity, pipe) > 0) result.last = json::parse(line);
            free(line);
            const int status = pclose(pipe);
            result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            const auto requests = server.requests();
            // With 4 requests recorded before launch and 7 after, entries 4 to 6 are kept.
            result.requests.assign(requests.begin() + static_cast<std::ptrdiff_t>(seen_before), requests.end());
            result.started = before;
            if (!asked) ADD_FAILURE() << "the program never asked for the release information";
            // Example: before 1000 and after 1001 retries; before and after both 1000 returns. A
            // run that never asked is returned at once, without a retry.
            if (!asked || before == after) return result;
        }
        ADD_FAILURE() << "no run started within one second of the clock";
        return {};
    }
    Run run(const char* binary, const Latest& latest) {
        ScratchFolder scratch;
        return run(binary, scratch, latest);
    }

    // Polls every 5 ms for up to 30 seconds, looking only at requests recorded since seen_before.
    bool await_manifest_request(std::size_t seen_before) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto requests = server.requests();
            for (auto i = seen_before; i < requests.size(); ++i) {
                if (requests[i] == MANIFEST_REQUEST) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Replaces the file served at the manifest path with the document's serialized text.
    void put_latest(const json& document) const { server.put_file(ReleaseFixture::MANIFEST_PATH, document.dump()); }

    // Requests for the archive: none, or only at the URL the signed manifest names.
    std::vector<std::string> archive_requests(const Run& run) const {
        // A HEAD and a GET of the archive give two entries, in the order the server recorded them.
        std::vector<std::string> found;
        for (const auto& request : run.requests) {
            if (request != MANIFEST_REQUEST) found.push_back(request);
        }
        return found;
    }
    std::vector<std::string> signed_url_requested() const {
        // Both requests at the path the signed manifest names, HEAD first.
        return {"HEAD " + release.archive_path, "GET " + release.archive_path};
    }

    // latest.json with the fixture's manifest signed by `signatures` of its bytes.
    json signed_by(const std::vector<std::string>& signatures) const {
        // The same dump is both the signed bytes and what the signatures cover, so they agree
        // unless a row alters one of them.
        return signed_latest(manifest, manifest.dump(), signatures);
    }
    std::string sign(const TestKey& key, const std::string& comment) const {
        return signature_text(manifest.dump(), key, comment);
    }
    std::string fresh(const TestKey& key, std::int64_t started) const {
        // Valid from a minute before the run's start until 30 days after it.
        return sign(key, manifest_comment(started - 60, started + 30 * DAY));
    }

    // The binaries have the server's address built in, so the server must listen on that port.
    ReleaseServer server{ReleaseServer::on_built_in_port()};
    ReleaseFixture release;
    // Its archive signed by `a` for this release.
    json manifest;
    TestKey a = test_key("release"), b = test_key("second"), retired = test_key("retired"), unknown = test_key("unknown");
};

// Each row: the exit status and last record, what the server saw (no
// request for the archive when the release information is refused, only the
// signed URL otherwise), and nothing installed unless the row installs.
TEST_F(SignedProgram, InstallsOnlyWhatItCanBelieve) {
    // The published archive's raw bytes, signed directly by rows that give the archive a signature
    // other than a's.
    const auto archive = test_support::read_file(server.root() / release.archive_path.substr(1));
    // A copy of the manifest in which only the single archive signature is replaced.
    const auto with_archive_signature = [&](const std::string& signature) {
        auto changed = manifest;
        changed["platforms"]["darwin-x86_64"]["signature"] = signature;
        return changed;
    };
    // Signs hand-written comment fields with a, so rows can send comments that manifest_comment
    // would never produce.
    const auto signed_fields = [&](const std::string& fields) {
        return signed_by({sign(a, fields + "\tfile:latest.json")});
    };
    const std::string rest = "\tkind:manifest\tchannel:stable\tplatform:darwin-x86_64";
    // For a start second s of 1000, t gives "940" and e gives the text of 1000 plus DAY.
    const auto t = [](std::int64_t s) { return std::to_string(s - 60); };
    const auto e = [](std::int64_t s) { return std::to_string(s + DAY); };
    const auto does_not_match = not_ours("the signature does not match the release information");
    enum class Archive { not_requested, requested };
    const struct {
        const char* what;
        Latest latest;
        std::function<std::string(std::int64_t started)> detail;  // empty text: installs
        Archive archive = Archive::not_requested;
        // Rows run the signed program unless they name another.
        const char* binary = TESSARINE_SIGNED_BINARY;
    } cases[] = {
        {"fresh", [&](std::int64_t s) { return signed_by({fresh(a, s)}); }, [](auto) { return ""; },
         Archive::requested},
        {"by the second key, the archive by both",
         [&](std::int64_t s) {
             // The archive entry gets a list of signatures by b; the manifest is then signed by b
             // over the bytes that include that list.
             auto both = manifest;
             both["platforms"]["darwin-x86_64"]["signatures"] = {signature_text(archive, b, archive_comment())};
             const auto bytes = both.dump();
             return signed_latest(both, bytes, {signature_text(bytes, b, manifest_comment(s - 60, s + DAY))});
         },
         [](auto) { return ""; }, Archive::requested},
        {"one second before it expires", [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - 60, s + 1))}); },
         [](auto) { return ""; }, Archive::requested},
        {"as it expires", [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - 60, s))}); },
         [](std::int64_t s) { return expired_on(s); }},
        {"a second less than 90 days after signing",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - 90 * DAY + 1, s + 210 * DAY))}); },
         [](auto) { return ""; }, Archive::requested},
        {"90 days after signing, asking for 300",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - 90 * DAY, s + 210 * DAY))}); },
         [](std::int64_t s) { return expired_on(s); }},
        {"signed a day ahead of the clock",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s + DAY, s + 2 * DAY))}); },
         [](auto) { return ""; }, Archive::requested},
        {"signed a day and a second ahead",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s + DAY + 1, s + 2 * DAY))}); },
         [](std::int64_t s) {
             // A timestamp up to a day ahead of the clock is accepted, one second more is refused;
             // for s = 1000 the message dates the release 1000 + DAY + 1.
             return "This Mac's clock seems to be wrong: the release information is dated " + day(s + DAY + 1) +
                    ", but this Mac says " + day(s) + ". Set the date and time, then try again.";
         }},
        {"by a retired key only", [&](std::int64_t s) { return signed_by({fresh(retired, s)}); },
         [&](auto) { return key_refused(retired); }},
        {"by an unknown key only", [&](std::int64_t s) { return signed_by({fresh(unknown, s)}); },
         [&](auto) { return key_refused(unknown); }},
        {"a trusted key's id on another key's signature",
         [&](std::int64_t s) {
             // The signature bytes stay unknown's while the key id names a, so the program checks
             // them against a's key and they do not match.
             return signed_by({altered(fresh(unknown, s), [&](SignatureFile& f) { f.key_id = a.secret.key_id; })});
         },
         [&](auto) { return does_not_match; }},
        {"retired, then valid", [&](std::int64_t s) { return signed_by({fresh(retired, s), fresh(a, s)}); },
         [](auto) { return ""; }, Archive::requested},
        {"valid, then retired", [&](std::int64_t s) { return signed_by({fresh(a, s), fresh(retired, s)}); },
         [](auto) { return ""; }, Archive::requested},
        {"unknown, then valid", [&](std::int64_t s) { return signed_by({fresh(unknown, s), fresh(a, s)}); },
         [](auto) { return ""; }, Archive::requested},
        {"valid, then unknown", [&](std::int64_t s) { return signed_by({fresh(a, s), fresh(unknown, s)}); },
         [](auto) { return ""; }, Archive::requested},
        {"one key id twice",
         [&](std::int64_t s) { return signed_by({fresh(a, s), sign(a, manifest_comment(s - 5, s + DAY))}); },
         [&](auto) { return "The release server sent something unreadable. Two manifest signatures carry key id " + a.id + "."; }},
        {"no signature", [&](std::int64_t) { return signed_by({}); },
         [](auto) {
             // The trailing "…" marks text compared only up to that point, since the column number
             // varies.
             return "The release server sent something unreadable. Failed to read JSON: field `manifest_signatures` holds "
                    "no signature at line 1 column …";
         }},
        {"nine signatures", [&](std::int64_t s) { return signed_by(std::vector<std::string>(9, fresh(a, s))); },
         [](auto) {
             return "The release server sent something unreadable. Failed to read JSON: field `manifest_signatures` holds "
                    "more than 8 signatures at line 1 column …";
         }},
        {"the manifest by the second key, the archive by the first only",
         [&](std::int64_t s) { return signed_by({fresh(b, s)}); },
         [](auto) {
             // The manifest by b is accepted and the archive is fetched, but its only signature is
             // by a, so the download is deleted.
             return "This download did not come from Tessarine, so it was deleted. it is signed by a different key than "
                    "the release information";
         },
         Archive::requested},
        {"one byte of signed_manifest changed",
         [&](std::int64_t s) {
             // Signed over the original bytes first; the first "2.1.0" in the served bytes then
             // becomes "3.1.0".
             auto bytes = manifest.dump();
             const auto signature = signature_text(bytes, a, manifest_comment(s - 60, s + DAY));
             bytes[bytes.find("2.1.0")] = '3';
             return signed_latest(manifest, bytes, {signature});
         },
         [&](auto) { return does_not_match; }},
        {"expires: edited",
         [&](std::int64_t s) {
             // The trusted comment is swapped after signing, so it is no longer covered by the
             // signature.
             return signed_by({altered(fresh(a, s), [&](SignatureFile& f) {
                 f.trusted_comment = manifest_comment(s - 60, s + 80 * DAY);
             })});
         },
         [&](auto) { return does_not_match; }},
        {"a signature over the bytes themselves (not prehashed)",
         [&](std::int64_t s) {
             // Legacy hashing signs the manifest bytes themselves rather than their hash, which
             // the program does not accept.
             return signed_by({signature_text(manifest.dump(), a, manifest_comment(s - 60, s + DAY), Hashing::legacy)});
         },
         [&](auto) { return does_not_match; }},
        {"the archive's signature as the manifest's",
         [&](std::int64_t) { return signed_by({manifest["platforms"]["darwin-x86_64"]["signature"]}); },
         [&](auto) { return does_not_match; }},
        {"a manifest signed as an archive",
         [&](std::int64_t s) {
             // Every field is right except kind, which says archive.
             return signed_by({sign(a, manifest_comment(s - 60, s + DAY, "stable", "darwin-x86_64", "archive"))});
         },
         [](auto) { return not_ours("it is signed for kind archive, not manifest"); }},
        {"a manifest signature as the archive's",
         [&](std::int64_t s) {
             // The archive is signed with a manifest-kind comment plus a version, and the manifest
             // is re-signed over the changed entry.
             const auto changed = with_archive_signature(
                 signature_text(archive, a, manifest_comment(s - 60, s + DAY) + "\tversion:2.1.0"));
             const auto bytes = changed.dump();
             return signed_latest(changed, bytes, {signature_text(bytes, a, manifest_comment(s - 60, s + DAY))});
         },
         [](auto) { return "This download is signed as release information, not as an archive, so it was deleted."; },
         Archive::requested},
        {"no timestamp", [&](std::int64_t s) { return signed_fields("expires:" + e(s) + rest); },
         [](auto) { return not_ours("its signed comment has no `timestamp`"); }},
        {"no platform",
         [&](std::int64_t s) {
             // Everything a manifest comment needs except the platform field.
             return signed_fields("timestamp:" + t(s) + "\texpires:" + e(s) + "\tkind:manifest\tchannel:stable");
         },
         [](auto) { return not_ours("its signed comment has no `platform`"); }},
        {"expires twice",
         [&](std::int64_t s) { return signed_fields("timestamp:" + t(s) + "\texpires:" + e(s) + rest + "\texpires:" + e(s)); },
         [](auto) { return not_ours("its signed comment names `expires` twice"); }},
        {"a timestamp that is not digits",
         [&](std::int64_t s) { return signed_fields("timestamp:" + t(s) + "s\texpires:" + e(s) + rest); },
         [](auto) { return not_ours("its signed `timestamp` is not 1 to 19 digits"); }},
        {"an expiry of 20 digits",
         [&](std::int64_t s) { return signed_fields("timestamp:" + t(s) + "\texpires:10000000000000000000" + rest); },
         [](auto) { return not_ours("its signed `expires` is not 1 to 19 digits"); }},
        {"an expiry of 19 digits",
         [&](std::int64_t s) { return signed_fields("timestamp:" + t(s) + "\texpires:9999999999999999999" + rest); },
         [](auto) { return ""; }, Archive::requested},
        {"E equal to T",
         [&](std::int64_t s) { return signed_fields("timestamp:" + t(s) + "\texpires:" + t(s) + rest); },
         [](auto) { return not_ours("it expires before it was signed"); }},
        {"a beta manifest at the stable address",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - 60, s + DAY, "beta"))}); },
         [](auto) { return not_ours("it is signed for channel beta, not stable"); }},
        {"an aarch64 manifest at the x86_64 address",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - 60, s + DAY, "stable", "darwin-aarch64"))}); },
         [](auto) { return not_ours("it is signed for platform darwin-aarch64, not darwin-x86_64"); }},
        {"the signature fields stripped", [&](std::int64_t) { return manifest; },
         [](auto) { return "The release information from the server is not signed, so nothing was installed."; }},
        // Only the signed bytes are read: the server sees only the signed URL requested.
        {"the top-level copy changed",
         [&](std::int64_t s) {
             // Only the unsigned top-level copy names another version and URL; the signed bytes
             // stay the fixture's.
             auto top_level = manifest;
             top_level["version"] = "9.9.9";
             top_level["platforms"]["darwin-x86_64"]["url"] = server.url("/downloads/elsewhere.tar.gz");
             // Success with only the signed URL requested shows the top-level copy is never read.
             return signed_latest(top_level, manifest.dump(), {fresh(a, s)});
         },
         [](auto) { return ""; }, Archive::requested},
        // A program that does not require signatures reads the new format as before.
        {"the usual program, expired signature",
         [&](std::int64_t s) { return signed_by({sign(a, manifest_comment(s - DAY, s - 1))}); }, [](auto) { return ""; },
         Archive::requested, TESSARINE_BINARY},
    };
    // Each row gets its own scratch folder, so nothing installed or kept carries over between
    // rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const auto result = run(c.binary, scratch, c.latest);
        // Expected dates are derived from the second the run really started.
        const auto detail = c.detail(result.started);
        EXPECT_EQ(archive_requests(result),
                  c.archive == Archive::requested ? signed_url_requested() : std::vector<std::string>{});
        // No row may leave an archive kept in tmp, including rows that fetched one and deleted it.
        EXPECT_FALSE(fs::exists(scratch / KEPT_ARCHIVE));
        if (detail.empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.last.dump();
            EXPECT_EQ(result.last["state"], "done");
            EXPECT_EQ(result.last["path"], (scratch / BUNDLE).string());
            continue;
        }
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.last["state"], "error");
        EXPECT_EQ(result.last["title"], "Setup could not finish");
        const auto shown = result.last.value("detail", "");
        // "…" takes three bytes in UTF-8, so the last three bytes are dropped before the prefix is
        // compared.
        if (detail.ends_with("…")) {
            EXPECT_TRUE(shown.starts_with(detail.substr(0, detail.size() - 3))) << shown;
        } else {
            EXPECT_EQ(shown, detail);
        }
        // A refused row must not leave a bundle in the scratch home.
        EXPECT_FALSE(fs::exists(scratch / BUNDLE));
    }
}

TEST_F(SignedProgram, RefusesReleaseInformationWithoutItsSignature) {
    // The plain manifest carries no signature fields at all.
    auto result = run(TESSARINE_SIGNED_BINARY, [&](std::int64_t) { return manifest; });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.last["detail"], "The release information from the server is not signed, so nothing was installed.");
    EXPECT_EQ(archive_requests(result), std::vector<std::string>{});
}

// The archive is kept when unpacking fails after its signature passed; the
// next run, under release information that has expired since, refuses before
// it asks for the archive or looks at the kept one.
TEST_F(SignedProgram, AKeptArchiveIsNotReusedUnderAnExpiredManifest) {
    // Both runs share one scratch folder, so the archive kept by the first is still in tmp for the
    // second.
    ScratchFolder scratch;
    // Bytes that are not gzip, signed validly with a: the archive signature passes and the unpack
    // then fails.
    const std::string garbage = ReleaseFixture::noise(50'000, 7);
    server.put_file(release.archive_path, garbage);
    auto unpackable = manifest;
    unpackable["platforms"]["darwin-x86_64"]["signature"] = signature_text(garbage, a, archive_comment());
    const auto signed_unpackable = [&](const std::string& comment) {
        const auto bytes = unpackable.dump();
        return signed_latest(unpackable, bytes, {signature_text(bytes, a, comment)});
    };
    auto first = run(TESSARINE_SIGNED_BINARY, scratch,
                     [&](std::int64_t s) { return signed_unpackable(manifest_comment(s - 60, s + DAY)); });
    EXPECT_EQ(first.last["detail"], "The download did not unpack cleanly. Nothing was changed. (not gzip data)");
    // The second run means nothing unless an archive was actually kept.
    ASSERT_TRUE(fs::exists(scratch / KEPT_ARCHIVE));

    // Valid from two days before the start until one second before it.
    auto second = run(TESSARINE_SIGNED_BINARY, scratch,
                      [&](std::int64_t s) { return signed_unpackable(manifest_comment(s - 2 * DAY, s - 1)); });
    EXPECT_EQ(second.exit_status, 1);
    // The expiry shown is one second before the start second, matching the comment signed for the
    // run.
    EXPECT_EQ(second.last["detail"], expired_on(second.started - 1));
    EXPECT_EQ(archive_requests(second), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(scratch / BUNDLE));
}

// Fresh when the run starts, expired before the download may finish: the
// program reads the clock once, when the run starts.
TEST_F(SignedProgram, AManifestThatExpiresDuringTheDownloadStillInstalls) {
    // How many GETs for the archive the server has recorded so far.
    const auto archive_gets = [&] {
        const auto requests = server.requests();
        return std::count(requests.begin(), requests.end(), "GET " + release.archive_path);
    };
    // Written by the latest callback on the test thread and read by the helper thread.
    std::atomic<std::int64_t> expires{0};
    std::atomic<std::ptrdiff_t> gets_before{0};
    std::atomic<bool> held{false}, finished{false};
    // Lets the held download go on once it has begun and the release information has expired.
    std::thread release_download([&] {
        while (!finished) {
            // All three must hold: a hold was set, the clock is past the expiry, and a GET has
            // arrived since the hold began.
            if (held && now() > expires && archive_gets() > gets_before) {
                held = false;
                // Clearing the rule releases the held archive bytes.
                server.set_rule(release.archive_path, json::object());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto result = run(TESSARINE_SIGNED_BINARY, [&](std::int64_t s) {
        // Built inside latest, so the expiry is two seconds after the second the run started.
        expires = s + 2;
        gets_before = archive_gets();
        // The archive reply stops after its first 1000 bytes until the helper thread clears the
        // rule.
        server.set_rule(release.archive_path, {{"hold_after", 1000}});
        held = true;
        return signed_by({sign(a, manifest_comment(s - 60, s + 2))});
    });
    // The helper thread loops until told to stop, so it is joined only after the run returns.
    finished = true;
    release_download.join();
    EXPECT_EQ(result.exit_status, 0) << result.last.dump();
    EXPECT_EQ(result.last["state"], "done");
    // The clock passed the expiry before the run ended, yet the install finished.
    EXPECT_GT(now(), result.started + 2);
}

}  // namespace
