// The tessarine-release program as a publisher runs it.
#include <gtest/gtest.h>

#include <set>

#include "engine/progress.hpp"
#include "payload/minisign.hpp"
#include "platform/base64.hpp"
#include "tar_listing.hpp"
#include "test_folder.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using testing::gunzipped;
using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::TestFolder;
using testing::write_file;

// The tool's path is wrapped in single quotes, so it must not contain one itself.
std::string tool(const std::string& arguments) { return std::string("'") + TESSARINE_RELEASE_TOOL + "' " + arguments; }

// `text` as one word of a shell command line.
std::string shell_word(const std::string& text) {
    // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen it): it's
    // turns into 'it'\''s'.
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// A bundle, its stage description and an unencrypted key pair r.pub/r.key in `folder`.
void write_release_inputs(const TestFolder& folder) {
    // An ASSERT failure here returns only from this helper. The calling test carries on and fails
    // at its own later checks.
    const auto bundle = folder / "Tessarine Studio.app";
    write_file(bundle / "Contents/Info.plist", "<plist/>");
    write_file(bundle / "Contents/MacOS/Tessarine Studio", std::string(4096, 'b'));
    write_file(folder / "stages.json", R"([{"key": "renderer", "title": "Unpacking"}])");
    ASSERT_TRUE(shell(tool("keygen --unencrypted --public-key " + quoted(folder / "r.pub") + " --secret-key " +
                           quoted(folder / "r.key")) + " >/dev/null 2>&1").succeeded);
}

// The publish command for the inputs above, into folder/site.
std::string publish_command(const TestFolder& folder, const std::string& more_options = "") {
    // more_options is appended as it stands, so it must begin with a space. The outputs land under
    // site/beta/darwin/x86_64/, where the later tests read latest.json and s.tar.gz.
    return tool("publish --bundle " + quoted(folder / "Tessarine Studio.app") + " --channel beta --version '2.2.0 beta 1'" +
                " --arch x86_64 --url https://localhost:47443/studio/beta/darwin/x86_64/s.tar.gz" + " --stages " +
                quoted(folder / "stages.json") + " --secret-key " + quoted(folder / "r.key") + " --out " +
                quoted(folder / "site") + more_options);
}

// Strips every trailing CR and LF, so "abc\r\n\n" becomes "abc".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST(ReleaseTool, KeygenPrintsTheBuiltInKeyTextAndNeverOverwritesUnasked) {
    TestFolder folder;
    const auto keys = "--public-key " + quoted(folder / "r.pub") + " --secret-key " + quoted(folder / "r.key");
    auto made = shell(tool("keygen --unencrypted " + keys) + " 2>/dev/null");
    ASSERT_TRUE(made.succeeded) << made.output;
    const auto text = trimmed(made.output);
    // The printed text is the whole .pub file in Base64, checked against the file keygen wrote.
    EXPECT_EQ(text.size(), 152u);
    EXPECT_EQ(text, platform::encode_base64({reinterpret_cast<const unsigned char*>(read_file(folder / "r.pub").data()),
                                            read_file(folder / "r.pub").size()}));
    // Only the owner may read or write the secret key (mode 0600), whatever the umask.
    EXPECT_EQ(fs::status(folder / "r.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // public-key-text must recompute the same text from the .pub file alone.
    auto again_text = shell(tool("public-key-text --public-key " + quoted(folder / "r.pub")));
    EXPECT_EQ(trimmed(again_text.output), text);

    const auto secret_before = read_file(folder / "r.key");
    // Without --force, keygen must fail and leave the existing secret key byte for byte as it was.
    // With --force it writes a new one, so the content changes.
    auto refused = shell(tool("keygen --unencrypted " + keys) + " 2>&1");
    EXPECT_FALSE(refused.succeeded);
    EXPECT_NE(refused.output.find("already exists (--force replaces it)"), std::string::npos) << refused.output;
    EXPECT_EQ(read_file(folder / "r.key"), secret_before);
    EXPECT_TRUE(shell(tool("keygen --unencrypted --force " + keys) + " 2>/dev/null").succeeded);
    EXPECT_NE(read_file(folder / "r.key"), secret_before);
}

TEST(ReleaseTool, KeygenLeavesNoHalfPairWhenThePublicKeyCannotBeWritten) {
    TestFolder folder;
    // A folder in the public key's place: writing it fails even for root.
    write_file(folder / "r.pub" / "in the way", "x");
    auto failed = shell(tool("keygen --unencrypted --force --public-key " + quoted(folder / "r.pub") +
                             " --secret-key " + quoted(folder / "r.key")) + " 2>&1");
    EXPECT_FALSE(failed.succeeded) << failed.output;
    // Neither the secret key nor either .part temporary file may remain after the failure.
    EXPECT_FALSE(fs::exists(folder / "r.key"));
    EXPECT_FALSE(fs::exists(folder / "r.pub.part"));
    EXPECT_FALSE(fs::exists(folder / "r.key.part"));
}

TEST(ReleaseTool, SignedFilesVerifyWithMinisign) {
    TestFolder folder;
    write_file(folder / "file.bin", std::string(200000, 'x'));
    ASSERT_TRUE(shell(tool("keygen --unencrypted --public-key " + quoted(folder / "r.pub") + " --secret-key " +
                           quoted(folder / "r.key")) + " >/dev/null 2>&1").succeeded);
    auto signed_file = shell(tool("sign --secret-key " + quoted(folder / "r.key") + " --file " +
                                  quoted(folder / "file.bin") + " --trusted-comment 'release 2.1.0'"));
    ASSERT_TRUE(signed_file.succeeded) << signed_file.output;
    // Without -x, minisign looks for file.bin.minisig, so sign must have written its signature
    // beside the file under that name.
    auto by_minisign = shell("minisign -V -H -p " + quoted(folder / "r.pub") + " -m " + quoted(folder / "file.bin"));
    EXPECT_TRUE(by_minisign.succeeded) << by_minisign.output;
    EXPECT_NE(by_minisign.output.find("Trusted comment: release 2.1.0"), std::string::npos) << by_minisign.output;
}

// publish, then verify as the setup program would, then break the release.
TEST(ReleaseTool, PublishedReleasePassesVerifyAndABrokenOneDoesNot) {
    TestFolder folder;
    write_release_inputs(folder);
    // A second key pair made by minisign; verifying against it stands in for a release signed by
    // someone else.
    ASSERT_TRUE(shell("minisign -G -W -p " + quoted(folder / "other.pub") + " -s " + quoted(folder / "other.key") +
                      " >/dev/null").succeeded);

    auto published = shell(publish_command(folder));
    ASSERT_TRUE(published.succeeded) << published.output;
    const auto manifest = folder / "site/beta/darwin/x86_64/latest.json";

    // 2>&1 brings the verify command's messages on standard error into the text searched below.
    const auto verify = [&](const std::string& arch, const fs::path& key) {
        return shell(tool("verify --manifest " + quoted(manifest) + " --arch " + arch + " --public-key " + quoted(key)) +
                     " 2>&1");
    };
    auto good = verify("x86_64", folder / "r.pub");
    EXPECT_TRUE(good.succeeded) << good.output;
    EXPECT_NE(good.output.find("good: Tessarine Studio 2.2.0 beta 1 for darwin-x86_64"), std::string::npos)
        << good.output;

    // Only x86_64 was published, so an aarch64 lookup finds no entry in latest.json.
    auto no_entry = verify("aarch64", folder / "r.pub");
    EXPECT_FALSE(no_entry.succeeded);
    EXPECT_NE(no_entry.output.find("latest.json has no entry for darwin-aarch64"), std::string::npos)
        << no_entry.output;
    auto other_key = verify("x86_64", folder / "other.pub");
    EXPECT_FALSE(other_key.succeeded);
    EXPECT_NE(other_key.output.find("the setup program would refuse the archive: the signature does not match the file"),
              std::string::npos)
        << other_key.output;

    // A re-packed archive of the same length still fails its signature.
    const auto archive = folder / "site/beta/darwin/x86_64/s.tar.gz";
    const auto original = read_file(archive);
    auto bytes = original;
    // Flipping one bit in the middle keeps the length the same, so the size check passes and only
    // the signature check can catch the change.
    bytes[bytes.size() / 2] ^= 0x20;
    write_file(archive, bytes);
    auto changed = verify("x86_64", folder / "r.pub");
    EXPECT_FALSE(changed.succeeded);
    EXPECT_NE(changed.output.find("the signature does not match the file"), std::string::npos) << changed.output;

    // The archive of another version passed off under this latest.json: its
    // signature holds, but its signed comment names the other version.
    write_file(archive, original);
    // The original archive is back in place, so the version mismatch is the only fault left.
    auto text = read_file(manifest);
    const std::string claimed = "\"version\": \"2.2.0 beta 1\"";
    ASSERT_NE(text.find(claimed), std::string::npos) << text;
    write_file(manifest, text.replace(text.find(claimed), claimed.size(), "\"version\": \"2.3.0\""));
    auto rolled_back = verify("x86_64", folder / "r.pub");
    EXPECT_FALSE(rolled_back.succeeded);
    EXPECT_NE(rolled_back.output.find("the setup program would refuse the archive: it is signed for version 2.2.0 "
                                      "beta 1, not 2.3.0"),
              std::string::npos)
        << rolled_back.output;

    // The tampered bytes plus one extra byte, so the length check against download_bytes reports
    // first: for a 1000-byte archive it would read "says 1000 but the archive has 1001".
    write_file(archive, bytes + "x");
    auto longer = verify("x86_64", folder / "r.pub");
    EXPECT_FALSE(longer.succeeded);
    EXPECT_NE(longer.output.find("download_bytes says " + std::to_string(bytes.size()) + " but the archive has " +
                                 std::to_string(bytes.size() + 1) + " bytes"),
              std::string::npos)
        << longer.output;
}

TEST(ReleaseTool, PublishShowsItsProgressOnATerminalOnly) {
    TestFolder folder;
    write_release_inputs(folder);
    // Standard error on a pseudo-terminal (what `script` shows), standard output into a file.
    auto on_terminal = shell("script -qec " +
                             shell_word(publish_command(folder) + " >" + quoted(folder / "terminal-stdout.txt")) +
                             " /dev/null");
    ASSERT_TRUE(on_terminal.succeeded) << on_terminal.output;
    // The final progress line counts uncompressed tar bytes, formatted the way the engine formats
    // sizes.
    const auto tar_size = engine::format_size(gunzipped(folder / "site/beta/darwin/x86_64/s.tar.gz").size());
    // Each progress update starts with a carriage return and erase-line (\r\x1b[K), so it
    // overwrites the previous one in place.
    EXPECT_TRUE(on_terminal.output.starts_with("\r\x1b[Kpacking and compressing: ")) << on_terminal.output;
    EXPECT_TRUE(on_terminal.output.ends_with("\r\x1b[Kpacking and compressing: " + tar_size + " of " + tar_size +
                                             " (100%)\r\nsigning the archive\r\n"))
        << on_terminal.output;

    // With standard error redirected to a file rather than a terminal, no progress may appear
    // there, and standard output must match the terminal run exactly.
    auto elsewhere = shell(publish_command(folder) + " 2>" + quoted(folder / "stderr.txt"));
    ASSERT_TRUE(elsewhere.succeeded) << elsewhere.output;
    EXPECT_EQ(read_file(folder / "stderr.txt"), "");
    EXPECT_EQ(elsewhere.output, read_file(folder / "terminal-stdout.txt"));
    EXPECT_TRUE(elsewhere.output.starts_with("published 2.2.0 beta 1 for darwin-x86_64 on beta:\n")) << elsewhere.output;
}

TEST(ReleaseTool, TarRunsWithItsOwnEnvironmentNotThePublishers) {
    TestFolder folder;
    write_release_inputs(folder);
    const auto wrapper = folder / "bsdtar";
    // The wrapper records the environment tar receives, then runs bsdtar with the same arguments.
    write_file(wrapper, "#!/bin/sh\n/usr/bin/env >" + quoted(folder / "environment.txt") +
                            "\nexec /usr/bin/bsdtar \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    // TAR_OPTIONS and POSIXLY_CORRECT change what GNU tar writes; the C locale what bsdtar can.
    auto published = shell("TAR_OPTIONS=--format=posix POSIXLY_CORRECT=1 LANG=C LC_ALL=C HOME=/nonexistent " +
                           publish_command(folder, " --tar " + quoted(wrapper)) + " 2>&1");
    ASSERT_TRUE(published.succeeded) << published.output;

    const auto environment = read_file(folder / "environment.txt");
    std::set<std::string> variables;
    for (const auto& line : payload::split_lines(environment)) {
        if (!line.empty()) variables.emplace(line);
    }
    // Dropped before comparing, so only what the tool passes to tar is left.
    variables.erase("PWD=" + fs::current_path().string());  // the wrapper's shell adds it
    // Exactly these three variables reach tar. The publisher's TAR_OPTIONS, POSIXLY_CORRECT, LANG
    // and HOME do not, and LC_ALL is replaced.
    EXPECT_EQ(variables, (std::set<std::string>{"COPYFILE_DISABLE=1", "LC_ALL=C.UTF-8",
                                                "PATH=/usr/bin:/bin:/usr/sbin:/sbin"}));
}

}  // namespace
}  // namespace release
