// A temporary folder shared with other users: a working folder that someone
// else made or can change is refused, and links planted in our own folder are
// replaced, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "payload/download.hpp"
#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::InstallSandbox;
using test_support::ReleaseFixture;

constexpr uid_t SOMEONE_ELSE = 65534;

TEST(SharedFolderTest, AWorkingFolderOthersControlIsRefused) {
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    auto folder = sandbox.working_folder();
    auto prefix = std::string("Could not create a working folder. ");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string detail;
    };
    std::vector<Case> cases = {
        {"owned by another user",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all);
             ASSERT_EQ(chown(folder.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
         },
         prefix + folder.string() + " belongs to another user."},
        {"writable by everyone",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::all);
         },
         prefix + "Other users can write to " + folder.string() + "."},
        {"writable by the group",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
         },
         prefix + "Other users can write to " + folder.string() + "."},
        {"a link to a folder elsewhere",
         [&] {
             fs::create_directory(sandbox.scratch / "elsewhere");
             fs::permissions(sandbox.scratch / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(sandbox.scratch / "elsewhere", folder);
         },
         prefix + folder.string() + " is a symbolic link."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.arrange();
        EXPECT_FALSE(sandbox.install());
        auto error = sandbox.final_record();
        EXPECT_EQ(error["title"], "Setup could not finish");
        EXPECT_EQ(error["detail"], c.detail);
        EXPECT_EQ(error["log"], ordered_json{"Preparing"});
        EXPECT_EQ(test_support::folder_names(folder), std::vector<std::string>{});
        EXPECT_EQ(test_support::folder_names(sandbox.scratch / "elsewhere"), std::vector<std::string>{});
    }
    auto requests = sandbox.server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.starts_with("HEAD /downloads/"); }),
              0);
}

TEST(SharedFolderTest, ANewFolderIsPrivateEvenUnderAPermissiveUmask) {
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    auto previous = umask(0);
    auto installed = sandbox.install();
    umask(previous);
    ASSERT_TRUE(installed) << sandbox.final_record().dump();
    struct stat status {};
    ASSERT_EQ(stat(sandbox.working_folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // A second run accepts the folder the first one made.
    ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();
}

TEST(SharedFolderTest, PlantedLinksAreReplacedNotWrittenThrough) {
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    auto archive = sandbox.working_folder() / "tessarine-studio-2.1.0.tar.gz";
    auto partial = sandbox.working_folder() / "tessarine-studio-2.1.0.tar.part";
    auto outside = sandbox.scratch / "outside.txt";
    auto signed_copy = sandbox.scratch / "signed-copy.tar.gz";
    struct Case {
        const char* name;
        std::function<void()> plant;
        fs::path watched;  // must be unchanged afterwards
    };
    std::vector<Case> cases = {
        {"symbolic link at the partial path", [&] { fs::create_symlink(outside, partial); }, outside},
        {"hard link at the partial path", [&] { fs::create_hard_link(outside, partial); }, outside},
        {"dangling link at the partial path", [&] { fs::create_symlink(sandbox.scratch / "created.txt", partial); },
         sandbox.scratch / "created.txt"},
        // Even a link to a good, signed archive is not kept: what it points to
        // could change between the signature check and the unpacking.
        {"link to a signed archive at the archive path", [&] { fs::create_symlink(signed_copy, archive); },
         signed_copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox.working_folder());
        fs::remove_all(sandbox.applications);
        fs::create_directories(sandbox.applications);
        fs::create_directory(sandbox.working_folder());
        fs::permissions(sandbox.working_folder(), fs::perms::owner_all);
        fs::remove(sandbox.scratch / "created.txt");
        test_support::write_file(outside, "not to be touched");
        test_support::write_file(signed_copy,
                                 test_support::read_file(sandbox.server.root() / "downloads/tessarine-studio-2.1.0.tar.gz"));
        auto before = fs::exists(c.watched) ? std::optional(test_support::read_file(c.watched)) : std::nullopt;
        c.plant();
        auto gets_before = sandbox.server.requests().size();

        ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();
        auto after = fs::exists(c.watched) ? std::optional(test_support::read_file(c.watched)) : std::nullopt;
        EXPECT_EQ(after, before);
        EXPECT_TRUE(fs::is_regular_file(sandbox.bundle() / "Contents/Info.plist"));
        EXPECT_EQ(test_support::folder_names(sandbox.working_folder()), std::vector<std::string>{});
        auto requests = sandbox.server.requests();
        EXPECT_TRUE(std::any_of(requests.begin() + static_cast<long>(gets_before), requests.end(),
                                [](const std::string& r) { return r.starts_with("GET /downloads/"); }));
    }
}

}  // namespace
