// A temporary folder shared with other users: a working folder that others
// can change is refused, one that another user took first gives way to one of
// our own, links planted in our own folder are replaced, never written
// through, and what is verified is what is unpacked whatever happens to names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "payload/download.hpp"
#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::InstallSandbox;
using test_support::ReleaseFixture;

constexpr uid_t SOMEONE_ELSE = 65534;
const std::string ARCHIVE_NAME = "tessarine-studio-2.1.0.tar.gz";

// Another user's named pipe: it feeds `first` to the first reader that opens
// it and `second` to the next. Each open waits for the other side, and a
// reader that has opened the pipe keeps it to itself (a new pipe takes the
// name at once), so which reader gets what does not depend on timing.
class TwoFacedPipe {
public:
    TwoFacedPipe(fs::path path, std::string first, std::string second) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
        feeder_ = std::thread([this, first = std::move(first), second = std::move(second)] {
            // A reader that stops early must not end the test with SIGPIPE.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            if (feed(first)) feed(second);
        });
    }
    ~TwoFacedPipe() {
        // Our own reader lets a feeder still waiting in open() return and see the stop.
        stop_ = true;
        int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        feeder_.join();
        if (reader >= 0) close(reader);
    }
    TwoFacedPipe(const TwoFacedPipe&) = delete;
    TwoFacedPipe& operator=(const TwoFacedPipe&) = delete;

    int readers_fed() const { return fed_; }

private:
    bool feed(std::string_view bytes) {
        int writer = open(path_.c_str(), O_WRONLY);
        if (writer < 0 || stop_) {
            if (writer >= 0) close(writer);
            return false;
        }
        ++fed_;
        // NOTE: the next writer must not join this reader's pipe, or the
        // reader would see both feeds in one stream.
        unlink(path_.c_str());
        mkfifo(path_.c_str(), 0666);
        while (!bytes.empty()) {
            auto written = write(writer, bytes.data(), bytes.size());
            if (written <= 0) break;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        close(writer);
        return true;
    }

    fs::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> fed_{0};
    std::thread feeder_;
};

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

// Another user who takes the shared name first cannot keep this one from
// installing: our own name beside it is used, and checked the same way.
TEST(SharedFolderTest, AFolderAnotherUserTookGivesWayToOneOfOurOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a folder that belongs to another user";
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    auto shared = sandbox.working_folder();
    auto own = sandbox.scratch / "tmp" / ("Tessarine Studio Setup-" + std::to_string(geteuid()));
    auto theirs = [](const fs::path& path) { ASSERT_EQ(lchown(path.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0); };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> detail;  // none: installed
    };
    const std::vector<Case> cases = {
        {"their folder",
         [&] {
             fs::create_directory(shared);
             theirs(shared);
         },
         std::nullopt},
        {"their link", [&] {
             fs::create_directory_symlink(sandbox.scratch.path(), shared);
             theirs(shared);
         },
         std::nullopt},
        {"their folder under our own name too",
         [&] {
             fs::create_directory(shared);
             theirs(shared);
             fs::create_directory(own);
             theirs(own);
         },
         "Could not create a working folder. " + own.string() + " belongs to another user."},
        {"our own folder open to others",
         [&] {
             fs::create_directory(shared);
             theirs(shared);
             fs::create_directory(own);
             fs::permissions(own, fs::perms::all);
         },
         "Could not create a working folder. Other users can write to " + own.string() + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& path : {shared, own}) fs::remove_all(path);
        c.arrange();
        auto installed = sandbox.install();
        if (c.detail) {
            EXPECT_FALSE(installed);
            EXPECT_EQ(sandbox.final_record()["detail"], *c.detail);
            continue;
        }
        ASSERT_TRUE(installed) << sandbox.final_record().dump();
        struct stat status {};
        ASSERT_EQ(stat(own.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(test_support::folder_names(own), std::vector<std::string>{});
        // Theirs is left as it was.
        ASSERT_EQ(lstat(shared.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, SOMEONE_ELSE);
    }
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
        {"named pipe at the archive path", [&] { ASSERT_EQ(mkfifo(archive.c_str(), 0600), 0); }, outside},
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

// Right after the archive is in place, another user renames the checked
// working folder away, puts a link to a folder of theirs in its place and there
// a pipe that shows the signature check the genuine archive and tar an unsigned
// one. What is verified and unpacked must still be the file in our own folder.
TEST(SharedFolderTest, ASwapAfterTheCheckChangesNothingThatIsVerifiedOrUnpacked) {
    InstallSandbox sandbox;
    ReleaseFixture release;
    release.publish(sandbox.server);
    auto genuine = test_support::read_file(sandbox.server.root() / "downloads" / ARCHIVE_NAME);
    test_support::ScratchFolder work;
    test_support::write_file(work / "Tessarine Studio.app/Contents/Info.plist", "<plist/>");
    test_support::write_file(work / "Tessarine Studio.app/Contents/MacOS/studio", "unsigned");
    test_support::run_shell("tar -czf " + test_support::quoted(work / "unsigned.tar.gz") + " -C " +
                            test_support::quoted(work.path()) + " 'Tessarine Studio.app'");
    auto unsigned_archive = test_support::read_file(work / "unsigned.tar.gz");

    auto folder = sandbox.working_folder();
    auto moved_away = sandbox.scratch / "moved away";
    auto theirs = sandbox.scratch / "theirs";
    std::optional<TwoFacedPipe> pipe;
    sandbox.settings.archive_ready = [&](const fs::path& working_folder) {
        ASSERT_EQ(working_folder, folder);
        fs::rename(folder, moved_away);
        fs::create_directory(theirs);
        fs::permissions(theirs, fs::perms::all);
        fs::create_directory_symlink(theirs, folder);
        pipe.emplace(theirs / ARCHIVE_NAME, genuine, unsigned_archive);
    };
    struct Case {
        const char* name;
        bool archive_left_by_an_earlier_run;
    };
    for (const auto& c : {Case{"downloaded", false}, Case{"reused", true}}) {
        SCOPED_TRACE(c.name);
        pipe.reset();
        for (const auto& path : {folder, moved_away, theirs}) fs::remove_all(path);
        fs::remove_all(sandbox.applications);
        fs::create_directories(sandbox.applications);
        if (c.archive_left_by_an_earlier_run) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::owner_all);
            test_support::write_file(folder / ARCHIVE_NAME, genuine);
        }

        ASSERT_TRUE(sandbox.install()) << sandbox.final_record().dump();
        auto program = test_support::read_file(sandbox.bundle() / "Contents/MacOS/studio");
        EXPECT_NE(program, "unsigned") << "the unsigned archive was unpacked";
        EXPECT_TRUE(program == ReleaseFixture::noise(release.payload_bytes, 1));
        EXPECT_EQ(pipe->readers_fed(), 0);
        // The archive was removed from the folder it was verified in, and
        // nothing of ours was written into theirs.
        EXPECT_EQ(test_support::folder_names(moved_away), std::vector<std::string>{});
        EXPECT_EQ(test_support::folder_names(theirs), std::vector<std::string>{ARCHIVE_NAME});
    }
}

}  // namespace
