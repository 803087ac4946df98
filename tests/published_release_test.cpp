// A release made by the publisher's tool (tessarine-release), served over
// HTTPS and installed by the engine: what one writes, the other installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/pipeline.hpp"
#include "engine/progress.hpp"
#include "payload/tree_size.hpp"
#include "support/install_sandbox.hpp"
#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::quoted;
using test_support::read_file;
using test_support::ReleaseFixture;
using test_support::write_file;

// The renderer stage spans two folders, so its byte count is the sum of the 400,000 and 150,000
// byte files in them; the install test expects exactly 550,000, so the link in Frameworks adds
// nothing. The models stage is the single 300,000 byte file, and the styles stage names no paths.
constexpr const char* STAGES = R"([
  {"key": "renderer", "title": "Unpacking the colour-managed renderer", "detail": "darktable · LibRaw · ExifTool",
   "paths": ["Contents/MacOS", "Contents/Frameworks"]},
  {"key": "models", "title": "Installing on-device intelligence", "paths": ["Contents/Resources/Models"]},
  {"key": "styles", "title": "Loading film styles", "detail": "28 looks"}
])";

// Every entry below `folder` by its relative path: file contents, or "-> target" for a link.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    // Keys are paths relative to the folder, so two bundles in different places compare equal when
    // their contents match; a std::map also makes the comparison independent of directory
    // iteration order. Folders themselves are not recorded.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        auto name = fs::relative(entry.path(), folder).string();
        // The link test comes first because is_regular_file follows links: a link to a file would
        // otherwise be stored as its target's contents, and a link replaced by a copy would go
        // unnoticed.
        if (entry.is_symlink()) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) tree[name] = read_file(entry.path());
    }
    return tree;
}

// Each test gets a new sandbox, server and scratch folder. Member order matters: sandbox is
// declared first, so the scratch and server references and the source path bind to an object that
// has already been built.
class PublishedReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(source / "Contents/Info.plist", "<plist version=\"1.0\"><dict></dict></plist>\n");
        write_file(source / "Contents/MacOS/Tessarine Studio", ReleaseFixture::noise(400'000, 1));
        write_file(source / "Contents/Frameworks/libraw.dylib", ReleaseFixture::noise(150'000, 2));
        // The target is relative, so the link still resolves once the bundle has been copied
        // anywhere else.
        fs::create_symlink("libraw.dylib", source / "Contents/Frameworks/libraw.current.dylib");
        write_file(source / "Contents/Resources/Models/keenpick.bin", ReleaseFixture::noise(300'000, 3));
        write_file(source / "Contents/Resources/Styles/Teal & Amber.cube", std::string(4'000, 'c'));
        write_file(scratch / "stages.json", STAGES);
    }

    // Publishes the source bundle with the tool and the test release key, into the folder the server serves.
    ordered_json publish(const std::string& version = "2.1.0", const std::string& arch = "x86_64") {
        // The layout is channel, then darwin, then architecture. It must match the URL the engine
        // asks for, and the folder publish writes under --out.
        const auto folder = "/studio/stable/darwin/" + arch;
        test_support::run_shell(
            std::string("'") + TESSARINE_RELEASE_TOOL + "' publish --bundle " + quoted(source) +
            " --channel stable --version " + version + " --arch " + arch + " --url '" +
            server.url(folder + "/tessarine-studio-" + version + ".tar.gz") + "'" + " --stages " +
            quoted(scratch / "stages.json") + " --secret-key " + quoted(test_support::fixture_dir() / "release.key") +
            " --out " + quoted(server.root() / "studio") + " >/dev/null");
        // The leading slash is dropped because joining an absolute path onto root() with / would
        // replace root() instead of extending it.
        return ordered_json::parse(read_file(server.root() / folder.substr(1) / "latest.json"));
    }

    // What this Mac (Intel in the tests) reads as its latest.json.
    void serve_manifest(const ordered_json& manifest) {
        // This always writes to the x86_64 path, whatever manifest it is given, so it overwrites
        // the latest.json that publish just wrote there.
        server.put_file("/studio/stable/darwin/x86_64/latest.json", manifest.dump());
    }

    std::vector<std::string> details() const {
        std::vector<std::string> details;
        // Each record's detail, in the order the page received them.
        for (const auto& record : sandbox.page->records()) details.push_back(record["detail"]);
        return details;
    }

    test_support::InstallSandbox sandbox;
    const fs::path& scratch = sandbox.scratch.path();
    test_support::ReleaseServer& server = sandbox.server;
    fs::path source = scratch / "source" / "Tessarine Studio.app";
    const std::string archive_path = "/studio/stable/darwin/x86_64/tessarine-studio-2.1.0.tar.gz";
};

// A full round trip: publish, install, then compare the bundle, the manifest's measured sizes and
// the server log.
TEST_F(PublishedReleaseTest, InstallsWhatTheReleaseToolPublished) {
    auto manifest = publish();
    ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();

    auto records = sandbox.page->records();
    std::vector<std::string> keys;
    for (const auto& step : records.at(1)["steps"]) keys.push_back(step["key"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"prepare", "download", "verify", "renderer", "models", "styles",
                                              "shortcuts"}));
    EXPECT_EQ(records.at(1)["version"], "2.1.0");

    const auto bundle = sandbox.bundle();
    auto done = records.back();
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["path"], bundle.string());
    // Byte for byte what was published, links kept as links.
    EXPECT_EQ(tree_of(bundle), tree_of(source));
    // The sizes the tool measured are the ones the setup program finds.
    const auto& setup = manifest["setup"];
    // tree_size of the installed copy must equal the tool's figure for the source. This holds only
    // because the bundle is byte for byte the same, which the tree comparison above checks.
    EXPECT_EQ(setup["installed_bytes"].get<std::uint64_t>(), payload::tree_size(bundle));
    EXPECT_EQ(setup["download_bytes"].get<std::uint64_t>(),
              fs::file_size(server.root() / archive_path.substr(1)));
    EXPECT_EQ(setup["stages"][0]["bytes"], 550'000);
    EXPECT_EQ(setup["stages"][1]["bytes"], 300'000);

    auto requests = server.requests();
    // Exactly one download of the archive: no retry and no second fetch after verification.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET " + archive_path), 1);
    // A successful run leaves nothing behind in the working folder.
    EXPECT_TRUE(fs::is_empty(sandbox.working_folder()));
}

// A hostile server pairs a genuine signed archive with a manifest it was not
// published with: the signed trusted comment names the release it belongs to.
TEST_F(PublishedReleaseTest, AGenuineArchiveOfAnotherReleaseIsRefusedAndDeleted) {
    struct Case {
        const char* name;
        std::function<ordered_json()> hostile_manifest;
        std::string detail;
    };
    const Case cases[] = {
        {"rollback to an older version",
         [&] {
             // Publishing 1.0.0 writes its own latest.json, and its archive's signature names
             // 1.0.0. Relabelling the manifest as 2.0.1 leaves the signature unchanged, so only
             // the binding check can catch the mismatch.
             auto older = publish("1.0.0");
             older["version"] = "2.0.1";
             return older;
         },
         "This download is signed for version 1.0.0, not 2.0.1, so it was deleted."},
        {"another Mac's build",
         [&] {
             auto arm = publish("2.1.0", "aarch64");
             // The Apple Silicon entry, with its archive URL and signature, is moved under the
             // Intel key, so this x86_64 machine downloads an archive signed for darwin-aarch64.
             arm["platforms"] = {{"darwin-x86_64", arm["platforms"]["darwin-aarch64"]}};
             return arm;
         },
         "This download is signed for platform darwin-aarch64, not darwin-x86_64, so it was deleted."},
    };
    // All cases share one sandbox, so the emptiness checks below also show that a refused case
    // leaves nothing that affects the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // hostile_manifest() runs first, and its publish overwrites latest.json; serve_manifest
        // then replaces that with the altered copy.
        serve_manifest(c.hostile_manifest());
        EXPECT_FALSE(sandbox.install());
        auto record = sandbox.final_record();
        EXPECT_EQ(record["title"], "Setup could not finish");
        EXPECT_EQ(record["detail"], c.detail);
        // The last log line is the signature step, so the refusal came before any unpacking began.
        EXPECT_EQ(record["log"].back(), "Checking the download is genuine");
        EXPECT_TRUE(fs::is_empty(sandbox.working_folder()));
        EXPECT_TRUE(fs::is_empty(sandbox.applications));
    }
}

TEST_F(PublishedReleaseTest, AnArchiveOfAnotherVersionLeftByAnEarlierRunIsNotReused) {
    auto older = publish("1.0.0");
    const std::string archive_name = "tessarine-studio-1.0.0.tar.gz";
    const auto served = server.root() / "studio/stable/darwin/x86_64" / archive_name;
    // As an earlier run of 1.0.0 that failed after its download would leave it.
    fs::create_directories(sandbox.working_folder());
    // Replace makes the mode exactly owner_all (0700), rather than adding to whatever the umask
    // produced.
    fs::permissions(sandbox.working_folder(), fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(served, sandbox.working_folder() / archive_name);

    // The leftover archive has the same file name the manifest's URL names, so only its
    // signature's version shows it does not belong to 2.0.1.
    older["version"] = "2.0.1";
    serve_manifest(older);
    EXPECT_FALSE(sandbox.install());
    auto shown = details();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Already downloaded — reusing it"), 0);
    auto requests = server.requests();
    // One fresh GET: the copy left behind is not taken, and the new download is refused as well.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /studio/stable/darwin/x86_64/" + archive_name), 1);
    EXPECT_EQ(sandbox.final_record()["detail"], "This download is signed for version 1.0.0, not 2.0.1, so it was deleted.");
    // Both the leftover and the fresh download are gone.
    EXPECT_TRUE(fs::is_empty(sandbox.working_folder()));
}

// Signatures made by minisign itself name neither version nor platform; they bind nothing.
TEST_F(PublishedReleaseTest, APlainMinisignSignatureStillInstalls) {
    auto manifest = publish();
    const auto archive = server.root() / archive_path.substr(1);
    // -x writes the signature file separately, which keeps minisign's own trusted comment instead
    // of the tool's fields.
    test_support::run_shell("minisign -S -s " + quoted(test_support::fixture_dir() / "release.key") + " -m " +
                            quoted(archive) + " -x " + quoted(scratch / "plain.minisig") + " >/dev/null");
    const auto signature = read_file(scratch / "plain.minisig");
    // This precondition makes the test meaningful: with no version: field there is nothing to
    // bind.
    ASSERT_EQ(signature.find("version:"), std::string::npos) << signature;
    // The whole .minisig file goes into the manifest, base64-encoded.
    manifest["platforms"]["darwin-x86_64"]["signature"] = test_support::base64_of(signature);
    // Any text passes here, because the unbound signature names no version to compare against.
    manifest["version"] = "any version the manifest names";
    serve_manifest(manifest);
    ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();
    EXPECT_EQ(tree_of(sandbox.bundle()), tree_of(source));
}

}  // namespace
}  // namespace engine
