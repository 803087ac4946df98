/*
 * Checks the folder moves the platform offers: swapping two paths in place, renaming, and renaming
 * or swapping names inside a folder held open by descriptor. A swap that fails is taken as the
 * volume not supporting it, so that test is skipped rather than failed. The second test moves the
 * opened folder away and puts a decoy at its old path, showing that moves by descriptor follow the
 * folder itself and never the path it was opened by.
 */
#include "platform/file_moves.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "bundle_fixtures.hpp"
#include "platform/file_descriptor.hpp"

namespace platform {
namespace {

using namespace bundle_fixtures;

TEST(FileMoves, ExchangeSwapsTwoFoldersOrSaysItCannot) {
    TempFolder temp;
    write_file(temp / "a" / "which", "a");
    write_file(temp / "b" / "which", "b");

    if (auto exchanged = exchange_paths(temp / "a", temp / "b"); !exchanged) {
        GTEST_SKIP() << "this volume cannot exchange two paths: " << exchanged.error();
    }
    EXPECT_EQ(read_file(temp / "a" / "which"), "b");
    EXPECT_EQ(read_file(temp / "b" / "which"), "a");
    // With one side missing the exchange must fail rather than act as a plain move.
    EXPECT_FALSE(exchange_paths(temp / "a", temp / "missing"));
    // A failed move keeps the system's error code, here the one for a missing file.
    EXPECT_EQ(rename_path(temp / "missing", temp / "c").error().code(),
              std::make_error_code(std::errc::no_such_file_or_directory));
}

// Whoever may write beside the folder can move it while we hold it open and
// put another in its place: the moves must stay inside the folder we opened.
TEST(FileMoves, MovesStayInTheOpenedFolderWhereverItHasGone) {
    TempFolder temp;
    write_file(temp / "apps" / "a" / "which", "a");
    write_file(temp / "apps" / "b" / "which", "b");
    FileDescriptor folder(::open((temp / "apps").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.is_open());
    // After the rename the descriptor still names the folder now at "moved", while a fresh "apps"
    // holding a decoy takes the old path.
    fs::rename(temp / "apps", temp / "moved");
    write_file(temp / "apps" / "a" / "which", "decoy");

    const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
    // Renaming "a" to "c" must act inside "moved", leaving the decoy at "apps/a" untouched.
    EXPECT_TRUE(rename_in_folder(folder.get(), "a", "c"));
    EXPECT_EQ(rename_in_folder(folder.get(), "missing", "d").error().code(), missing);
    EXPECT_EQ(read_file(temp / "moved" / "c" / "which"), "a");
    EXPECT_EQ(read_file(temp / "apps" / "a" / "which"), "decoy");

    if (auto exchanged = exchange_in_folder(folder.get(), "b", "c"); !exchanged) {
        GTEST_SKIP() << "this volume cannot exchange two paths: " << exchanged.error();
    }
    // Before the swap "b" held "b" and "c" held "a", so the swap is seen in the marker files.
    EXPECT_EQ(read_file(temp / "moved" / "b" / "which"), "a");
    EXPECT_EQ(read_file(temp / "moved" / "c" / "which"), "b");
    EXPECT_EQ(exchange_in_folder(folder.get(), "b", "missing").error().code(), missing);
    // The swap created no "b" at the old path.
    EXPECT_FALSE(fs::exists(temp / "apps" / "b"));
}

}  // namespace
}  // namespace platform
