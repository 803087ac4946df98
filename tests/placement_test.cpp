/*
 * Tests how an application bundle is placed into an Applications folder: choosing the system
 * folder or creating one under home, claiming that folder against other runs, unpacking into a
 * private staging folder, and swapping the new bundle in by one exchange or by two renames. The
 * Placement fixture builds install settings over a temporary tree, and its install helper claims
 * the folder before calling install_bundle, as a real run does. Tests pass their own BundleMoves
 * to refuse a step, record the order of moves and settles, or fail a settle. Most cases end by
 * checking the bundle's marker and that the folder holds only the bundle.
 */
#include "payload/placement.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bundle_fixtures.hpp"
#include "payload/tree_size.hpp"
#include "platform/file_moves.hpp"
#include "platform/remove_tree.hpp"

namespace payload {
namespace {

using namespace bundle_fixtures;
using engine::BUNDLE_NAME;

// Each run's staging folder is this prefix plus "-" and a suffix; the bare prefix is also created
// below as a leftover that runs must clear.
const std::string STAGING_PREFIX = ".Tessarine Studio.installing";
// The hidden name the older copy gets during the two-rename swap; a bundle found under it is put
// back by the next claim.
const std::string PREVIOUS_NAME = ".Tessarine Studio.previous";

// The unpacked bundle, as moves name it: inside a staging folder of the run.
bool in_a_staging_folder(const std::string& name) {
    // Example: "<prefix>-a1b2c3/unpacked/<bundle>" matches, while the installed bundle's own name,
    // with no slash, does not; tests use this to refuse only the final move in.
    return name.starts_with(STAGING_PREFIX) && name.ends_with("/" + std::string(BUNDLE_NAME));
}

// The status placement treats as an exchange the system cannot do, so it falls back to renames.
platform::Status unsupported() { return platform::status_of(std::make_error_code(std::errc::function_not_supported)); }

// The system's moves, except that the exchange is refused as unsupported, so
// the two renames of the fallback run.
BundleMoves renames_only() {
    auto moves = system_bundle_moves();
    moves.exchange = [](int, const std::string&, const std::string&) { return unsupported(); };
    return moves;
}

// Each test gets a fresh temporary tree holding a system Applications folder, a home that starts
// absent, and a work folder for archives.
class Placement : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path system_applications = temp / "Applications";
    fs::path home = temp / "home";
    // Built in a lambda so that the members declared above it, temp, system_applications and home,
    // are already set; moving this member above them would read uninitialised paths.
    engine::InstallSettings settings = [this] {
        engine::InstallSettings s;
        s.tools.tar = tar_under_test();
        s.inflater = inflater_under_test();
        s.system_applications = system_applications;
        s.home = home;
        return s;
    }();
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    engine::ProgressReporter reporter{channel};
    // A single unpacking step sized 1 << 20 bytes, and a plan built for that same total, so
    // progress reporting has one step to fill.
    engine::SetupHints hints{0, 0, {{"renderer", "Unpacking the renderer", "", 1 << 20}}};
    engine::StepPlan plan = engine::build_step_plan(hints, 1 << 20);
    // Stays false except in ClearingUpStopsWhenAskedTo, which sets it before claiming.
    std::atomic<bool> cancel{false};
    fs::path work = temp / "work";

    // Home is deliberately not created, so tests can see whether the fallback made it.
    void SetUp() override {
        fs::create_directories(system_applications);
        fs::create_directories(work);
    }

    // As a run does it: claim the folder, then unpack and place.
    platform::Result<SizedBundle> install(const fs::path& archive, const BundleMoves& moves = system_bundle_moves()) {
        // Claiming can itself put back or clear leftovers and can fail; its error string is passed
        // on unchanged.
        auto applications = claim_applications_folder(settings.system_applications, settings.home, cancel, moves);
        if (!applications) return platform::failure(applications.error());
        // The claim is a local, so it stays held for the whole of install_bundle and is released
        // when this helper returns, letting the next call claim again.
        return install_bundle({reporter, plan, cancel, settings}, open_archive_file(archive), *applications, hints,
                              moves);
    }

    fs::path final_bundle() const { return system_applications / BUNDLE_NAME; }

    bool volume_can_exchange() const {
        auto a = temp / "swap-a";
        auto b = temp / "swap-b";
        fs::create_directories(a);
        fs::create_directories(b);
        return !platform::exchange_paths(a, b);
    }

    // An older copy under the hidden name, as a run leaves it once moved aside.
    void make_older_copy_aside(const std::string& marker) {
        // Cleared first so repeated calls in one test build a new bundle with the new marker.
        auto aside = temp / "aside";
        fs::remove_all(aside);
        // Recreated because some tests remove the whole Applications folder before calling this.
        fs::create_directories(system_applications);
        fs::rename(make_bundle(aside, marker), system_applications / PREVIOUS_NAME);
    }
};

TEST_F(Placement, InstallsIntoTheSystemFolderAndLeavesNoProbe) {
    // The system folder is writable here, so the home fallback must never be used and home must
    // never be created.
    auto installed = install(bundle_archive(work, "new"));

    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(installed->path, final_bundle());
    EXPECT_EQ(bundle_marker(installed->path), "new");
    // Measured as it was unpacked, and still true where it now lies.
    EXPECT_EQ(installed->bytes, tree_size(final_bundle()));
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(Placement, FallsBackToTheHomeApplicationsFolderCreatingIt) {
    write_file(temp / "a file", "not a folder");
    // Two ways the system folder cannot be made: its parent is a regular file, or its parent does
    // not exist.
    const fs::path unwritable[] = {temp / "a file" / "Applications", temp / "missing" / "Applications"};
    for (const auto& folder : unwritable) {
        SCOPED_TRACE(folder.string());
        // Home is removed on each pass so the fallback has to create home/Applications again, not
        // reuse the last pass's folder.
        fs::remove_all(home);
        settings.system_applications = folder;

        auto installed = install(bundle_archive(work, "new"));

        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(installed->path, home / "Applications" / BUNDLE_NAME);
        EXPECT_EQ(names_in(home / "Applications"), std::vector<std::string>{BUNDLE_NAME});
    }
}

TEST_F(Placement, AProbeFolderAlreadyThereCountsAsNotWritable) {
    // The probe name carries this process's id, so creating it first makes the chooser's own probe
    // collide; the chooser then treats the system folder as not writable.
    auto probe = system_applications / fmt::format(".Tessarine Studio.probe-{}", getpid());
    fs::create_directory(probe);

    auto folder = choose_applications_folder(system_applications, home);

    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, home / "Applications");
    EXPECT_TRUE(fs::is_directory(probe));  // not ours to remove
}

TEST_F(Placement, ExplainsWhenNoApplicationsFolderCanBeHad) {
    auto unwritable = temp / "missing" / "Applications";
    {
        // An empty home path has no fallback at all, which gives its own message.
        const fs::path no_home;
        auto folder = choose_applications_folder(unwritable, no_home);
        ASSERT_FALSE(folder.has_value());
        EXPECT_EQ(folder.error(), "Could not find your home folder.");
    }
    // With home a regular file, creating home/Applications fails with ENOTDIR, shown as "Could not
    // create <path>. Not a directory".
    write_file(home, "HOME is a file");
    auto folder = choose_applications_folder(unwritable, home);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), fmt::format("Could not create {}. Not a directory", (home / "Applications").string()));
}

TEST_F(Placement, ReplacesAnExistingCopyLeavingOneBundleAndNoHiddenFolders) {
    struct Case {
        const char* name;
        BundleMoves moves;
    };
    const Case cases[] = {{"exchange where the system can", system_bundle_moves()},
                          {"two renames where it cannot", renames_only()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the bundle the last pass installed so make_bundle builds a fresh "old" one for
        // this pass.
        fs::remove_all(final_bundle());
        make_bundle(system_applications, "old");

        auto installed = install(bundle_archive(work, "new"), c.moves);

        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(bundle_marker(final_bundle()), "new");
        EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
    }
}

TEST_F(Placement, ExchangesInOneStepWhereTheSystemCan) {
    make_bundle(system_applications, "old");
    if (!volume_can_exchange()) GTEST_SKIP() << "this volume cannot exchange two paths";
    std::vector<std::string> renames;
    auto moves = system_bundle_moves();
    // Records every rename made; with the exchange working, the list must stay empty.
    moves.rename = [&](int folder, const std::string& from, const std::string& to) {
        renames.push_back(from + " -> " + to);
        return platform::rename_in_folder(folder, from, to);
    };

    auto installed = install(bundle_archive(work, "new"), moves);

    ASSERT_TRUE(installed.has_value()) << installed.error();
    // The streamed front() only runs when the check fails, so renames is never empty when it is
    // read.
    EXPECT_TRUE(renames.empty()) << renames.front();
    EXPECT_EQ(bundle_marker(final_bundle()), "new");
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
}

// Records, in order, every move and every flush that installing makes, with
// names relative to the Applications folder and this run's staging folder
// written as STAGING.
class RecordedOrder {
public:
    explicit RecordedOrder(fs::path applications) : applications_(std::move(applications)) {}

    // Wraps the given moves so each call is logged as the run makes it, and still does the real
    // move.
    BundleMoves around(BundleMoves moves) {
        moves.rename = [this, rename = moves.rename](int folder, const std::string& from, const std::string& to) {
            // Logged before the call, so a rename that fails still shows in events.
            events.push_back("rename " + staged(from) + " -> " + staged(to));
            return rename(folder, from, to);
        };
        moves.exchange = [this, exchange = moves.exchange](int folder, const std::string& from, const std::string& to) {
            auto exchanged = exchange(folder, from, to);
            // Logged only on success, so the exchange that renames_only refuses leaves no event
            // and the two renames that follow are all that show.
            if (exchanged) events.push_back("exchange " + staged(from) + " <-> " + staged(to));
            return exchanged;
        };
        // Records each handed-over file and folder and reports success without calling the
        // original hook.
        moves.durability.hand_over = [this](int fd) {
            handed_over.push_back(name_of(fd));
            return platform::Status();
        };
        moves.durability.settle = [this, settle = moves.durability.settle](int fd) {
            events.push_back("settle " + name_of(fd));
            // At each settle, checks that the "old" bundle still exists in one of the three places
            // it can be: still installed, moved aside under the hidden name, or, after an
            // exchange, in the staging folder where the new bundle was.
            older_copy_kept.push_back(bundle_marker(applications_ / BUNDLE_NAME) == "old" ||
                                      bundle_marker(applications_ / PREVIOUS_NAME) == "old" ||
                                      bundle_marker(applications_ / staging_ / "unpacked" / BUNDLE_NAME) == "old");
            // settle_fault gets the event count after this settle is logged, so the first settle
            // sees 1; with no settle_fault set, the real settle runs.
            return settle_fault ? settle_fault(events.size()) : settle(fd);
        };
        return moves;
    }

    std::vector<std::string> events;       // moves and settles
    std::vector<std::string> handed_over;  // files and folders, in the walk's order
    std::vector<bool> older_copy_kept;     // somewhere, at each settle
    std::function<platform::Status(std::size_t events)> settle_fault;

private:
    // Resolves the descriptor through /proc/self/fd and makes it relative to the Applications
    // folder, so the folder itself reads "." and its staging folder reads "STAGING".
    std::string name_of(int fd) {
        auto path = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd)).lexically_relative(applications_);
        return path.empty() ? "?" : staged(path.string());
    }
    // Example: "<prefix>-a1b2c3/unpacked/B" saves "<prefix>-a1b2c3" in staging_ and returns
    // "STAGING/unpacked/B"; the bare prefix, with no "-", is left as it is.
    std::string staged(std::string name) {
        if (!name.starts_with(STAGING_PREFIX + "-")) return name;
        auto slash = name.find('/');
        staging_ = name.substr(0, slash);
        return "STAGING" + (slash == std::string::npos ? "" : name.substr(slash));
    }

    fs::path applications_;
    // Stays "none" until a staged name is seen, and is used for the third older-copy check in
    // settle.
    std::string staging_ = "none";
};

// A power loss right after the swap must find the new bundle whole: every
// file and folder of it handed to the drive and the drive settled before the
// swap, and the swap settled before the older copy goes.
TEST_F(Placement, MakesTheBundleDurableBeforeTheSwapAndTheSwapBeforeTheOlderCopyGoes) {
    // Where the new bundle lies while it is staged, as RecordedOrder writes it.
    const std::string bundle = "STAGING/unpacked/" + std::string(BUNDLE_NAME);
    struct Case {
        const char* name;
        BundleMoves moves;
        std::vector<std::string> events;
    };
    // In both ways the staging folder settles first, then comes the swap, then the Applications
    // folder ("."); the exchange is one event, the fallback is moving the old copy aside and then
    // moving the new one in.
    const Case cases[] = {
        {"exchange where the system can", system_bundle_moves(),
         {"settle STAGING", "exchange " + bundle + " <-> " + BUNDLE_NAME, "settle ."}},
        {"two renames where it cannot", renames_only(),
         {"settle STAGING", "rename " + std::string(BUNDLE_NAME) + " -> " + PREVIOUS_NAME,
          "rename " + bundle + " -> " + BUNDLE_NAME, "settle ."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Continues rather than skipping the test, so the rename case still runs on a volume
        // without exchange.
        if (&c == &cases[0] && !volume_can_exchange()) continue;
        fs::remove_all(final_bundle());
        make_bundle(system_applications, "old");
        RecordedOrder order(system_applications);

        auto installed = install(bundle_archive(work, "new"), order.around(c.moves));

        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(order.events, c.events);
        // Two settles, and at both of them the older copy still existed somewhere.
        EXPECT_EQ(order.older_copy_kept, (std::vector<bool>{true, true}));
        std::vector<std::string> expected_handed_over;
        // The empty suffix stands for the bundle folder itself; every folder and file of it must
        // be handed over.
        for (const char* name : {"", "/Contents", "/Contents/MacOS", "/Contents/MacOS/Tessarine Studio",
                                 "/Contents/Resources", "/Contents/Resources/marker.txt", "/Contents/Info.plist"}) {
            expected_handed_over.push_back(bundle + name);
        }
        // Both lists are sorted because only the set of handed-over entries is fixed, not the
        // walk's order.
        std::sort(order.handed_over.begin(), order.handed_over.end());
        std::sort(expected_handed_over.begin(), expected_handed_over.end());
        EXPECT_EQ(order.handed_over, expected_handed_over);
        EXPECT_EQ(bundle_marker(final_bundle()), "new");
        EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
    }
}

TEST_F(Placement, WhatCannotBeMadeDurableChangesNothingOrKeepsTheOlderCopy) {
    make_bundle(system_applications, "old");
    RecordedOrder order(system_applications);
    // Every settle fails, so the very first one, of the staging folder, stops the run before any
    // move.
    order.settle_fault = [](std::size_t) { return platform::status_of(std::make_error_code(std::errc::io_error)); };

    auto before_the_swap = install(bundle_archive(work, "new"), order.around(renames_only()));

    ASSERT_FALSE(before_the_swap.has_value());
    EXPECT_EQ(before_the_swap.error(), "Could not save Tessarine Studio to the disk. Input/output error");
    EXPECT_EQ(order.events, std::vector<std::string>{"settle STAGING"});
    EXPECT_EQ(bundle_marker(final_bundle()), "old");
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});

    // The swap made but not settled: the older copy stays for a later run.
    RecordedOrder after(system_applications);
    // Trace with renames: settle STAGING is event 1 and passes, the two renames are events 2 and
    // 3, and settle "." is event 4 and fails; the run still succeeds but leaves "old" under the
    // hidden name.
    after.settle_fault = [](std::size_t events) {
        return events == 1 ? platform::Status() : platform::status_of(std::make_error_code(std::errc::io_error));
    };

    auto after_the_swap = install(bundle_archive(work, "newer"), after.around(renames_only()));

    ASSERT_TRUE(after_the_swap.has_value()) << after_the_swap.error();
    EXPECT_EQ(bundle_marker(final_bundle()), "newer");
    EXPECT_EQ(bundle_marker(system_applications / PREVIOUS_NAME), "old");
}

TEST_F(Placement, RestoresTheOlderCopyWhenTheNewOneCannotMoveIn) {
    make_bundle(system_applications, "old");
    auto moves = renames_only();
    // Moving the old copy aside and moving it back both pass; only moving the staged bundle into
    // place is refused, so the run must restore the old copy.
    moves.rename = [&](int folder, const std::string& from, const std::string& to) {
        if (to == BUNDLE_NAME && in_a_staging_folder(from)) return platform::status_of(std::make_error_code(std::errc::permission_denied));
        return platform::rename_in_folder(folder, from, to);
    };

    auto installed = install(bundle_archive(work, "new"), moves);

    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), fmt::format("Could not move Tessarine Studio into {}. Permission denied",
                                             system_applications.string()));
    EXPECT_EQ(bundle_marker(final_bundle()), "old");
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
}

TEST_F(Placement, KeepsTheOlderCopyInPlaceWhenItCannotBeMovedAside) {
    make_bundle(system_applications, "old");
    auto moves = renames_only();
    // Refuses every rename whose source is the installed bundle, so the older copy can never be
    // moved aside and the new one never goes in.
    moves.rename = [&](int folder, const std::string& from, const std::string& to) {
        if (from == BUNDLE_NAME) return platform::status_of(std::make_error_code(std::errc::device_or_resource_busy));
        return platform::rename_in_folder(folder, from, to);
    };

    auto installed = install(bundle_archive(work, "new"), moves);

    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), fmt::format("Could not replace the copy already in {}. Device or resource busy",
                                             system_applications.string()));
    EXPECT_EQ(bundle_marker(final_bundle()), "old");
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
}

TEST_F(Placement, ClearsWhatAnInterruptedRunLeftBehind) {
    // Each pass rebuilds the folder with a current bundle, a stale copy under the hidden name, and
    // two staging leftovers: one under the bare prefix and one with a suffix.
    for (auto moves : {system_bundle_moves(), renames_only()}) {
        fs::remove_all(system_applications);
        make_bundle(system_applications, "current");
        make_older_copy_aside("stale");
        // Staging folders of earlier runs: the name runs used to share, and ones of their own.
        write_file(system_applications / STAGING_PREFIX / "half" / "unpacked", "junk");
        write_file(system_applications / (STAGING_PREFIX + "-a1b2c3") / "half" / "unpacked", "junk");

        auto installed = install(bundle_archive(work, "new"), moves);

        ASSERT_TRUE(installed.has_value()) << installed.error();
        // With a bundle already installed, the stale hidden copy is cleared rather than put back.
        EXPECT_EQ(bundle_marker(final_bundle()), "new");
        EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
    }
}

TEST_F(Placement, FailureWhileUnpackingLeavesTheInstalledCopyAlone) {
    make_bundle(system_applications, "old");

    // An archive made with false as the third argument, which unpacking rejects with the message
    // below; the installed copy must not be touched.
    auto installed = install(bundle_archive(work, "hollow", false));

    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "The download did not contain the application it should have.");
    EXPECT_EQ(bundle_marker(final_bundle()), "old");
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
}

// A run that ended after moving the older copy aside and before moving the new
// bundle in leaves the user's only copy under the hidden name; the next run
// must put it back rather than clear it away.
TEST_F(Placement, PutsBackAnOlderCopyThatAnInterruptedRunLeftAside) {
    // Same refusal as in RestoresTheOlderCopyWhenTheNewOneCannotMoveIn: only the staged bundle's
    // move into place fails.
    auto refuse_final_move = renames_only();
    refuse_final_move.rename = [&](int folder, const std::string& from, const std::string& to) {
        if (to == BUNDLE_NAME && in_a_staging_folder(from)) return platform::status_of(std::make_error_code(std::errc::permission_denied));
        return platform::rename_in_folder(folder, from, to);
    };
    struct Case {
        const char* name;
        fs::path archive;
        BundleMoves moves;
        bool succeeds;
        const char* final_marker;
    };
    const Case cases[] = {
        {"next run succeeds", bundle_archive(work, "new"), system_bundle_moves(), true, "new"},
        {"next run fails to unpack", corrupt_archive(work), system_bundle_moves(), false, "old"},
        {"next run cannot move the new bundle in", bundle_archive(work, "new"), refuse_final_move, false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(system_applications);
        // No bundle is installed, only the hidden copy, so the claim has to put it back before
        // anything is unpacked.
        make_older_copy_aside("old");

        auto installed = install(c.archive, c.moves);

        // Whether the run succeeds or fails, the folder must end with exactly one bundle: either
        // the new one or the restored old one.
        EXPECT_EQ(installed.has_value(), c.succeeds);
        EXPECT_EQ(bundle_marker(final_bundle()), c.final_marker);
        EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
    }
}

TEST_F(Placement, StopsRatherThanLoseAnOlderCopyThatCannotBePutBack) {
    make_older_copy_aside("old");
    auto moves = renames_only();
    // Every rename fails, so the hidden copy cannot be put back; the run stops with an error and
    // the copy stays under its hidden name.
    moves.rename = [](int, const std::string&, const std::string&) { return platform::status_of(std::make_error_code(std::errc::io_error)); };

    auto installed = install(bundle_archive(work, "new"), moves);

    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), fmt::format("Could not replace the copy already in {}. Input/output error",
                                             system_applications.string()));
    EXPECT_EQ(bundle_marker(system_applications / PREVIOUS_NAME), "old");
}

// Two runs with one Applications folder would share the staging and
// older-copy names, whatever their temporary folders.
TEST_F(Placement, ClaimingTheFolderKeepsOtherRunsOutAndShowsAHiddenOlderCopy) {
    make_older_copy_aside("old");
    {
        // Called without moves, so the default ones are used; the claim also makes the hidden
        // older copy visible under the bundle name.
        auto claimed = claim_applications_folder(system_applications, home, cancel);
        ASSERT_TRUE(claimed.has_value()) << claimed.error();
        EXPECT_EQ(claimed->path(), system_applications);
        EXPECT_EQ(bundle_marker(final_bundle()), "old");
        EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});

        // A second claim on the same folder fails while the first is alive.
        auto second = claim_applications_folder(system_applications, home, cancel);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), "Another Tessarine Studio setup is already running. Let it finish, then try again.");
    }
    // The first claim ended with its scope, so the folder can be claimed again.
    EXPECT_TRUE(claim_applications_folder(system_applications, home, cancel).has_value());
}

TEST_F(Placement, StagingFoldersArePrivateAndOfTheirOwnRun) {
    // A zero mask lets the mode the code asks for show unchanged; it is restored at once so later
    // tests keep the usual mask.
    auto previous_mask = umask(0);
    auto first = create_staging_folder(system_applications);
    auto second = create_staging_folder(system_applications);
    umask(previous_mask);

    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->filename().string().starts_with(STAGING_PREFIX + "-")) << *first;
    // Only the owner may read, write or enter the folder, with mode 0700.
    EXPECT_EQ(fs::status(*first).permissions(), fs::perms::owner_all);

    write_file(temp / "a file", "not a folder");
    // With the parent a regular file, creation fails with ENOTDIR in the message.
    auto refused = create_staging_folder(temp / "a file");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), fmt::format("Could not create a folder in {}. Not a directory", (temp / "a file").string()));
}

// Folders without their owner's write bit, as an archive or an older copy
// installed before modes were set may have them: run as their owner (an
// ordinary user; root writes anywhere), every later run must still replace
// the copy, clear up after itself and leave nothing that stops the next.
TEST_F(Placement, ReadOnlyFoldersNeverBlockALaterRun) {
    // Writes the library first, then makes Locked.framework and then Frameworks 0555, so each
    // folder has its files in place before its write bit is removed.
    auto lock_up = [](const fs::path& bundle) {
        auto framework = bundle / "Contents" / "Frameworks" / "Locked.framework";
        write_file(framework / "library", "code");
        ASSERT_EQ(chmod(framework.c_str(), 0555), 0);
        ASSERT_EQ(chmod(framework.parent_path().c_str(), 0555), 0);
    };
    // A locked leftover of another run, made once, must not stop any of the runs below.
    auto leftover = system_applications / (STAGING_PREFIX + "-left");
    lock_up(make_bundle(leftover, "half"));
    for (const auto& moves : {system_bundle_moves(), renames_only()}) {
        // platform::remove_tree is used because the previous loop left a locked bundle here.
        ASSERT_TRUE(platform::remove_tree(final_bundle()));
        lock_up(make_bundle(system_applications, "old"));
        // Three runs in a row, each locking the bundle it installed, so every later run has to
        // replace a read-only copy.
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            auto installed = install(bundle_archive(work, "new"), moves);

            ASSERT_TRUE(installed.has_value()) << installed.error();
            EXPECT_EQ(bundle_marker(final_bundle()), "new");
            EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
            lock_up(final_bundle());
        }
    }
}

// What will not go at all (here: a file system mounted inside) is set aside
// under a staging name; it never keeps a run from installing.
TEST_F(Placement, ALeftoverThatWillNotGoNeverBlocksALaterRun) {
    // Mounting a tmpfs needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system inside a leftover";
    // Deep down too: the removal once took three times longer for every
    // folder above what would not go, and never ended.
    std::string deep = STAGING_PREFIX + "-deep";
    // Builds "<prefix>-deep" followed by sixteen "/d" levels, so the stuck mount lies far below
    // the staging folder.
    for (int level = 0; level < 16; ++level) deep += "/d";
    // Mounts under the hidden older-copy name, under the bare staging prefix, and at the bottom of
    // the deep staging folder.
    const fs::path stuck[] = {system_applications / PREVIOUS_NAME / "mounted",
                              system_applications / STAGING_PREFIX / "mounted", system_applications / deep / "mounted"};
    std::vector<fs::path> mounted;
    for (const auto& folder : stuck) {
        fs::create_directories(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    make_bundle(system_applications, "current");

    for (const auto& moves : {system_bundle_moves(), renames_only()}) {
        // Captures stderr so the note about what could not be removed can be checked.
        testing::internal::CaptureStderr();
        auto installed = install(bundle_archive(work, "new"), moves);
        auto notes = testing::internal::GetCapturedStderr();

        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(bundle_marker(final_bundle()), "new");
        // The hidden name must be free afterwards even though a mount stays inside it, so that
        // folder has to have been moved to a staging name.
        EXPECT_FALSE(fs::exists(system_applications / PREVIOUS_NAME));
        // What stays is named, for whoever reads the log.
        EXPECT_NE(notes.find(fmt::format("Could not remove {} (Device or resource busy). A later run will try again.\n",
                                         (system_applications / deep / "mounted").string())),
                  std::string::npos)
            << notes;
    }
    // The mounts moved with the folders that hold them.
    for (const auto& name : names_in(system_applications)) {
        if (name == BUNDLE_NAME) continue;
        EXPECT_TRUE(name.starts_with(STAGING_PREFIX)) << name;
        // Only the deep folder's mount lies below its first component; the others lie directly
        // inside the renamed folder.
        auto mounted = system_applications / (name == deep.substr(0, deep.find('/')) ? deep : name) / "mounted";
        EXPECT_EQ(umount(mounted.c_str()), 0) << name;
    }
}

// A request to stop (SIGTERM) while earlier runs' leftovers are cleared
// ends the clearing at once; the leftovers wait for a later run.
TEST_F(Placement, ClearingUpStopsWhenAskedTo) {
    auto leftover = system_applications / (STAGING_PREFIX + "-left");
    make_bundle(leftover, "half");
    // Set before claiming, so clearing is asked to stop before it starts.
    cancel.store(true);

    auto claimed = claim_applications_folder(system_applications, home, cancel);

    ASSERT_TRUE(claimed.has_value()) << claimed.error();
    // The claim still succeeds, and the leftover bundle is found untouched.
    EXPECT_EQ(bundle_marker(leftover / BUNDLE_NAME), "half");
}

// A release packed as `tar -C dist .` with a read-only "./" entry: GNU tar
// gives that mode to the folder it unpacks into, and as an ordinary user
// the bundle could then not be moved out of it.
TEST_F(Placement, InstallsAReleaseWhoseDotEntryIsReadOnly) {
    auto source = work / "dot";
    make_bundle(source, "new");
    // Packing with "." puts the folder's 0555 mode on the archive's "./" entry.
    ASSERT_EQ(chmod(source.c_str(), 0555), 0);
    auto archive = work / "dot.tar.gz";
    auto packed = platform::run_and_wait(SYSTEM_TAR, {"-czf", archive.string(), "-C", source.string(), "."});
    ASSERT_TRUE(packed && packed->succeeded());
    make_bundle(system_applications, "old");

    auto installed = install(archive);

    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(bundle_marker(final_bundle()), "new");
    EXPECT_EQ(names_in(system_applications), std::vector<std::string>{BUNDLE_NAME});
    // Makes the source writable again so the temporary tree can be removed.
    chmod(source.c_str(), 0755);
}

TEST_F(Placement, FindsTheSystemBundleFirstAndOnlyWithAnInfoPlist) {
    auto own = home / "Applications";
    // Where the bundle's Info.plist would be inside a given Applications folder.
    auto plist = [](const fs::path& folder) { return folder / BUNDLE_NAME / "Contents" / "Info.plist"; };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<fs::path> found;
    };
    // When both folders hold a bundle, the system one wins; a system bundle only counts when its
    // Info.plist is not a folder, and a symlink to a regular file counts.
    const Case cases[] = {
        {"neither", [] {}, std::nullopt},
        {"both", [&] { make_bundle(system_applications, "s"), make_bundle(own, "h"); }, final_bundle()},
        {"home only", [&] { make_bundle(own, "h"); }, own / BUNDLE_NAME},
        {"system bundle without Info.plist",
         [&] { make_bundle(system_applications, "s", false), make_bundle(own, "h"); }, own / BUNDLE_NAME},
        {"Info.plist that is a folder",
         [&] {
             make_bundle(system_applications, "s", false);
             fs::create_directories(plist(system_applications));
         },
         std::nullopt},
        {"Info.plist linked to a regular file",
         [&] {
             make_bundle(system_applications, "s", false);
             write_file(temp / "real.plist", "<plist/>");
             fs::create_symlink(temp / "real.plist", plist(system_applications));
         },
         final_bundle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are cleared before each case, so only that case's arrangement is present.
        fs::remove_all(system_applications / BUNDLE_NAME);
        fs::remove_all(own);
        c.arrange();
        EXPECT_EQ(find_installed_bundle(system_applications, home), c.found);
    }
}

}  // namespace
}  // namespace payload
