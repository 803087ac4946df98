#include "platform/remove_tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "support/scratch.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;
using test_support::write_file;

// The failure of a removal that left `path` behind for `reason`.
Error leftover(const std::string& path, std::errc reason) {
    auto code = std::make_error_code(reason);
    return Error(path + " (" + code.message() + ")", code);
}

// Runs as root and, through ctest's ordinary-user run, as a user to whom the
// modes below are binding.
TEST(RemoveTree, RemovesFoldersTheArchiveLockedAndNeverFollowsLinks) {
    ScratchFolder scratch;
    auto tree = scratch / "tree";
    write_file(tree / "read-only" / "file", "locked in");
    write_file(tree / "read-only" / "inner" / "deeper" / "file", "locked in too");
    write_file(tree / "no-search" / "file", "unreachable");
    fs::create_directories(tree / "no-access");
    write_file(scratch / "outside" / "kept", "not part of the tree");
    fs::create_directory_symlink(scratch / "outside", tree / "link-to-outside");
    fs::create_symlink(scratch / "missing", tree / "dangling");
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(chmod((tree / "read-only" / "inner").c_str(), 0555), 0);
    ASSERT_EQ(chmod((tree / "read-only").c_str(), 0555), 0);
    ASSERT_EQ(chmod((tree / "no-search").c_str(), 0600), 0);
    ASSERT_EQ(chmod((tree / "no-access").c_str(), 0), 0);
    ASSERT_EQ(chmod(tree.c_str(), 0500), 0);

    EXPECT_TRUE(remove_tree(tree));

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(test_support::read_file(scratch / "outside" / "kept"), "not part of the tree");
}

TEST(RemoveTree, TakesWhatIsThereWhateverItIs) {
    ScratchFolder scratch;
    write_file(scratch / "file", "x");
    write_file(scratch / "target" / "kept", "x");
    fs::create_directory_symlink(scratch / "target", scratch / "link");
    std::string deep = "deep";
    for (int level = 0; level < 300; ++level) deep += "/d";
    write_file(scratch / deep / "bottom", "x");

    for (const char* name : {"file", "link", "deep", "nothing here"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(remove_tree(scratch / name));
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / name)));
    }
    EXPECT_TRUE(fs::exists(scratch / "target" / "kept"));
}

TEST(RemoveTree, SaysWhyWhenSomethingWillNotGo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system inside the tree";
    ScratchFolder scratch;
    auto busy = scratch / "tree" / "mounted";
    write_file(scratch / "tree" / "loose", "x");
    fs::create_directories(busy);
    if (mount("tmpfs", busy.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";

    auto removed = remove_tree(scratch / "tree");
    umount(busy.c_str());

    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code(), std::make_error_code(std::errc::device_or_resource_busy));
    EXPECT_EQ(removed.error().message(),
              "tree/mounted (" + std::make_error_code(std::errc::device_or_resource_busy).message() + ")");
    EXPECT_FALSE(fs::exists(scratch / "tree" / "loose"));  // all the rest went
}

// "tree/d/d/…" with `depth` folders below "tree"; every folder also holds a
// loose file and a small subtree, which must go whatever stays.
fs::path make_chain(const fs::path& top, int depth) {
    auto folder = top;
    for (int level = 0; level <= depth; ++level) {
        write_file(folder / "loose", "x");
        write_file(folder / "side" / "inner" / "file", "x");
        if (level < depth) folder /= "d";
    }
    return folder;
}

std::string chain_name(int depth, const std::string& last) {
    std::string name = "tree";
    for (int level = 0; level < depth; ++level) name += "/d";
    return name + "/" + last;
}

// Counts every removal the tree removal asks for, by entry name, and makes
// entries named "stuck" refuse to go.
struct CountingRemovals {
    std::map<std::string, int> calls;
    int total = 0;

    TreeRemovalOptions options() {
        return {.unlink_at =
                    [this](int folder, const char* name, int flags) {
                        ++calls[name];
                        ++total;
                        if (std::string_view(name) == "stuck") {
                            errno = EPERM;
                            return -1;
                        }
                        return ::unlinkat(folder, name, flags);
                    },
                .shown_in = {}};
    }
};

// Before, every folder above a file that would not go was listed three times
// each time its parent was: a locked file ten folders down took a minute.
TEST(RemoveTree, GivesUpOnWhatWillNotGoTryingEachEntryOnce) {
    for (int depth : {0, 1, 8, 12, 40}) {
        SCOPED_TRACE(depth);
        ScratchFolder scratch;
        write_file(make_chain(scratch / "tree", depth) / "stuck", "will not go");
        CountingRemovals removals;

        auto removed = remove_tree(scratch / "tree", removals.options());

        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), leftover(chain_name(depth, "stuck"), std::errc::operation_not_permitted));
        EXPECT_EQ(removals.calls["stuck"], 1);
        // Each folder on the way: once as an entry, once emptied. Each
        // side folder, loose file and inner file: at most twice.
        EXPECT_LE(removals.calls["d"], 2 * depth);
        EXPECT_LE(removals.total, 2 + 2 * depth + (depth + 1) * 2 * 4);
        auto folder = scratch / "tree";
        for (int level = 0; level <= depth; ++level, folder /= "d") {
            EXPECT_FALSE(fs::exists(folder / "loose"));
            EXPECT_FALSE(fs::exists(folder / "side"));
        }
        EXPECT_TRUE(fs::exists(scratch / chain_name(depth, "stuck")));
    }
}

// A caller that names where the tree lies sees what stayed below that
// place, by either way in; without one, relative to the tree's folder.
TEST(RemoveTree, ShowsWhatStayedWhereTheCallerSaysTheTreeLies) {
    struct Case {
        const char* shown_in;
        const char* stuck_in_tree;
        const char* shown_as;
    };
    const Case cases[] = {
        {"", "tree/d/stuck", "tree/d/stuck"},
        {"/Applications", "tree/d/stuck", "/Applications/tree/d/stuck"},
        {"/Users/someone/Applications/", "tree/d/stuck", "/Users/someone/Applications/tree/d/stuck"},
        {"/Applications", "stuck", "/Applications/stuck"},  // the tree is a single file
    };
    for (const auto& c : cases) {
        for (bool through_descriptor : {false, true}) {
            SCOPED_TRACE(std::string(c.shown_as) + (through_descriptor ? " at a descriptor" : " by path"));
            ScratchFolder scratch;
            auto top = fs::path(c.stuck_in_tree).begin()->string();
            write_file(scratch / c.stuck_in_tree, "will not go");
            CountingRemovals removals;
            auto options = removals.options();
            options.shown_in = c.shown_in;

            Status removed;
            if (through_descriptor) {
                int folder = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(folder, 0);
                removed = remove_tree_at(folder, top, options);
                close(folder);
            } else {
                removed = remove_tree(scratch / top, options);
            }

            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error(), leftover(c.shown_as, std::errc::operation_not_permitted));
            EXPECT_TRUE(fs::exists(scratch / c.stuck_in_tree));
        }
    }
}

// `top`/d/d/…/`file`, `depth` folders below `top`, made one folder at a
// time relative to the one above, as no path to the bottom would be short
// enough for the system to take.
void make_deep_chain(const fs::path& top, int depth, const std::string& file) {
    fs::create_directories(top);
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
        int below = openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        ASSERT_GE(below, 0);
        folder = below;
    }
    int fd = openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    close(fd);
    close(folder);
}

// What the child found: 0 when the tree went as expected, else a code.
int remove_in_child_with_descriptor_limit(const fs::path& tree, rlim_t limit, const std::string& expected_leftover) {
    pid_t child = fork();
    if (child == 0) {
        struct rlimit lower{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lower) != 0) _exit(10);
        CountingRemovals removals;
        auto removed = remove_tree(tree, removals.options());
        if (expected_leftover.empty()) _exit(removed ? 0 : 11);
        if (removed) _exit(12);
        if (removed.error() != leftover(expected_leftover, std::errc::operation_not_permitted)) _exit(13);
        _exit(removals.calls["stuck"] == 1 ? 0 : 14);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The highest descriptor open now, and room for the three a removal needs
// (the top folder, the folder it is in and the one above it).
rlim_t barely_enough_descriptors() {
    int highest = 2;
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    return static_cast<rlim_t>(highest) + 4;
}

// A bundle deeper than the process may open folders at once (a Mac's default
// limit is 256) is removed all the same, or given up on where it will not go.
TEST(RemoveTree, RemovesTreesDeeperThanTheDescriptorLimit) {
    const int depth = 1100;
    struct Case {
        const char* name;
        rlim_t limit;
        bool stuck_at_bottom;
    };
    const Case cases[] = {
        {"256 descriptors", 256, false},
        {"256 descriptors, a file that will not go", 256, true},
        {"barely enough descriptors", barely_enough_descriptors(), false},
        {"barely enough descriptors, a file that will not go", barely_enough_descriptors(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        std::string deep = "tree";
        for (int level = 0; level < depth; ++level) deep += "/d";
        make_deep_chain(scratch / "tree", depth, c.stuck_at_bottom ? "stuck" : "bottom");

        auto expected = c.stuck_at_bottom ? deep + "/stuck" : "";
        EXPECT_EQ(remove_in_child_with_descriptor_limit(scratch / "tree", c.limit, expected), 0);
        EXPECT_EQ(fs::exists(scratch / "tree"), c.stuck_at_bottom);
        // What stays is removed here without the stand-in that keeps it.
        EXPECT_TRUE(remove_tree(scratch / "tree"));
    }
}

// An ordinary user's copy with a folder of root's deep inside: everything
// else goes, at once, and the removal names what stayed.
TEST(RemoveTree, GivesUpOnAnotherUsersFolderDeepInside) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to root inside another user's tree";
    const uid_t user = 65534;
    ScratchFolder scratch;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    auto place = scratch / "place";
    auto bottom = make_chain(place / "tree", 10);
    write_file(bottom / "root-owned" / "file", "root's");
    for (const auto& entry : fs::recursive_directory_iterator(place)) {
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
    }
    ASSERT_EQ(chown(place.c_str(), user, user), 0);
    ASSERT_EQ(chown((bottom / "root-owned").c_str(), 0, 0), 0);
    ASSERT_EQ(chown((bottom / "root-owned" / "file").c_str(), 0, 0), 0);

    pid_t child = fork();
    if (child == 0) {
        if (setgid(user) != 0 || setuid(user) != 0) _exit(10);
        auto removed = remove_tree(place / "tree");
        if (removed) _exit(11);
        _exit(removed.error() == leftover(chain_name(10, "root-owned/file"), std::errc::permission_denied) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(bottom / "root-owned" / "file"));
    EXPECT_FALSE(fs::exists(bottom / "loose"));
    EXPECT_FALSE(fs::exists(place / "tree" / "side"));
}

TEST(RemoveTree, StopsWhenAskedTo) {
    ScratchFolder scratch;
    for (int i = 0; i < 50; ++i) write_file(scratch / "tree" / "folder" / std::to_string(i), "x");
    std::atomic<bool> stop{false};
    int calls = 0;
    TreeRemovalOptions options{.stop = &stop, .unlink_at = [&](int folder, const char* name, int flags) {
                                   if (++calls == 5) stop.store(true);
                                   return ::unlinkat(folder, name, flags);
                               },
                               .shown_in = {}};

    auto removed = remove_tree(scratch / "tree", options);

    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), leftover("tree", std::errc::operation_canceled));
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(fs::exists(scratch / "tree" / "folder"));
}

}  // namespace
}  // namespace platform
