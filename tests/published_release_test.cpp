// A release made by the publisher's tool (tessarine-release), served over
// HTTPS and installed by the engine: what one writes, the other installs.
#include <gtest/gtest.h>

#include <map>

#include "engine/pipeline.hpp"
#include "engine/progress.hpp"
#include "payload/unpack.hpp"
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

constexpr const char* STAGES = R"([
  {"key": "renderer", "title": "Unpacking the colour-managed renderer", "detail": "darktable · LibRaw · ExifTool",
   "paths": ["Contents/MacOS", "Contents/Frameworks"]},
  {"key": "models", "title": "Installing on-device intelligence", "paths": ["Contents/Resources/Models"]},
  {"key": "styles", "title": "Loading film styles", "detail": "28 looks"}
])";

// Every entry below `folder` by its relative path: file contents, or "-> target" for a link.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        auto name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) tree[name] = read_file(entry.path());
    }
    return tree;
}

class PublishedReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(source / "Contents/Info.plist", "<plist version=\"1.0\"><dict></dict></plist>\n");
        write_file(source / "Contents/MacOS/Tessarine Studio", ReleaseFixture::noise(400'000, 1));
        write_file(source / "Contents/Frameworks/libraw.dylib", ReleaseFixture::noise(150'000, 2));
        fs::create_symlink("libraw.dylib", source / "Contents/Frameworks/libraw.current.dylib");
        write_file(source / "Contents/Resources/Models/keenpick.bin", ReleaseFixture::noise(300'000, 3));
        write_file(source / "Contents/Resources/Styles/Teal & Amber.cube", std::string(4'000, 'c'));
        write_file(scratch / "stages.json", STAGES);
    }

    // Publishes the source bundle with the tool and the test release key, into the folder the server serves.
    ordered_json publish() {
        test_support::run_shell(
            std::string("'") + TESSARINE_RELEASE_TOOL + "' publish --bundle " + quoted(source) +
            " --channel stable --version 2.1.0 --arch x86_64 --url '" + server.url(archive_path) + "'" +
            " --stages " + quoted(scratch / "stages.json") + " --secret-key " +
            quoted(test_support::fixture_dir() / "release.key") + " --out " + quoted(server.root() / "studio") +
            " >/dev/null");
        return ordered_json::parse(read_file(server.root() / "studio/stable/darwin/x86_64/latest.json"));
    }

    test_support::InstallSandbox sandbox;
    const fs::path& scratch = sandbox.scratch.path();
    test_support::ReleaseServer& server = sandbox.server;
    fs::path source = scratch / "source" / "Tessarine Studio.app";
    const std::string archive_path = "/studio/stable/darwin/x86_64/tessarine-studio-2.1.0.tar.gz";
};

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
    EXPECT_EQ(setup["installed_bytes"].get<std::uint64_t>(), payload::tree_size(bundle));
    EXPECT_EQ(setup["download_bytes"].get<std::uint64_t>(),
              fs::file_size(server.root() / archive_path.substr(1)));
    EXPECT_EQ(setup["stages"][0]["bytes"], 550'000);
    EXPECT_EQ(setup["stages"][1]["bytes"], 300'000);

    auto requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET " + archive_path), 1);
    EXPECT_TRUE(fs::is_empty(sandbox.working_folder()));
}

}  // namespace
}  // namespace engine
