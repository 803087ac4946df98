#include "platform/remove_tree.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;
using test_support::write_file;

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
    EXPECT_FALSE(fs::exists(scratch / "tree" / "loose"));  // all the rest went
}

}  // namespace
}  // namespace platform
