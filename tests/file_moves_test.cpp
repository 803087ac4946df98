#include "platform/file_moves.hpp"

#include <gtest/gtest.h>

#include "bundle_fixtures.hpp"

namespace platform {
namespace {

using namespace bundle_fixtures;

TEST(FileMoves, ExchangeSwapsTwoFoldersOrSaysItCannot) {
    TempFolder temp;
    write_file(temp / "a" / "which", "a");
    write_file(temp / "b" / "which", "b");

    if (auto error = exchange_paths(temp / "a", temp / "b")) {
        GTEST_SKIP() << "this volume cannot exchange two paths: " << error.message();
    }
    EXPECT_EQ(read_file(temp / "a" / "which"), "b");
    EXPECT_EQ(read_file(temp / "b" / "which"), "a");
    EXPECT_TRUE(exchange_paths(temp / "a", temp / "missing"));
    EXPECT_EQ(rename_path(temp / "missing", temp / "c"),
              std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace platform
