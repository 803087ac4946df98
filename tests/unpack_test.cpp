#include "payload/unpack.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include "bundle_fixtures.hpp"
#include "support/gzip.hpp"
#include "support/release_fixture.hpp"
#include "payload/growth_watcher.hpp"
#include "payload/tree_size.hpp"

namespace payload {
namespace {

using namespace bundle_fixtures;
using engine::BUNDLE_NAME;
using engine::StageHint;
using engine::StepPlan;

constexpr std::uint64_t MIB = 1ULL << 20;

// Weights add up to 100, so a percentage reads as the weights before the step
// plus the stage fraction of the step's own weight.
StepPlan weighted_plan(std::vector<engine::StepDef> steps) {
    StepPlan plan{std::move(steps), 0};
    for (const auto& step : plan.steps) plan.total += step.weight;
    return plan;
}

TEST(GrowthEvent, FollowsTheStagesEndToEnd) {
    const auto plan = weighted_plan({{"prepare", "Preparing", 20},
                                     {"renderer", "Renderer", 40},
                                     {"empty", "Empty", 0},
                                     {"styles", "Styles", 40}});
    const auto zero_last_plan =
        weighted_plan({{"prepare", "Preparing", 20}, {"renderer", "Renderer", 40}, {"tail", "Tail", 40}});
    const std::vector<StageHint> stages{{"renderer", "Unpacking the renderer", "", 300 * MIB},
                                        {"empty", "Nothing at all", "Never shown", 0},
                                        {"styles", "Adding styles", "Looks and presets", 180 * MIB}};
    const std::vector<StageHint> zero_last{{"renderer", "Unpacking the renderer", "", 300 * MIB},
                                           {"tail", "Finishing", "Last touches", 0}};
    const std::vector<StageHint> unknown_key{{"ghost", "Haunting", "", 100 * MIB}};

    struct Case {
        const char* name;
        const std::vector<StageHint>& stages;
        const StepPlan& plan;
        std::uint64_t measured;
        std::uint64_t step;
        double pct;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        {"nothing yet", stages, plan, 0, 1, 20, "Unpacking the renderer", "1 KB of 480 MB"},
        {"empty detail counts sizes", stages, plan, 120 * MIB, 1, 36, "Unpacking the renderer", "120 MB of 480 MB"},
        {"zero-byte stage in the middle is skipped", stages, plan, 300 * MIB, 3, 60, "Adding styles",
         "Looks and presets"},
        {"half the last stage", stages, plan, 390 * MIB, 3, 80, "Adding styles", "Looks and presets"},
        {"beyond every stage caps the last", stages, plan, 900 * MIB, 3, 100, "Adding styles", "Looks and presets"},
        {"zero-byte last stage at its start", zero_last, zero_last_plan, 300 * MIB, 2, 60, "Finishing",
         "Last touches"},
        {"zero-byte last stage just past its start", zero_last, zero_last_plan, 300 * MIB + 1, 2, 100, "Finishing",
         "Last touches"},
        {"key not in the plan reports on step 0", unknown_key, plan, 50 * MIB, 0, 10, "Haunting", "50 MB of 100 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = std::make_shared<RecordingChannel>();
        report_growth(engine::ProgressReporter(channel).stages(c.plan), c.stages, stage_total(c.stages), c.measured);
        auto records = channel->records();
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ(record["state"], "running");
        EXPECT_EQ(record["step"], c.step);
        EXPECT_NEAR(record["pct"].get<double>(), c.pct, 1e-9);
        EXPECT_EQ(record["title"], c.title);
        EXPECT_EQ(record["detail"], c.detail);
        for (const auto& key : {"steps", "version", "path", "size", "log"}) EXPECT_FALSE(record.contains(key)) << key;
    }
}

TEST(GrowthEvent, NothingWithoutStages) {
    const auto plan = weighted_plan({{"prepare", "Preparing", 100}});
    auto channel = std::make_shared<RecordingChannel>();
    report_growth(engine::ProgressReporter(channel).stages(plan), {}, stage_total({}), 5 * MIB);
    EXPECT_TRUE(channel->records().empty());
    EXPECT_EQ(stage_total({}), 1u);
    EXPECT_EQ(stage_total({{"a", "A", "", 0}}), 1u);
    EXPECT_EQ(stage_total({{"a", "A", "", 7}, {"b", "B", "", 5}}), 12u);
}

TEST(TreeSize, CountsRegularFilesOnlyAndNeverFollowsLinks) {
    TempFolder temp;
    auto tree = temp / "tree";
    write_file(tree / "a", std::string(1000, 'a'));
    write_file(tree / "sub" / "b", std::string(2000, 'b'));
    write_file(tree / "sub" / "deeper" / "c", std::string(3000, 'c'));
    write_file(tree / "sub" / "empty", "");
    write_file(temp / "outside" / "large", std::string(5 * MIB, 'x'));
    fs::create_symlink(temp / "outside" / "large", tree / "link-to-large");
    fs::create_directory_symlink(temp / "outside", tree / "sub" / "link-to-folder");
    fs::create_symlink(temp / "missing", tree / "dangling");
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(tree_size(tree), 6000u);
    EXPECT_EQ(tree_size(temp / "no such folder"), 0u);
    EXPECT_EQ(tree_size(tree / "a"), 0u);  // a file is no folder to list
}

// Wide and deep enough that every walker gets folders handed over; the sum
// must not depend on how many walkers there are or which took what.
TEST(TreeSize, WideTreeAddsUpTheSameOnEveryWalk) {
    TempFolder temp;
    auto tree = temp / "tree";
    std::uint64_t expected = 0;
    for (int group = 0; group < 24; ++group) {
        for (int shelf = 0; shelf < 6; ++shelf) {
            auto folder = tree / fmt::format("group-{}", group) / fmt::format("shelf-{}", shelf) / "leaf";
            for (int item = 0; item < 4; ++item) {
                std::size_t size = 1 + group * 31 + shelf * 7 + item;
                write_file(folder / fmt::format("item-{}", item), std::string(size, 'x'));
                expected += size;
            }
        }
    }
    for (unsigned walkers : {1u, 2u, 3u, 8u}) {
        for (int walk = 0; walk < 10; ++walk) ASSERT_EQ(tree_size(tree, walkers), expected) << walkers << " walkers";
    }
    EXPECT_EQ(tree_size(tree), expected);
}

class UnpackArchive : public ::testing::Test {
protected:
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    engine::ProgressReporter reporter{channel};
    TempFolder temp;
    fs::path staging = temp / "Applications" / ".Tessarine Studio.installing-test";
    engine::SetupHints hints{0, 0, {{"renderer", "Unpacking the renderer", "", 40 * MIB},
                                    {"models", "Adding models", "Teaching it to see", 20 * MIB}}};
    StepPlan plan = engine::build_step_plan(hints, 10 * MIB);
    std::atomic<bool> cancel{false};
    engine::InstallSettings settings;

    void SetUp() override { make_staging(); }

    // As the placement makes it: empty, and private to this user.
    void make_staging() {
        fs::create_directories(staging);
        fs::permissions(staging, fs::perms::owner_all);
    }

    platform::Result<SizedBundle> unpack(const fs::path& archive, const std::string& tar = tar_under_test(),
                                         const platform::Durability* durability = nullptr) {
        return unpack_archive({reporter, plan, cancel, settings}, open_archive_file(archive), staging, hints.stages,
                              {tar, inflater_under_test(), durability});
    }

    // A stand-in for tar that runs the real one and then does `afterwards` in
    // the folder it unpacked into (its last argument), as a tar that slips
    // something through would.
    std::string tar_then(const std::string& afterwards) {
        auto script = temp / ("tar-then-" + std::to_string(++stand_ins));
        write_file(script, fmt::format("#!/bin/sh\n{} \"$@\" || exit $?\nfor last; do :; done\ncd \"$last\" && {}\n",
                                       tar_under_test(), afterwards));
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }
    int stand_ins = 0;
};

TEST_F(UnpackArchive, UnpacksTheBundleAndReportsItsGrowthBeforeReturning) {
    auto archive = bundle_archive(temp.path(), "new");

    auto bundle = unpack(archive);

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_EQ(bundle->path, staging / "unpacked" / BUNDLE_NAME);
    EXPECT_EQ(bundle_marker(bundle->path), "new");
    EXPECT_EQ(bundle->bytes, tree_size(bundle->path));
    EXPECT_EQ(names_in(staging), std::vector<std::string>{"unpacked"});
    EXPECT_EQ(names_in(staging / "unpacked"), std::vector<std::string>{BUNDLE_NAME});

    // tar finishes within one watch interval, yet one report has arrived, and
    // it measured the finished tree.
    auto records = channel->records();
    ASSERT_GE(records.size(), 1u);
    const auto& last = records.back();
    EXPECT_EQ(last["state"], "running");
    EXPECT_EQ(last["step"], engine::step_index(plan, "renderer"));
    EXPECT_EQ(last["title"], "Unpacking the renderer");
    EXPECT_EQ(last["detail"], fmt::format("{} of 60 MB", engine::format_size(tree_size(staging))));
    for (const auto& key : {"steps", "version", "path", "size", "log"}) EXPECT_FALSE(last.contains(key)) << key;
    for (const auto& name : channel->events()) EXPECT_EQ(name, engine::PROGRESS_EVENT);
    // The watcher's stage titles stay out of the reporter's log.
    EXPECT_TRUE(reporter.log_copy().empty());
}

// Records, and leaves a file behind once the first record is in.
class FirstRecordMarker : public RecordingChannel {
public:
    explicit FirstRecordMarker(fs::path marker) : marker_(std::move(marker)) {}
    void emit(std::string_view event, const std::string& payload) noexcept override {
        RecordingChannel::emit(event, payload);
        std::ofstream touched(marker_);
    }

private:
    fs::path marker_;
};

TEST_F(UnpackArchive, KeepsReportingWhileTarRuns) {
    // A tar that goes on after unpacking until the watcher has reported (at
    // most a minute): one report while tar runs, and one more once it ends.
    auto reported = temp / "reported";
    auto marking = std::make_shared<FirstRecordMarker>(reported);
    engine::ProgressReporter marking_reporter{marking};
    auto slow_tar = temp / "slow-tar";
    write_file(slow_tar, fmt::format("#!/bin/sh\n{} \"$@\" || exit $?\n"
                                     "for _ in $(seq 1200); do [ -e '{}' ] && exit 0; sleep 0.05; done\n",
                                     tar_under_test(), reported.string()));
    fs::permissions(slow_tar, fs::perms::owner_all);

    auto bundle = unpack_archive({marking_reporter, plan, cancel, settings},
                                 open_archive_file(bundle_archive(temp.path(), "new")), staging, hints.stages,
                                 {slow_tar.string(), inflater_under_test()});

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_GE(marking->records().size(), 2u);
}

TEST_F(UnpackArchive, SendsNothingWithoutStages) {
    hints.stages.clear();
    plan = engine::build_step_plan(hints, 10 * MIB);

    auto bundle = unpack(bundle_archive(temp.path(), "new"));

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_TRUE(channel->records().empty());
}

TEST_F(UnpackArchive, FailuresSayWhatHappenedAndClearUp) {
    struct Case {
        const char* name;
        fs::path archive;
        std::string tar;
        bool cancelled;
        std::string message;  // of a failure; a cancelled run has none
        bool surveyed = false;  // the unpacked tree walked after tar ended
    };
    auto work = temp / "work";
    fs::create_directories(work);
    const Case cases[] = {
        {"cancelled while tar ran", bundle_archive(work, "new"), tar_under_test(), true, ""},
        {"tar cannot be started", bundle_archive(work, "new"), (temp / "no-tar").string(), false,
         "Could not unpack the download. No such file or directory"},
        {"tar fails", bundle_archive(work, "new"), tar_then("exit 2"), false,
         "The download did not unpack cleanly. Nothing was changed. (tar exited with status 2)"},
        {"tar killed", bundle_archive(work, "new"), tar_then("kill -9 $$"), false,
         "The download did not unpack cleanly. Nothing was changed. (tar was ended by signal 9)"},
        {"archive without the bundle's Info.plist", bundle_archive(work, "hollow", false), tar_under_test(), false,
         "The download did not contain the application it should have.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_staging();
        cancel = c.cancelled;
        // Each file the walk after tar visits is handed to the drive; what a
        // cancelled or failed unpacking made is only removed.
        std::atomic<int> handed_over{0};
        platform::Durability counting{[&](int) {
                                          ++handed_over;
                                          return platform::Status();
                                      },
                                      nullptr};
        auto bundle = unpack(c.archive, c.tar, &counting);
        ASSERT_FALSE(bundle.has_value());
        EXPECT_EQ(bundle.error().is_cancelled(), c.cancelled);
        if (!c.cancelled) {
            EXPECT_EQ(bundle.error(), c.message);
        }
        EXPECT_EQ(handed_over > 0, c.surveyed);
        EXPECT_FALSE(fs::exists(staging));
    }
}

// Whatever tar is asked, the bundle is checked before it may move on: a tar
// that still leaves special files, set-ID bits or another user's files, or a
// bundle that is not a real folder with a real Info.plist, is refused.
TEST_F(UnpackArchive, RefusesWhatTarLetThrough) {
    const std::string not_clean = "The download did not unpack cleanly. Nothing was changed.";
    const std::string not_the_application = "The download did not contain the application it should have.";
    const std::string program = "'Tessarine Studio.app/Contents/MacOS/Tessarine Studio'";
    struct Case {
        const char* name;
        std::string afterwards;
        std::string message;
        bool needs_root = false;
    };
    const Case cases[] = {
        {"a set-user-ID program", "chmod u+s " + program, not_clean},
        {"a set-group-ID program", "chmod g+s " + program, not_clean},
        {"a named pipe", "mkfifo 'Tessarine Studio.app/Contents/pipe'", not_clean},
        {"a device node", "mknod 'Tessarine Studio.app/Contents/null' c 1 3", not_clean, true},
        {"a file of another user's", "chown 65534 " + program, not_clean, true},
        {"the bundle a link to a folder",
         "mv 'Tessarine Studio.app' real.app && ln -s real.app 'Tessarine Studio.app'", not_the_application},
        {"Contents a link to a folder",
         "mv 'Tessarine Studio.app/Contents' real && ln -s ../real 'Tessarine Studio.app/Contents'",
         not_the_application},
        {"Info.plist a link to a file",
         "rm 'Tessarine Studio.app/Contents/Info.plist' && "
         "ln -s /etc/passwd 'Tessarine Studio.app/Contents/Info.plist'",
         not_the_application},
    };
    auto archive = bundle_archive(temp.path(), "new");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) continue;  // only root can make these; the rest still run
        make_staging();
        auto bundle = unpack(archive, tar_then(c.afterwards));
        ASSERT_FALSE(bundle.has_value());
        EXPECT_EQ(bundle.error(), c.message);
        EXPECT_FALSE(fs::exists(staging));
    }
    // Set-ID bits on folders only pick the group of new files: they pass.
    make_staging();
    auto bundle = unpack(archive, tar_then("chmod g+s 'Tessarine Studio.app/Contents'"));
    EXPECT_TRUE(bundle.has_value()) << bundle.error();
}


// Archives whose compression is not whole and sound. tar may well have
// unpacked every file before the fault (it stops reading at its end-of-archive
// marker), so only the decoder can tell; each is refused and leaves nothing.
TEST_F(UnpackArchive, RefusesAnArchiveWhoseCompressionIsNotWholeAndSound) {
    using test_support::flipped;
    // NOTE: the middle of a tiny archive is its Huffman tables, where some
    // bits describe codes never used: changing them changes nothing unpacked.
    // Bytes that do not compress put the middle in the data itself.
    auto source = temp / "source";
    auto bundle_folder = make_bundle(source, "new");
    write_file(bundle_folder / "Contents/Resources/noise.bin", test_support::ReleaseFixture::noise(64 << 10, 5));
    auto packed = temp / "new.tar.gz";
    pack(source, packed);
    const auto good = read_file(packed);
    const auto size = good.size();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a changed byte in the compressed data", flipped(good, size / 2, 0x40)},
        {"a changed CRC-32", flipped(good, size - 6)},
        {"a changed length", flipped(good, size - 2)},
        {"cut within the trailer", good.substr(0, size - 3)},
        {"data after the last member", good + "appended"},
        {"a second member cut short", good + good.substr(0, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = temp / "damaged.tar.gz";
        write_file(archive, c.bytes);
        make_staging();

        auto bundle = unpack(archive);

        ASSERT_FALSE(bundle.has_value());
        // The fixed text, then the decoder's own reason.
        const auto& message = bundle.error().message();
        EXPECT_TRUE(message.starts_with("The download did not unpack cleanly. Nothing was changed. (") &&
                    message.ends_with(")") && message.size() > 61)
            << message;
        EXPECT_FALSE(fs::exists(staging));
    }
}

TEST_F(UnpackArchive, UnpacksAnArchiveOfSeveralGzipMembers) {
    auto source = temp / "source";
    make_bundle(source, "members");
    auto plain_tar = temp / "plain.tar";
    auto packed = platform::run_and_wait(SYSTEM_TAR, {"-cf", plain_tar.string(), "-C", source.string(), BUNDLE_NAME});
    ASSERT_TRUE(packed && packed->succeeded());
    auto plain = read_file(plain_tar);
    auto archive = temp / "members.tar.gz";
    write_file(archive, test_support::gzip_member(plain.substr(0, 700)) +
                            test_support::gzip_member(plain.substr(700, 3000)) +
                            test_support::gzip_member(plain.substr(3700)));

    auto bundle = unpack(archive);

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_EQ(bundle_marker(bundle->path), "members");
}

// A release packed on a Mac: pax headers with UTF-8 names. bsdtar unpacks them
// only in a UTF-8 locale, which a program opened from the Finder does not have.
TEST_F(UnpackArchive, UnpacksNamesThatAreNotAscii) {
    const std::string name = "\u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c.txt";
    auto source = temp / "source";
    make_bundle(source, "pax");
    write_file(source / BUNDLE_NAME / "Contents" / "Resources" / name, "named");
    auto archive = temp / "pax.tar.gz";
    auto packed = platform::run_and_wait(
        "/usr/bin/bsdtar", {"--format", "pax", "-czf", archive.string(), "-C", source.string(), BUNDLE_NAME});
    ASSERT_TRUE(packed && packed->succeeded());

    auto bundle = unpack(archive);

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    EXPECT_EQ(read_file(bundle->path / "Contents" / "Resources" / name), "named");
}

TEST_F(UnpackArchive, TarRunsWithItsOwnEnvironment) {
    auto seen = temp / "environment";
    auto bundle = unpack(bundle_archive(temp.path(), "new"), tar_then(fmt::format("env > '{}'", seen.string())));

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    auto environment = read_file(seen);
    EXPECT_NE(environment.find("LC_ALL=C.UTF-8\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos) << environment;
    for (const char* inherited : {"HOME=", "TMPDIR=", "LANG=", "LC_CTYPE="}) {
        EXPECT_EQ(environment.find(std::string("\n") + inherited), std::string::npos) << inherited;
        EXPECT_FALSE(environment.starts_with(inherited)) << inherited;
    }
}

// A tar that never reads (stalled, say, on a disk that does not answer): the
// pipe to it fills up, and a cancellation must still end the unpacking at once,
// with tar stopped and reaped and its staging folder gone.
TEST_F(UnpackArchive, CancellingStopsATarThatNoLongerReads) {
    auto pid_file = temp / "tar.pid";
    auto stalled_tar = temp / "stalled-tar";
    write_file(stalled_tar, fmt::format("#!/bin/sh\necho $$ > '{}.tmp' && mv '{}.tmp' '{}'\nexec sleep 100000\n",
                                        pid_file.string(), pid_file.string(), pid_file.string()));
    fs::permissions(stalled_tar, fs::perms::owner_all);
    // Large enough to fill the pipe many times over.
    auto source = temp / "source";
    make_bundle(source, "big");
    write_file(source / BUNDLE_NAME / "Contents" / "Resources" / "payload",
               test_support::ReleaseFixture::noise(8 << 20, 3));
    auto archive = temp / "big.tar.gz";
    pack(source, archive);
    std::thread canceller([&] {
        while (!fs::exists(pid_file)) std::this_thread::yield();
        cancel = true;
    });

    auto bundle = unpack(archive, stalled_tar.string());
    canceller.join();

    ASSERT_FALSE(bundle.has_value());
    EXPECT_TRUE(bundle.error().is_cancelled());
    EXPECT_FALSE(fs::exists(staging));
    auto pid = std::stoi(read_file(pid_file));
    EXPECT_EQ(::kill(pid, 0), -1) << "tar is still there";
    EXPECT_EQ(errno, ESRCH);
}

// Whatever modes the archive carries and whatever this user's umask, every
// other account may open what lands in Applications.
// A release packed as `tar -C dist .` carries a "./" entry, whose mode GNU
// tar gives the folder it unpacks into: the staging folder must stay this
// run's alone (0700), and the folder holding the bundle open to this user.
TEST_F(UnpackArchive, ADotEntryChangesNoFolderOfOurs) {
    struct Case {
        mode_t dot_mode;
        mode_t umask;
    };
    for (const auto& c : {Case{0777, 002}, Case{0555, 022}, Case{0700, 077}}) {
        SCOPED_TRACE(fmt::format("{:o} under umask {:03o}", c.dot_mode, c.umask));
        ASSERT_TRUE(platform::remove_tree(staging));
        make_staging();
        auto source = temp / fmt::format("dot-{:o}", c.dot_mode);
        make_bundle(source, "dot");
        ASSERT_EQ(chmod(source.c_str(), c.dot_mode), 0);
        auto archive = temp / fmt::format("dot-{:o}.tar.gz", c.dot_mode);
        auto packed = platform::run_and_wait(SYSTEM_TAR, {"-czf", archive.string(), "-C", source.string(), "."});
        ASSERT_TRUE(packed && packed->succeeded());

        auto previous_mask = umask(c.umask);
        auto bundle = unpack(archive);
        umask(previous_mask);

        ASSERT_TRUE(bundle.has_value()) << bundle.error();
        EXPECT_EQ(bundle_marker(bundle->path), "dot");
        struct stat status {};
        ASSERT_EQ(lstat(staging.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        ASSERT_EQ(lstat(bundle->path.parent_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        chmod(source.c_str(), 0755);
    }
}

TEST_F(UnpackArchive, GivesEveryFileModesEveryUserMayReadBy) {
    auto source = temp / "source";
    auto bundle_source = make_bundle(source, "modes");
    auto resources = bundle_source / "Contents" / "Resources";
    write_file(resources / "private" / "secret", "only mine");
    write_file(resources / "tool", "#!/bin/sh\n");
    fs::create_symlink("tool", resources / "link");
    ASSERT_EQ(chmod((resources / "private" / "secret").c_str(), 0600), 0);
    ASSERT_EQ(chmod((resources / "tool").c_str(), 0700), 0);
    ASSERT_EQ(chmod((resources / "private").c_str(), 0700), 0);
    ASSERT_EQ(chmod((bundle_source / "Contents").c_str(), 0500), 0);
    auto archive = temp / "modes.tar.gz";
    pack(source, archive);

    auto previous_mask = umask(077);
    auto bundle = unpack(archive);
    umask(previous_mask);

    ASSERT_TRUE(bundle.has_value()) << bundle.error();
    auto mode_of = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    auto unpacked = bundle->path;
    EXPECT_EQ(mode_of(unpacked), 0755u);
    EXPECT_EQ(mode_of(unpacked / "Contents"), 0755u);
    EXPECT_EQ(mode_of(unpacked / "Contents" / "Resources" / "private"), 0755u);
    EXPECT_EQ(mode_of(unpacked / "Contents" / "Resources" / "private" / "secret"), 0644u);
    EXPECT_EQ(mode_of(unpacked / "Contents" / "Resources" / "tool"), 0755u);
    EXPECT_EQ(mode_of(unpacked / "Contents" / "Info.plist"), 0644u);
    EXPECT_TRUE(fs::is_symlink(unpacked / "Contents" / "Resources" / "link"));
    fs::permissions(bundle_source / "Contents", fs::perms::owner_all);
}

}  // namespace
}  // namespace payload
