/*
 * Tests publish_release end to end on a small bundle that holds a symbolic link and an empty
 * folder. It checks where the archive, signature and latest.json go, the order of entries in the
 * archive, the sizes and stages in latest.json, and the release binding of the signature. Each
 * refusal case must leave no archive or temporary file behind. Runs with both GNU tar and bsdtar
 * check that packing drops owners, account names and file metadata, gives the same bytes for the
 * same bundle, and keeps names outside ASCII unpackable in the C locale. Smaller tests cover
 * read_stage_description and archive_name_for.
 */
#include "release/publish.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <functional>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>

#include "platform/base64.hpp"
#include "platform/file_descriptor.hpp"
#include "payload/release_binding.hpp"
#include "payload/signature.hpp"
#include "tar_listing.hpp"
#include "test_folder.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using testing::gunzipped;
using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::tar_headers;
using testing::TestFolder;
using testing::write_file;

// Base64 of raw text, the form in which latest.json and verify_archive take a .minisig file or a
// public key file.
std::string base64_of(std::string_view text) {
    return platform::encode_base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

// An executable shell script; returns its path.
std::string write_script(const fs::path& path, const std::string& body) {
    // The owner may read, write and run the script and others may read it, which is enough for it
    // to be executed as tar_program.
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return path.string();
}

// Empty lines are dropped, so a trailing newline adds no entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (auto line : payload::split_lines(text)) {
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

// The first two stages name paths, one of them with a trailing slash. The third names none, so it
// takes every file left over, here Info.plist and the style file.
constexpr const char* STAGES = R"([
  {"key": "renderer", "title": "Unpacking the colour-managed renderer", "detail": "darktable · LibRaw",
   "paths": ["Contents/MacOS", "Contents/Frameworks/"]},
  {"key": "models", "title": "Installing on-device intelligence", "paths": ["Contents/Resources/Models"]},
  {"key": "styles", "title": "Loading film styles", "detail": "28 looks"}
])";

// Fixture: a bundle under src with regular files, a relative link, an empty folder and a file for
// each stage; a fresh secret key whose public half is stored as release.pub; and a request for
// stable 2.1.0 on aarch64 that writes to site.
class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 0, or 1 when already initialised, and -1 on failure, so any value
        // below 0 stops the test.
        ASSERT_GE(sodium_init(), 0);
        bundle_ = folder_ / "src" / "Tessarine Studio.app";
        write_file(bundle_ / "Contents/Info.plist", std::string(100, 'p'));
        write_file(bundle_ / "Contents/MacOS/Tessarine Studio", std::string(3000, 'b'));
        write_file(bundle_ / "Contents/Frameworks/libraw.dylib", std::string(2000, 'l'));
        // A relative link inside the bundle, which must be packed as a link and not as the file it
        // names.
        fs::create_symlink("libraw.dylib", bundle_ / "Contents/Frameworks/Current");
        write_file(bundle_ / "Contents/Resources/Models/keenpick.mlmodel", std::string(5000, 'm'));
        write_file(bundle_ / "Contents/Resources/Styles/Hearth.cube", std::string(700, 's'));
        // A folder with no files, which the archive must still hold.
        fs::create_directories(bundle_ / "Contents/Resources/Empty");

        key_ = generate_secret_key();
        // Stored as a minisign public key file, for verify_archive and for the minisign command.
        write_file(folder_ / "release.pub", payload::format_public_key_file(key_.public_key()));

        // ASSERT here aborts the test when the fixture's own stage description does not parse.
        auto stages = read_stage_description(STAGES);
        ASSERT_TRUE(stages.has_value()) << stages.error();
        request_.bundle = bundle_;
        request_.channel = "stable";
        request_.version = "2.1.0";
        request_.arch = "aarch64";
        request_.url = "https://releases.example.com/studio/stable/darwin/aarch64/studio-2.1.0.tar.gz";
        request_.stages = *stages;
        request_.out = folder_ / "site";
    }

    TestFolder folder_;
    fs::path bundle_;
    SecretKey key_;
    PublishRequest request_;
    // A default-constructed PublishProgress, passed to every publish call.
    PublishProgress quiet_;
};

TEST_F(Publish, WritesArchiveSignatureAndManifestMeasuredFromWhatWasPacked) {
    auto release = publish_release(request_, {key_}, quiet_);
    ASSERT_TRUE(release.has_value()) << release.error();
    const auto folder = folder_ / "site/stable/darwin/aarch64";
    // The archive is named after the URL's last segment and lands under out/channel/darwin/arch,
    // with its .minisig file and latest.json beside it.
    EXPECT_EQ(release->archive, folder / "studio-2.1.0.tar.gz");
    EXPECT_EQ(release->signature_file, folder / "studio-2.1.0.tar.gz.minisig");
    EXPECT_EQ(release->manifest, folder / "latest.json");
    // The temporary files used while packing are gone once publishing succeeds.
    EXPECT_FALSE(fs::exists(folder / "studio-2.1.0.tar.gz.part"));
    EXPECT_FALSE(fs::exists(folder / "studio-2.1.0.tar.gz.list"));

    // Folders first, then the files stage by stage; the link packed as a link.
    auto listing = shell("tar -tzf " + quoted(release->archive));
    ASSERT_TRUE(listing.succeeded) << listing.output;
    // Folders come first, in sorted order. Then come files grouped by stage in description order
    // and sorted within each stage: renderer's Frameworks and MacOS files, models' file, then the
    // leftover Info.plist and style file. The link Current sorts before libraw.dylib.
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
    // The archive signature in latest.json is the text of the .minisig file in Base64.
    EXPECT_EQ(entry["signature"], base64_of(read_file(release->signature_file)));
    EXPECT_EQ(manifest["setup"]["download_bytes"], fs::file_size(release->archive));
    // Only regular files count: 100 + 3000 + 2000 + 5000 + 700 = 10800 bytes. The link and the
    // folders add nothing.
    EXPECT_EQ(manifest["setup"]["installed_bytes"], 100 + 3000 + 2000 + 5000 + 700);
    // Stage bytes split the same files: renderer 3000 + 2000 = 5000, models 5000, styles 100 + 700
    // = 800. A stage without a detail gets "".
    const auto stages = nlohmann::json::parse(R"([
      {"key": "renderer", "title": "Unpacking the colour-managed renderer", "detail": "darktable · LibRaw", "bytes": 5000},
      {"key": "models", "title": "Installing on-device intelligence", "detail": "", "bytes": 5000},
      {"key": "styles", "title": "Loading film styles", "detail": "28 looks", "bytes": 800}
    ])");
    EXPECT_EQ(manifest["setup"]["stages"], stages);

    // What users unpack is the bundle, byte for byte, links kept.
    fs::create_directories(folder_ / "unpacked");
    // diff -r --no-dereference compares links by their target text instead of following them, so
    // the link must come back as a link.
    auto unpacked = shell("tar -xzf " + quoted(release->archive) + " -C " + quoted(folder_ / "unpacked") +
                          " && diff -r --no-dereference " + quoted(bundle_) + " " +
                          quoted(folder_ / "unpacked/Tessarine Studio.app"));
    EXPECT_TRUE(unpacked.succeeded) << unpacked.output;

    // The signature in latest.json holds for the setup program and for minisign.
    const auto key_text = base64_of(read_file(folder_ / "release.pub"));
    // verify_archive takes the Base64 signature and the Base64 public key file, and its result is
    // what the binding checks read.
    auto verified = payload::verify_archive(release->archive, entry["signature"].get<std::string>(), key_text);
    ASSERT_TRUE(verified.has_value()) << verified.error();
    // Its signed comment binds it to this version, this Mac's build and this channel only.
    EXPECT_TRUE(payload::check_release_binding(*verified, {"2.1.0", "darwin-aarch64", "stable"}));
    EXPECT_FALSE(payload::check_release_binding(*verified, {"2.2.0", "darwin-aarch64", "stable"}));
    EXPECT_FALSE(payload::check_release_binding(*verified, {"2.1.0", "darwin-x86_64", "stable"}));
    EXPECT_FALSE(payload::check_release_binding(*verified, {"2.1.0", "darwin-aarch64", "beta"}));
    // -H makes minisign accept only a prehashed signature, which "prehashed" in the trusted
    // comment marks.
    auto by_minisign = shell("minisign -V -H -p " + quoted(folder_ / "release.pub") + " -m " +
                             quoted(release->archive));
    EXPECT_TRUE(by_minisign.succeeded) << by_minisign.output;
    // The trusted comment lists file, version, platform, channel and kind, in this order.
    EXPECT_NE(by_minisign.output.find("file:studio-2.1.0.tar.gz\tversion:2.1.0\tplatform:darwin-aarch64\tchannel:stable\tkind:archive\tprehashed"),
              std::string::npos)
        << by_minisign.output;
}

// Each case changes a fresh bundle or request and expects publish_release to fail with exactly
// that message, leaving neither archive nor temporary file in the output folder.
TEST_F(Publish, RefusesWhatTheSetupProgramCouldNotInstall) {
    struct Case {
        const char* name;
        std::function<void(PublishRequest&)> change;
        std::string error;
    };
    const auto folder = folder_.path();
    // The two names of a case or normalisation pair are reported in byte order: "Hearth" before
    // "hearth", and the decomposed e with combining grave before the composed è, whose first byte
    // is higher. A byte that is not UTF-8 is shown escaped, as \xE8.
    const Case cases[] = {
        {"bundle named otherwise",
         [&](PublishRequest& r) {
             // The bundle is moved whole, so only its folder name is wrong.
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
             // Composed è here and e with a combining grave on the next line spell the same name
             // to a Mac.
             write_file(bundle_ / "Contents/Resources/Styles/Cr\u00E8me.cube", "s");
             write_file(bundle_ / "Contents/Resources/Styles/Cre\u0300me.cube", "s");
         },
         "Contents/Resources/Styles/Cre\u0300me.cube and Contents/Resources/Styles/Cr\u00E8me.cube would be one file "
         "on a Mac: their names differ only in case or in Unicode normalisation"},
        {"an http URL", [](PublishRequest& r) { r.url = "http://releases.example.com/studio/s.tar.gz"; },
         "the archive URL must start with https://, the only way the setup program downloads "
         "(got \"http://releases.example.com/studio/s.tar.gz\")"},
        {"a tar that is neither GNU tar nor bsdtar",
         [&](PublishRequest& r) { r.tar_program = write_script(folder / "star", "echo 'star 1.6 (x86_64-linux)'"); },
         (folder / "star").string() + " is neither GNU tar nor bsdtar (its --version says \"star 1.6 (x86_64-linux)\")"},
        {"a tar that cannot run", [&](PublishRequest& r) { r.tar_program = (folder / "no-tar").string(); },
         "could not run " + (folder / "no-tar").string() + ": No such file or directory"},
        {"a tar that fails",
         [&](PublishRequest& r) {
             // The script hands --version to the real tar, so the tar check passes, and it then
             // exits with 2 when asked to pack.
             r.tar_program = write_script(folder / "failing-tar",
                                          "[ \"$1\" = --version ] && exec /usr/bin/tar --version; exit 2");
         },
         (folder / "failing-tar").string() + " could not write the archive"},
        // Signing fails only after packing: the archive must not be published unsigned.
        {"version on two lines", [](PublishRequest& r) { r.version = "2.1.0\n2.2.0"; },
         "the trusted comment must be one line"},
    };
    for (const auto& c : cases) {
        // Cases rename, delete and add bundle files, so the source folder is removed and SetUp run
        // again, which also makes a new key.
        fs::remove_all(folder_ / "src");
        SetUp();  // a fresh bundle and request for every case
        // A copy, so one case's change to the request never reaches the next case.
        PublishRequest request = request_;
        c.change(request);
        auto release = publish_release(request, {key_}, quiet_);
        ASSERT_FALSE(release.has_value()) << c.name;
        EXPECT_EQ(release.error(), c.error) << c.name;
        // Nothing may be left in the output folder, not even temporary files.
        EXPECT_FALSE(fs::exists(folder_ / "site/stable/darwin/aarch64/studio-2.1.0.tar.gz")) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "site/stable/darwin/aarch64/studio-2.1.0.tar.gz.part")) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "site/stable/darwin/aarch64/studio-2.1.0.tar.gz.part.list")) << c.name;
    }
}

TEST_F(Publish, LeavesNoPartialFileWhenLatestJsonCannotBeWritten) {
    // A folder in latest.json's place: writing it fails even for root.
    const auto folder = folder_ / "site/stable/darwin/aarch64";
    // write_file makes latest.json a folder with a file inside, and a file cannot replace it.
    write_file(folder / "latest.json" / "in the way", "x");
    auto release = publish_release(request_, {key_}, quiet_);
    ASSERT_FALSE(release.has_value());
    // The temporary latest.json.part must be removed when the final write fails.
    EXPECT_FALSE(fs::exists(folder / "latest.json.part"));
}

// Gives `path` what a publisher's disk may hold beside the bytes: an extended
// attribute, an ACL naming another user and the "nodump" file flag. Fails
// with the reason when the file system keeps one of them not.
std::string add_file_metadata(const fs::path& path) {
    // A user extended attribute whose value is the four bytes of "blue". The function returns ""
    // once all three kinds of metadata are set, and otherwise stops at the first failure and
    // returns its reason with errno's text.
    if (::setxattr(path.c_str(), "user.com.example.tag", "blue", 4, 0) != 0) {
        return std::string("no extended attributes: ") + std::strerror(errno);
    }
    // The Linux ACL attribute: version 2, then {tag, permissions, id} entries.
    struct AclEntry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const AclEntry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 1234}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    // The attribute value is the version's bytes followed by the entries' bytes as they lie in
    // memory. Each entry is 8 bytes (two 16-bit fields and a 32-bit id) with no padding.
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        return std::string("no ACLs: ") + std::strerror(errno);
    }
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    // The flags are read first, so nodump is added to those already set instead of replacing them.
    if (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0) return std::string("no file flags: ") + std::strerror(errno);
    flags |= FS_NODUMP_FL;
    if (::ioctl(file.get(), FS_IOC_SETFLAGS, &flags) != 0) return std::string("no file flags: ") + std::strerror(errno);
    return "";
}

// Every file and folder's access time set anew, which also changes its
// status-change time; contents and modification times stay.
void touch_access_times(const fs::path& folder) {
    // The first time sets the access time to a fixed value, and UTIME_OMIT leaves the modification
    // time as it was. The kernel updates the status-change time on any such call.
    const timespec times[2] = {{123456789, 0}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
    // The root is touched separately above because recursive_directory_iterator does not yield it.
    // By default the iterator does not follow links to folders.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// Publishing with either tar, as a Mac's /usr/bin/tar is bsdtar.
class PublishWithTar : public Publish, public ::testing::WithParamInterface<const char*> {
protected:
    // Runs each test once for each tar program, set through request_.tar_program after the base
    // fixture has filled the request.
    void SetUp() override {
        Publish::SetUp();
        request_.tar_program = GetParam();
    }
};

// The test name ends in GnuTar for /usr/bin/tar and in Bsdtar otherwise.
INSTANTIATE_TEST_SUITE_P(Tars, PublishWithTar, ::testing::Values("/usr/bin/tar", "/usr/bin/bsdtar"),
                         [](const auto& info) { return fs::path(info.param).filename().string() == "tar" ? "GnuTar"
                                                                                                          : "Bsdtar"; });

TEST_P(PublishWithTar, ArchiveHoldsOwnerZeroAndNoAccountNamesMetadataOrPaxHeaders) {
    const auto plist = bundle_ / "Contents/Info.plist";
    // The test is skipped when the file system refuses any of the three kinds of metadata, since
    // it could then show nothing.
    if (auto missing = add_file_metadata(plist); !missing.empty()) GTEST_SKIP() << "this file system keeps " << missing;
    // The fixture shows the fault: bsdtar left to its defaults packs all three.
    auto by_default = shell("cd " + quoted(bundle_ / "Contents") + " && /usr/bin/bsdtar -cf - Info.plist");
    for (const char* kept : {"SCHILY.xattr.user.com.example.tag=blue", "SCHILY.acl.access=", "SCHILY.fflags=nodump"}) {
        ASSERT_NE(by_default.output.find(kept), std::string::npos) << kept;
    }

    auto release = publish_release(request_, {key_}, quiet_);
    ASSERT_TRUE(release.has_value()) << release.error();
    const auto headers = tar_headers(gunzipped(release->archive));
    // 14 headers, one per expected entry (8 folders, 5 files and a link), so no pax or AppleDouble
    // header was added.
    ASSERT_EQ(headers.size(), 14u);
    for (const auto& header : headers) {
        // In tar, '0' marks a regular file, '2' a symbolic link and '5' a folder, so a pax header
        // or any other type fails.
        EXPECT_TRUE(header.type == '0' || header.type == '2' || header.type == '5') << header.name << " " << header.type;
        // uid and gid are octal text in the header.
        EXPECT_EQ(std::stoul(header.uid, nullptr, 8), 0u) << header.name;
        EXPECT_EQ(std::stoul(header.gid, nullptr, 8), 0u) << header.name;
        EXPECT_EQ(header.user_name, "") << header.name;
        EXPECT_EQ(header.group_name, "") << header.name;
        EXPECT_EQ(fs::path(header.name).filename().string().rfind("._", 0), std::string::npos) << header.name;
    }
    // --numeric-owner makes the listing show ids instead of names, so every line must show 0/0.
    auto listing = shell("/usr/bin/tar --list -v --numeric-owner -zf " + quoted(release->archive));
    ASSERT_TRUE(listing.succeeded) << listing.output;
    for (const auto& line : lines_of(listing.output)) EXPECT_NE(line.find(" 0/0 "), std::string::npos) << line;
}

TEST_P(PublishWithTar, SameBundleSameBytes) {
    auto first = publish_release(request_, {key_}, quiet_);
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto bytes = read_file(first->archive);
    // Only access and status-change times change, so the archive must not depend on either.
    touch_access_times(bundle_);
    auto second = publish_release(request_, {key_}, quiet_);
    ASSERT_TRUE(second.has_value()) << second.error();
    // EXPECT_TRUE on == keeps a mismatch from printing the whole archive.
    EXPECT_TRUE(read_file(second->archive) == bytes);
}

TEST_P(PublishWithTar, NamesOutsideAsciiUnpackWithEitherTarInTheCLocaleAndVerify) {
    write_file(bundle_ / "Contents/Resources/Styles/Caf\u00E9 cr\u00E8me.cube", "latte");
    write_file(bundle_ / "Contents/Resources/Styles/Noir de cafe\u0301.cube", "espresso");  // decomposed, as a Mac writes
    // A Greek folder name with a CJK file name inside it.
    write_file(bundle_ / "Contents/Resources/\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC/\u65E5\u672C.txt", "ja");
    // Names over tar's 100-byte field, and a link to one.
    const std::string long_name(120, 'n');
    // 120 'n' plus the two-byte é make a 122-byte file name, over tar's 100-byte name field on its
    // own.
    write_file(bundle_ / "Contents/Resources/Styles" / (long_name + "\u00E9"), "long");
    // A relative link whose target is that long name.
    fs::create_symlink(long_name + "\u00E9", bundle_ / "Contents/Resources/Styles/long link \u00E9");
    auto release = publish_release(request_, {key_}, quiet_);
    ASSERT_TRUE(release.has_value()) << release.error();

    for (const char* tar : {"/usr/bin/tar", "/usr/bin/bsdtar"}) {
        const auto into = folder_ / ("unpacked-" + fs::path(tar).filename().string());
        fs::create_directories(into);
        // env -i clears the environment, so no locale variable is set and tar runs in the C
        // locale. diff then checks that every name and link came back as it was.
        auto unpacked = shell("env -i " + std::string(tar) + " -xzf " + quoted(release->archive) + " -C " +
                              quoted(into) + " 2>&1 && diff -r --no-dereference " + quoted(bundle_) + " " +
                              quoted(into / "Tessarine Studio.app"));
        EXPECT_TRUE(unpacked.succeeded) << tar << ": " << unpacked.output;
    }
    const auto key_text = base64_of(read_file(folder_ / "release.pub"));
    auto verified = payload::verify_archive(release->archive, base64_of(read_file(release->signature_file)), key_text);
    EXPECT_TRUE(verified.has_value()) << verified.error();

    // The progress total is the tar's own size, long names and links included.
    auto plan = plan_package(bundle_, request_.stages);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(plan->tar_bytes, gunzipped(release->archive).size());
}

TEST(ReadStageDescription, NamesTheProblem) {
    struct Case {
        const char* json;
        const char* error;
    };
    // A null error marks input that must parse, and an empty array is accepted. Paths must be
    // relative and stay inside the bundle, so both a ".." path and an absolute one are refused.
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
    // Any scheme and port works, since the name is only the last segment.
    EXPECT_EQ(archive_name_for("https://h/a/b/studio-2.1.0.tar.gz").value(), "studio-2.1.0.tar.gz");
    EXPECT_EQ(archive_name_for("http://127.0.0.1:47443/s.tgz").value(), "s.tgz");
}

// The setup program names its working file by the URL's whole last segment,
// so a URL for which that name is not the published file's is refused.
TEST(ArchiveNameFor, RefusesAURLThatTheProgramWouldNameOtherwise) {
    // Each of these must be refused with the same message quoting the URL. They cover no segment,
    // dot segments, no scheme, a percent escape, a backslash, a query or fragment, and names that
    // would not show as written.
    for (const char* url : {"https://h/", "https://h/..", "https://h/.", "https://h", "h/studio.tar.gz",
                            "https://h/a%41.tgz", "https://h/a\\b.tgz",
                            // the program keeps a query or a fragment in the name; the server does not
                            "https://h/studio.tar.gz#part", "http://127.0.0.1:47443/s.tgz?token=a/b",
                            "https://h/s.tgz?token=1",
                            // the program falls back to its own name for one that would not show as written
                            "https://h/studio\x7f.tar.gz", "https://h/studio\xe2\x80\xae.tar.gz"}) {
        auto name = archive_name_for(url);
        ASSERT_FALSE(name.has_value()) << url;
        EXPECT_EQ(name.error(), fmt::format("the archive URL must end in a plain file name: \"{}\"", url));
    }
}

}  // namespace
}  // namespace release
