#include "release/publish.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "payload/release_binding.hpp"
#include "payload/signature.hpp"
#include "test_folder.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::TestFolder;
using testing::write_file;

std::string base64_of(std::string_view text) {
    return platform::encode_base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (auto line : payload::split_lines(text)) {
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

constexpr const char* STAGES = R"([
  {"key": "renderer", "title": "Unpacking the colour-managed renderer", "detail": "darktable · LibRaw",
   "paths": ["Contents/MacOS", "Contents/Frameworks/"]},
  {"key": "models", "title": "Installing on-device intelligence", "paths": ["Contents/Resources/Models"]},
  {"key": "styles", "title": "Loading film styles", "detail": "28 looks"}
])";

class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        bundle_ = folder_ / "src" / "Tessarine Studio.app";
        write_file(bundle_ / "Contents/Info.plist", std::string(100, 'p'));
        write_file(bundle_ / "Contents/MacOS/Tessarine Studio", std::string(3000, 'b'));
        write_file(bundle_ / "Contents/Frameworks/libraw.dylib", std::string(2000, 'l'));
        fs::create_symlink("libraw.dylib", bundle_ / "Contents/Frameworks/Current");
        write_file(bundle_ / "Contents/Resources/Models/keenpick.mlmodel", std::string(5000, 'm'));
        write_file(bundle_ / "Contents/Resources/Styles/Hearth.cube", std::string(700, 's'));
        fs::create_directories(bundle_ / "Contents/Resources/Empty");

        key_ = generate_secret_key();
        write_file(folder_ / "release.pub", payload::format_public_key_file(key_.public_key()));

        auto stages = read_stage_description(STAGES);
        ASSERT_TRUE(stages.has_value()) << stages.error();
        request_.bundle = bundle_;
        request_.channel = "stable";
        request_.version = "2.1.0";
        request_.arch = "aarch64";
        request_.url = "https://releases.example.com/studio/stable/darwin/aarch64/studio-2.1.0.tar.gz?x=1";
        request_.stages = *stages;
        request_.out = folder_ / "site";
    }

    TestFolder folder_;
    fs::path bundle_;
    SecretKey key_;
    PublishRequest request_;
};

TEST_F(Publish, WritesArchiveSignatureAndManifestMeasuredFromWhatWasPacked) {
    auto release = publish_release(request_, key_);
    ASSERT_TRUE(release.has_value()) << release.error();
    const auto folder = folder_ / "site/stable/darwin/aarch64";
    EXPECT_EQ(release->archive, folder / "studio-2.1.0.tar.gz");
    EXPECT_EQ(release->signature_file, folder / "studio-2.1.0.tar.gz.minisig");
    EXPECT_EQ(release->manifest, folder / "latest.json");
    EXPECT_FALSE(fs::exists(folder / "studio-2.1.0.tar.gz.part"));
    EXPECT_FALSE(fs::exists(folder / "studio-2.1.0.tar.gz.list"));

    // Folders first, then the files stage by stage; the link packed as a link.
    auto listing = shell("tar -tzf " + quoted(release->archive));
    ASSERT_TRUE(listing.succeeded) << listing.output;
    const std::vector<std::string> expected_order = {
        "Tessarine Studio.app/",
        "Tessarine Studio.app/Contents/",
        "Tessarine Studio.app/Contents/Frameworks/",
        "Tessarine Studio.app/Contents/MacOS/",
        "Tessarine Studio.app/Contents/Resources/",
        "Tessarine Studio.app/Contents/Resources/Empty/",
        "Tessarine Studio.app/Contents/Resources/Models/",
        "Tessarine Studio.app/Contents/Resources/Styles/",
        "Tessarine Studio.app/Contents/Frameworks/Current",
        "Tessarine Studio.app/Contents/Frameworks/libraw.dylib",
        "Tessarine Studio.app/Contents/MacOS/Tessarine Studio",
        "Tessarine Studio.app/Contents/Resources/Models/keenpick.mlmodel",
        "Tessarine Studio.app/Contents/Info.plist",
        "Tessarine Studio.app/Contents/Resources/Styles/Hearth.cube",
    };
    EXPECT_EQ(lines_of(listing.output), expected_order);

    const auto manifest = nlohmann::json::parse(read_file(release->manifest));
    EXPECT_EQ(manifest["version"], "2.1.0");
    const auto& entry = manifest["platforms"]["darwin-aarch64"];
    EXPECT_EQ(entry["url"], request_.url);
    EXPECT_EQ(entry["signature"], base64_of(read_file(release->signature_file)));
    EXPECT_EQ(manifest["setup"]["download_bytes"], fs::file_size(release->archive));
    EXPECT_EQ(manifest["setup"]["installed_bytes"], 100 + 3000 + 2000 + 5000 + 700);
    const auto stages = nlohmann::json::parse(R"([
      {"key": "renderer", "title": "Unpacking the colour-managed renderer", "detail": "darktable · LibRaw", "bytes": 5000},
      {"key": "models", "title": "Installing on-device intelligence", "detail": "", "bytes": 5000},
      {"key": "styles", "title": "Loading film styles", "detail": "28 looks", "bytes": 800}
    ])");
    EXPECT_EQ(manifest["setup"]["stages"], stages);

    // What users unpack is the bundle, byte for byte, links kept.
    fs::create_directories(folder_ / "unpacked");
    auto unpacked = shell("tar -xzf " + quoted(release->archive) + " -C " + quoted(folder_ / "unpacked") +
                          " && diff -r --no-dereference " + quoted(bundle_) + " " +
                          quoted(folder_ / "unpacked/Tessarine Studio.app"));
    EXPECT_TRUE(unpacked.succeeded) << unpacked.output;

    // The signature in latest.json holds for the setup program and for minisign.
    const auto key_text = base64_of(read_file(folder_ / "release.pub"));
    auto verified = payload::verify_archive(release->archive, entry["signature"].get<std::string>(), key_text);
    ASSERT_TRUE(verified.has_value()) << verified.error();
    // Its signed comment binds it to this version and this Mac's build only.
    EXPECT_TRUE(payload::check_release_binding(*verified, {"2.1.0", "darwin-aarch64"}));
    EXPECT_FALSE(payload::check_release_binding(*verified, {"2.2.0", "darwin-aarch64"}));
    EXPECT_FALSE(payload::check_release_binding(*verified, {"2.1.0", "darwin-x86_64"}));
    auto by_minisign = shell("minisign -V -H -p " + quoted(folder_ / "release.pub") + " -m " +
                             quoted(release->archive));
    EXPECT_TRUE(by_minisign.succeeded) << by_minisign.output;
    EXPECT_NE(by_minisign.output.find("file:studio-2.1.0.tar.gz\tversion:2.1.0\tplatform:darwin-aarch64\tprehashed"),
              std::string::npos)
        << by_minisign.output;
}

TEST_F(Publish, RefusesWhatTheSetupProgramCouldNotInstall) {
    struct Case {
        const char* name;
        std::function<void(PublishRequest&)> change;
        std::string error;
    };
    const auto folder = folder_.path();
    const Case cases[] = {
        {"bundle named otherwise",
         [&](PublishRequest& r) {
             fs::rename(bundle_, folder / "src/Studio.app");
             r.bundle = folder / "src/Studio.app";
         },
         "the bundle folder must be named \"Tessarine Studio.app\", as the setup program installs it"},
        {"no Info.plist", [&](PublishRequest&) { fs::remove(bundle_ / "Contents/Info.plist"); },
         bundle_.string() + " has no Contents/Info.plist"},
        {"a file in no stage",
         [](PublishRequest& r) { r.stages.back().paths = std::vector<std::string>{"Contents/Resources/Styles"}; },
         "Contents/Info.plist belongs to no stage"},
        {"two stages without paths", [](PublishRequest& r) { r.stages.front().paths.reset(); },
         "only one stage may leave out `paths` (it takes the remaining files)"},
        {"a stage key twice", [](PublishRequest& r) { r.stages[1].key = "renderer"; },
         "the stage key `renderer` appears twice"},
        {"URL ending in a folder", [](PublishRequest& r) { r.url = "https://example.com/studio/"; },
         "the archive URL must end in a plain file name: \"https://example.com/studio/\""},
        {"URL with an escaped name", [](PublishRequest& r) { r.url = "https://example.com/studio%202.tar.gz"; },
         "the archive URL must end in a plain file name: \"https://example.com/studio%202.tar.gz\""},
        {"URL without a path", [](PublishRequest& r) { r.url = "https://example.com"; },
         "the archive URL must end in a plain file name: \"https://example.com\""},
        {"unknown architecture", [](PublishRequest& r) { r.arch = "arm64"; },
         "the architecture must be aarch64 or x86_64, not \"arm64\""},
        {"channel with a slash", [](PublishRequest& r) { r.channel = "../beta"; }, "\"../beta\" is not a channel name"},
        {"version with a tab", [](PublishRequest& r) { r.version = "2.1.0\tbeta"; }, "the version must not hold a tab"},
        {"an AppleDouble file",
         [&](PublishRequest&) { write_file(bundle_ / "Contents/Resources/Styles/._Hearth.cube", "metadata"); },
         "Contents/Resources/Styles/._Hearth.cube is an AppleDouble file (._*) of Finder metadata, not part of the "
         "application; remove it before publishing"},
        {"a .DS_Store", [&](PublishRequest&) { write_file(bundle_ / "Contents/.DS_Store", "view"); },
         "Contents/.DS_Store holds Finder view settings, not part of the application; remove it before publishing"},
        {"a name that is not UTF-8",
         [&](PublishRequest&) { write_file(bundle_ / "Contents/Resources/Styles/Cr\xE8me.cube", "s"); },
         "Contents/Resources/Styles/Cr\\xE8me.cube: the name is not valid UTF-8, which a Mac cannot store as it is"},
        {"names differing in case",
         [&](PublishRequest&) { write_file(bundle_ / "Contents/Resources/Styles/hearth.CUBE", "s"); },
         "Contents/Resources/Styles/Hearth.cube and Contents/Resources/Styles/hearth.CUBE would be one file on a "
         "Mac: their names differ only in case or in Unicode normalisation"},
        {"names differing in normalisation",
         [&](PublishRequest&) {
             write_file(bundle_ / "Contents/Resources/Styles/Cr\u00E8me.cube", "s");
             write_file(bundle_ / "Contents/Resources/Styles/Cre\u0300me.cube", "s");
         },
         "Contents/Resources/Styles/Cre\u0300me.cube and Contents/Resources/Styles/Cr\u00E8me.cube would be one file "
         "on a Mac: their names differ only in case or in Unicode normalisation"},
        {"an http URL", [](PublishRequest& r) { r.url = "http://releases.example.com/studio/s.tar.gz"; },
         "the archive URL must start with https://, the only way the setup program downloads "
         "(got \"http://releases.example.com/studio/s.tar.gz\")"},
        // Signing fails only after packing: the archive must not be published unsigned.
        {"version on two lines", [](PublishRequest& r) { r.version = "2.1.0\n2.2.0"; },
         "the trusted comment must be one line"},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder_ / "src");
        SetUp();  // a fresh bundle and request for every case
        PublishRequest request = request_;
        c.change(request);
        auto release = publish_release(request, key_);
        ASSERT_FALSE(release.has_value()) << c.name;
        EXPECT_EQ(release.error(), c.error) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "site/stable/darwin/aarch64/studio-2.1.0.tar.gz")) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "site/stable/darwin/aarch64/studio-2.1.0.tar.gz.part")) << c.name;
    }
}

TEST_F(Publish, LeavesNoPartialFileWhenLatestJsonCannotBeWritten) {
    // A folder in latest.json's place: writing it fails even for root.
    const auto folder = folder_ / "site/stable/darwin/aarch64";
    write_file(folder / "latest.json" / "in the way", "x");
    auto release = publish_release(request_, key_);
    ASSERT_FALSE(release.has_value());
    EXPECT_FALSE(fs::exists(folder / "latest.json.part"));
}

TEST(ReadStageDescription, NamesTheProblem) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"key": "a"})", "the stage description must be a JSON array of stages"},
        {R"([])", nullptr},
        {R"([{"title": "A"}])", "a stage has no `key`"},
        {R"([{"key": "a", "title": 5}])", "a stage's `title` is not a string"},
        {R"([{"key": "a", "title": "A", "paths": "Contents"}])", "the `paths` of stage `a` is not an array"},
        {R"([{"key": "a", "title": "A", "paths": ["../x"]}])",
         "stage `a` has the path \"../x\", which is not inside the bundle"},
        {R"([{"key": "a", "title": "A", "paths": ["/Contents"]}])",
         "stage `a` has the path \"/Contents\", which is not inside the bundle"},
    };
    for (const auto& c : cases) {
        auto stages = read_stage_description(c.json);
        if (c.error) {
            ASSERT_FALSE(stages.has_value()) << c.json;
            EXPECT_EQ(stages.error(), c.error);
        } else {
            EXPECT_TRUE(stages.has_value()) << c.json;
        }
    }
}

TEST(ArchiveNameFor, TakesThePlainLastSegment) {
    EXPECT_EQ(archive_name_for("https://h/a/b/studio-2.1.0.tar.gz").value(), "studio-2.1.0.tar.gz");
    EXPECT_EQ(archive_name_for("https://h/studio.tar.gz#part").value(), "studio.tar.gz");
    EXPECT_EQ(archive_name_for("http://127.0.0.1:47443/s.tgz?token=a/b").value(), "s.tgz");
    for (const char* url : {"https://h/", "https://h/..", "https://h", "h/studio.tar.gz", "https://h/a%41.tgz"}) {
        EXPECT_FALSE(archive_name_for(url).has_value()) << url;
    }
}

}  // namespace
}  // namespace release
