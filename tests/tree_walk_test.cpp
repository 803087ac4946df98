/*
 * Tests walk_tree on a scratch tree holding regular files at three depths, an empty file, a named
 * pipe, and links to a file, to a folder and to nothing. Each test opens the tree's root as a
 * descriptor and hands it to walk_tree with options: walker count, a name to leave out, a judge or
 * a stop source. The returned tally is checked for its byte total, whether the walk stopped, and
 * whether every entry passed the judge.
 */
#include "payload/tree_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/scratch.hpp"

// Built twice: into the in-process tests, and with strict POSIX macros, where
// the listing tells no kinds and the walk reads every kind from the status.
namespace payload {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;
using test_support::write_file;

// 1000 + 2000 + 3000 bytes from a, b and c; the empty file adds nothing, and the 50,000-byte file
// outside is reachable only through links.
constexpr std::uint64_t REGULAR_BYTES = 6000;

// One entry of every kind, 6000 bytes in its regular files, and a large file
// outside it that links point to.
fs::path tree_of_every_kind(const ScratchFolder& temp) {
    auto tree = temp / "tree";
    write_file(tree / "a", std::string(1000, 'a'));
    write_file(tree / "sub" / "b", std::string(2000, 'b'));
    write_file(tree / "sub" / "deeper" / "c", std::string(3000, 'c'));
    write_file(tree / "sub" / "empty", "");
    write_file(temp / "outside" / "large", std::string(50'000, 'x'));
    fs::create_symlink(temp / "outside" / "large", tree / "link-to-file");
    fs::create_directory_symlink(temp / "outside", tree / "sub" / "link-to-folder");
    fs::create_symlink(temp / "missing", tree / "dangling");
    // Throws rather than asserts, since gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    if (::mkfifo((tree / "sub" / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return tree;
}

platform::FileDescriptor open_folder(const fs::path& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder; the result goes to FileDescriptor
    // as returned.
    return platform::FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(TreeWalk, SizesRegularFilesAloneAndNeverFollowsALink) {
    ScratchFolder temp;
    auto tree = tree_of_every_kind(temp);
    // One walker and several must reach the same total.
    for (unsigned walkers : {1u, 3u}) {
        auto tally = walk_tree(open_folder(tree), {.walkers = walkers});
        EXPECT_EQ(tally.bytes, REGULAR_BYTES) << walkers << " walkers";
        EXPECT_FALSE(tally.stopped);
    }
    // Leaving out sub drops b, c, the empty file, the pipe and the folder link, so only a's 1000
    // bytes remain.
    auto without_sub = walk_tree(open_folder(tree), {.leave_out = "sub"});
    EXPECT_EQ(without_sub.bytes, 1000u);
}

TEST(TreeWalk, JudgesEveryEntryOfEveryKind) {
    ScratchFolder temp;
    auto tree = tree_of_every_kind(temp);
    struct Case {
        const char* name;
        bool (*judge)(const struct stat&);
        bool all_fit;
    };
    const Case cases[] = {
        {"everything passes", [](const struct stat&) { return true; }, true},
        {"no pipes", [](const struct stat& s) { return !S_ISFIFO(s.st_mode); }, false},
        {"no links", [](const struct stat& s) { return !S_ISLNK(s.st_mode); }, false},
        {"no empty files", [](const struct stat& s) { return !S_ISREG(s.st_mode) || s.st_size > 0; }, false},
        {"no folders", [](const struct stat& s) { return !S_ISDIR(s.st_mode); }, false},
    };
    for (const auto& c : cases) {
        // The judge's verdict changes only all_judged_fit: the byte total stays 6000 whether or
        // not an entry is judged unfit.
        auto tally = walk_tree(open_folder(tree), {.walkers = 2, .judge = c.judge});
        EXPECT_EQ(tally.all_judged_fit, c.all_fit) << c.name;
        EXPECT_EQ(tally.bytes, REGULAR_BYTES) << c.name;
    }
}

TEST(TreeWalk, GivesUpOnceAskedToStop) {
    ScratchFolder temp;
    auto tree = tree_of_every_kind(temp);
    platform::StopSource stop;
    // A stop source that has not been asked to stop leaves the walk unstopped.
    EXPECT_FALSE(walk_tree(open_folder(tree), {.stop = &stop}).stopped);
    stop.request_stop();
    for (unsigned walkers : {1u, 3u}) {
        // Asked to stop before the walk begins, so no file is sized at all.
        auto tally = walk_tree(open_folder(tree), {.walkers = walkers, .stop = &stop});
        EXPECT_TRUE(tally.stopped) << walkers << " walkers";
        EXPECT_EQ(tally.bytes, 0u) << walkers << " walkers";
    }
}

}  // namespace
}  // namespace payload
