// Signed release information as a publisher makes, refreshes and checks it
// with the tessarine-release program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "platform/wall_clock.hpp"
#include "test_folder.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::ShellResult;
using testing::TestFolder;
using testing::write_file;

// Seconds in a day, for shifting --signed-at by whole days: 31 * DAY is 2,678,400 seconds.
constexpr std::int64_t DAY = 24 * 3600;

// Builds a shell command from the tool's path in single quotes, so spaces in it survive the shell,
// followed by the arguments as given; callers quote their own paths through quoted().
std::string tool(const std::string& arguments) { return std::string("'") + TESSARINE_RELEASE_TOOL + "' " + arguments; }

// Turns a Base64 field of latest.json back into its text. Input that does not decode yields a
// marker string, so a later search on it fails with readable output instead of reading an empty
// result.
std::string decoded(const std::string& base64) {
    auto bytes = platform::decode_base64(base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(not Base64)");
}

// Each test starts from a fresh folder holding a minimal bundle, a one-stage description and two
// key pairs without passphrase, named a and b. The helpers run the tool's subcommands on that
// folder and merge the error stream into the captured output, so messages can be searched.
class SignedRelease : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bundle = folder / "Tessarine Studio.app";
        write_file(bundle / "Contents/Info.plist", "<plist/>");
        write_file(bundle / "Contents/MacOS/Tessarine Studio", std::string(4096, 'b'));
        // The single stage lists no paths, so it takes every file of the bundle.
        write_file(folder / "stages.json", R"([{"key": "renderer", "title": "Unpacking"}])");
        for (const auto* name : {"a", "b"}) {
            // The keys are written without a passphrase, so keygen needs no input. Its output is
            // thrown away and only success counts.
            ASSERT_TRUE(shell(tool("keygen --unencrypted --public-key " + quoted(folder / (std::string(name) + ".pub")) +
                                   " --secret-key " + quoted(folder / (std::string(name) + ".key"))) +
                              " >/dev/null 2>&1")
                            .succeeded);
        }
        // The ids are read once, after both keys exist, for the tests to match against verify's
        // messages.
        a_id = key_id("a");
        b_id = key_id("b");
    }

    // Only the first printed line is the id. EXPECT instead of ASSERT lets this return a value
    // even when the command fails, with the output shown.
    std::string key_id(const std::string& name) {
        auto printed = shell(tool("key-id --public-key " + quoted(folder / (name + ".pub"))));
        EXPECT_TRUE(printed.succeeded) << printed.output;
        return printed.output.substr(0, printed.output.find('\n'));
    }

    // Channel, version, architecture and URL are fixed, so the archive and latest.json always land
    // under site/stable/darwin/x86_64. `options` comes last, which is where a test adds keys and
    // signing flags.
    ShellResult publish(const std::string& options) {
        return shell(tool("publish --bundle " + quoted(folder / "Tessarine Studio.app") +
                          " --channel stable --version 2.1.0 --arch x86_64"
                          " --url https://localhost:47443/studio/stable/darwin/x86_64/s.tar.gz --stages " +
                          quoted(folder / "stages.json") + " --out " + quoted(folder / "site") + " " + options) +
                     " 2>&1");
    }
    // `keys` is a run of --public-key options, each built by public_key(), and verify reads the
    // manifest at manifest().
    ShellResult verify(const std::string& keys) {
        return shell(tool("verify --manifest " + quoted(manifest()) + " --arch x86_64 " + keys) + " 2>&1");
    }
    // resign rewrites the same latest.json in place, so latest() afterwards reads its result.
    ShellResult resign(const std::string& options) {
        return shell(tool("resign --manifest " + quoted(manifest()) + " --arch x86_64 " + options) + " 2>&1");
    }
    // The leading space lets calls be chained, as in key("a") + key("b").
    std::string key(const std::string& name) const { return " --secret-key " + quoted(folder / (name + ".key")); }
    std::string public_key(const std::string& name) const { return " --public-key " + quoted(folder / (name + ".pub")); }
    // The path follows from publish's fixed channel and architecture.
    fs::path manifest() const { return folder / "site/stable/darwin/x86_64/latest.json"; }
    // The file is parsed anew on each call, so the result reflects the last publish, resign or
    // hand-written change.
    nlohmann::json latest() const { return nlohmann::json::parse(read_file(manifest())); }

    TestFolder folder;
    std::string a_id, b_id;
};

TEST_F(SignedRelease, KeyIdIsWhatKeygenReports) {
    // "2>&1 >/dev/null" points the error stream at the captured pipe before the standard output is
    // discarded, so `made.output` holds only what keygen writes as errors.
    auto made = shell(tool("keygen --unencrypted --force --public-key " + quoted(folder / "c.pub") + " --secret-key " +
                           quoted(folder / "c.key")) + " 2>&1 >/dev/null");
    ASSERT_TRUE(made.succeeded) << made.output;
    const auto id = key_id("c");
    // An id is 16 characters long, and keygen's report must start with "key id <id>: " for that
    // same id.
    EXPECT_EQ(id.size(), 16u);
    EXPECT_TRUE(made.output.starts_with("key id " + id + ": ")) << made.output;
}

TEST_F(SignedRelease, EveryKeySignsArchiveAndManifestAndVerifyNamesThem) {
    // Signed a little while ago, so that the days left do not depend on how long this takes.
    const auto signed_at = std::to_string(platform::unix_time_now() - 100);
    // Two keys, 20 days of validity, signed 100 seconds ago: 20 days less 100 seconds is 19 days,
    // 23 h, 58 min and 20 s, which verify shows as "(19 days left)" below.
    auto published = publish(key("a") + key("b") + " --sign-manifest --valid-for 20 --signed-at " + signed_at);
    ASSERT_TRUE(published.succeeded) << published.output;
    const auto document = latest();
    // The manifest's own fields stay as they are, for older copies of the program.
    EXPECT_EQ(document["version"], "2.1.0");
    // signed_manifest is the Base64 of the exact bytes the manifest signatures cover, and its
    // platforms agree with the plain ones that an older program reads.
    const auto signed_manifest = nlohmann::json::parse(decoded(document["signed_manifest"]));
    EXPECT_EQ(signed_manifest["platforms"], document["platforms"]);
    // One manifest signature is made per secret key given.
    ASSERT_EQ(document["manifest_signatures"].size(), 2u);
    // Each decoded signature is minisign text whose trusted comment carries the timestamp and
    // binds it to kind, channel, platform and file name.
    const auto first = decoded(document["manifest_signatures"][0]);
    EXPECT_NE(first.find("\ntrusted comment: timestamp:"), std::string::npos) << first;
    EXPECT_NE(first.find("\tkind:manifest\tchannel:stable\tplatform:darwin-x86_64\tfile:latest.json\n"),
              std::string::npos)
        << first;
    // The entry keeps `signature` by the first key and adds the second's.
    const auto entry = document["platforms"]["darwin-x86_64"];
    EXPECT_NE(decoded(entry["signature"]).find("\tchannel:stable\tkind:archive\tprehashed\n"), std::string::npos);
    // The archive's `signatures` list holds only the other keys' signatures, here one for key b.
    ASSERT_EQ(entry["signatures"].size(), 1u);

    // With both keys trusted, the archive is reported as signed by a, and the manifest is reported
    // once per key.
    auto both = verify(public_key("a") + public_key("b"));
    EXPECT_TRUE(both.succeeded) << both.output;
    EXPECT_NE(both.output.find("archive signed by key " + a_id), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("release information signed by key " + a_id + ", valid until "), std::string::npos);
    EXPECT_NE(both.output.find("release information signed by key " + b_id + ", valid until "), std::string::npos);
    EXPECT_NE(both.output.find("(19 days left)"), std::string::npos) << both.output;
    // 19 days lie outside the last two weeks, so no warning appears.
    EXPECT_EQ(both.output.find("warning:"), std::string::npos) << both.output;
    // A copy that trusts only the second key takes the second's archive signature.
    auto second_only = verify(public_key("b"));
    EXPECT_TRUE(second_only.succeeded) << second_only.output;
    EXPECT_NE(second_only.output.find("archive signed by key " + b_id), std::string::npos) << second_only.output;
    // Key a's id must not appear anywhere when only b is trusted.
    EXPECT_EQ(second_only.output.find(a_id), std::string::npos) << second_only.output;

    // `minisign -V` accepts the manifest signatures over the signed bytes.
    write_file(folder / "signed.json", decoded(document["signed_manifest"]));
    write_file(folder / "signed.json.minisig", first);
    auto by_minisign = shell("minisign -V -p " + quoted(folder / "a.pub") + " -m " + quoted(folder / "signed.json"));
    EXPECT_TRUE(by_minisign.succeeded) << by_minisign.output;
}

TEST_F(SignedRelease, VerifyWarnsBeforeTheLastTwoWeeksAndFailsOnceExpired) {
    const auto now = platform::unix_time_now();
    // 14 days signed 600 s ahead leave 14 days and 600 s, just outside the warning; signed 600 s
    // ago they leave 600 s less than 14 days, just inside it. 30 days signed 31 days ago ran out a
    // day ago. The last case uses the default validity with a signing time two days ahead, which
    // the program takes for a wrong clock.
    const struct {
        const char* what;
        std::string options;
        bool passes;
        bool warns;
        std::string message;
    } cases[] = {
        {"14 days and a bit left", " --valid-for 14 --signed-at " + std::to_string(now + 600), true, false, ""},
        {"a bit less than 14 days left", " --valid-for 14 --signed-at " + std::to_string(now - 600), true, true,
         "warning: the release information expires in less than 14 days; re-sign it (tessarine-release resign)"},
        {"expired", " --valid-for 30 --signed-at " + std::to_string(now - 31 * DAY), false, false,
         "tessarine-release verify: the setup program would refuse latest.json: The release information is out of "
         "date: it stopped being valid on "},
        {"signed more than a day ahead", " --signed-at " + std::to_string(now + 2 * DAY), false, false,
         "tessarine-release verify: the setup program would refuse latest.json: This Mac's clock seems to be wrong"},
    };
    // Each case republishes into the same folder and replaces latest.json, so no case carries over
    // into the next.
    for (const auto& c : cases) {
        auto published = publish(key("a") + " --sign-manifest" + c.options);
        ASSERT_TRUE(published.succeeded) << c.what << ": " << published.output;
        auto checked = verify(public_key("a"));
        EXPECT_EQ(checked.succeeded, c.passes) << c.what << ": " << checked.output;
        EXPECT_EQ(checked.output.find("warning:") != std::string::npos, c.warns) << c.what << ": " << checked.output;
        // An empty message means the case checks only passing and warning.
        if (!c.message.empty()) EXPECT_NE(checked.output.find(c.message), std::string::npos) << c.what << ": " << checked.output;
    }
}

TEST_F(SignedRelease, RefusesValidityOverNinetyDaysAndKeysWithOneId) {
    const std::string limit = "--valid-for takes 1 to 90 days, not \"";
    // "0" and "91" lie outside 1 to 90, "1e1" is refused although it means 10, and "" is empty.
    // The single quotes keep even the empty text as an argument, and the error quotes each value
    // as typed.
    for (const auto* days : {"0", "91", "1e1", ""}) {
        auto refused = publish(key("a") + " --sign-manifest --valid-for '" + days + "'");
        EXPECT_FALSE(refused.succeeded) << days;
        EXPECT_NE(refused.output.find(limit + days + "\""), std::string::npos) << refused.output;
    }
    // 90 itself is the upper bound and is accepted.
    ASSERT_TRUE(publish(key("a") + " --sign-manifest --valid-for 90").succeeded);
    EXPECT_TRUE(verify(public_key("a")).succeeded);

    // Key a trusted twice, with b between the two, is refused by its id.
    auto colliding = verify(public_key("a") + public_key("b") + public_key("a"));
    EXPECT_FALSE(colliding.succeeded);
    EXPECT_NE(colliding.output.find("tessarine-release verify: the public keys: key " + a_id + " is trusted twice"),
              std::string::npos)
        << colliding.output;

    // A signature made elsewhere for longer than the program believes one.
    auto document = latest();
    const auto now = platform::unix_time_now();
    write_file(folder / "signed.json", decoded(document["signed_manifest"]));
    // The expiry lies 91 days after the timestamp, one day over the 90 days the program accepts.
    const auto comment = "timestamp:" + std::to_string(now) + "\texpires:" + std::to_string(now + 91 * DAY) +
                         "\tkind:manifest\tchannel:stable\tplatform:darwin-x86_64";
    // minisign -S writes signed.json.minisig beside the file, with the -t text as its trusted
    // comment.
    ASSERT_TRUE(shell("minisign -S -s " + quoted(folder / "a.key") + " -m " + quoted(folder / "signed.json") + " -t '" +
                      comment + "' >/dev/null")
                    .succeeded);
    const auto signature = read_file(folder / "signed.json.minisig");
    // The foreign signature replaces all manifest signatures. signed_manifest is kept, so the
    // signature covers the very bytes verify checks and only its length of validity is wrong.
    document["manifest_signatures"] = {platform::encode_base64({reinterpret_cast<const unsigned char*>(signature.data()),
                                                                signature.size()})};
    // The document is written straight to the file, without going through the tool.
    write_file(manifest(), document.dump());
    auto too_long = verify(public_key("a"));
    EXPECT_FALSE(too_long.succeeded);
    EXPECT_NE(too_long.output.find("the signature by key " + a_id +
                                   " is valid for 91 days, more than the 90 the setup program believes"),
              std::string::npos)
        << too_long.output;
}

TEST_F(SignedRelease, ResignRefreshesOnlyTheTimesAndSignatures) {
    const auto now = platform::unix_time_now();
    // Signed 40 days ago with the default validity, which verify already refuses below, so the
    // resign has a stale signature to refresh.
    ASSERT_TRUE(publish(key("a") + " --sign-manifest --signed-at " + std::to_string(now - 40 * DAY)).succeeded);
    const auto archive_before = read_file(folder / "site/stable/darwin/x86_64/s.tar.gz");
    const auto before = latest();
    EXPECT_FALSE(verify(public_key("a")).succeeded);

    // Adds key b and signs for 45 days from 100 s ago, which shows as "(44 days left)" below.
    auto refreshed = resign(key("a") + key("b") + " --valid-for 45 --signed-at " + std::to_string(now - 100));
    ASSERT_TRUE(refreshed.succeeded) << refreshed.output;
    const auto after = latest();
    // Signed bytes, platform entries and setup data stay untouched; only the signatures change.
    EXPECT_EQ(after["signed_manifest"], before["signed_manifest"]);
    EXPECT_EQ(after["platforms"], before["platforms"]);
    EXPECT_EQ(after["setup"], before["setup"]);
    EXPECT_EQ(after["manifest_signatures"].size(), 2u);
    // The first signature differs because its timestamp is new.
    EXPECT_NE(after["manifest_signatures"][0], before["manifest_signatures"][0]);
    // resign leaves the archive byte for byte as it was.
    EXPECT_EQ(read_file(folder / "site/stable/darwin/x86_64/s.tar.gz"), archive_before);
    auto checked = verify(public_key("a"));
    EXPECT_TRUE(checked.succeeded) << checked.output;
    EXPECT_NE(checked.output.find("(44 days left)"), std::string::npos) << checked.output;

    // The same moment again makes the same signature: Ed25519 is deterministic.
    const auto at = " --signed-at " + std::to_string(now);
    ASSERT_TRUE(resign(key("a") + at).succeeded);
    const auto once = latest()["manifest_signatures"];
    ASSERT_TRUE(resign(key("a") + at).succeeded);
    EXPECT_EQ(latest()["manifest_signatures"], once);

    // An unsigned latest.json becomes signed as it stands.
    ASSERT_TRUE(publish(key("a")).succeeded);
    EXPECT_FALSE(latest().contains("signed_manifest"));
    const auto unsigned_text = read_file(manifest());
    ASSERT_TRUE(resign(key("a")).succeeded);
    // The signed bytes are exactly the unsigned file's text, not a re-serialisation of it.
    EXPECT_EQ(decoded(latest()["signed_manifest"]), unsigned_text);
    EXPECT_TRUE(verify(public_key("a")).succeeded);
}

// Signed release information lists the archive's parts of 4 MiB, as the
// setup program proves them while it downloads; an unsigned one does not,
// since nothing would vouch for the list. verify checks every part.
TEST_F(SignedRelease, SignedManifestListsTheArchivePartsAndVerifyChecksThem) {
    // About 9 MB that do not compress: two whole parts and a third.
    ASSERT_TRUE(shell("head -c 9000000 /dev/urandom > " + quoted(folder / "Tessarine Studio.app/Contents/MacOS/models")).succeeded);
    ASSERT_TRUE(publish(key("a")).succeeded);
    // Without --sign-manifest the entry lists no parts.
    EXPECT_FALSE(latest()["platforms"]["darwin-x86_64"].contains("chunks"));

    auto published = publish(key("a") + " --sign-manifest");
    ASSERT_TRUE(published.succeeded) << published.output;
    const auto signed_manifest = nlohmann::json::parse(decoded(latest()["signed_manifest"]));
    const auto chunks = signed_manifest["platforms"]["darwin-x86_64"]["chunks"];
    EXPECT_EQ(chunks["size"], 4 * 1024 * 1024);
    // The digests are coreutils' for the same cuts of the archive.
    const auto archive = folder / "site/stable/darwin/x86_64/s.tar.gz";
    // split cuts the archive into part.aa, part.ab and part.ac. b2sum -l 256 prints a 256-bit
    // BLAKE2b digest for each in that order, and cut keeps only the hex digest, one per line.
    auto by_b2sum = shell("cd " + quoted(folder.path()) + " && split -b 4194304 " + quoted(archive) +
                          " part. && b2sum -l 256 part.* | cut -d ' ' -f 1");
    ASSERT_TRUE(by_b2sum.succeeded) << by_b2sum.output;
    std::string listed;
    // The digests are joined with newlines to match b2sum's output line for line.
    for (const auto& digest : chunks["blake2b"]) listed += digest.get<std::string>() + "\n";
    EXPECT_EQ(chunks["blake2b"].size(), 3u);
    EXPECT_EQ(listed, by_b2sum.output);
    auto good = verify(public_key("a"));
    EXPECT_TRUE(good.succeeded) << good.output;

    // A list that names another part 2, signed all the same, is caught.
    auto changed = signed_manifest;
    // Index 1 is the second part. Its first hex digit becomes '1' if it was '0' and '0' otherwise,
    // so it always changes.
    auto digest = changed["platforms"]["darwin-x86_64"]["chunks"]["blake2b"][1].get<std::string>();
    digest[0] = digest[0] == '0' ? '1' : '0';
    changed["platforms"]["darwin-x86_64"]["chunks"]["blake2b"][1] = digest;
    // The changed signed manifest itself becomes latest.json, unsigned, and resign then signs it
    // as it stands, so the signature holds while part 2's digest is wrong.
    write_file(manifest(), changed.dump());
    ASSERT_TRUE(resign(key("a")).succeeded);
    auto refused = verify(public_key("a"));
    EXPECT_FALSE(refused.succeeded);
    // Parts are counted from 1 in the message.
    EXPECT_NE(refused.output.find(
                  "the setup program would refuse the archive: part 2 of 3 does not match the signed release information"),
              std::string::npos)
        << refused.output;
}

}  // namespace
}  // namespace release
