#include "engine/disk.hpp"

#include <gtest/gtest.h>

#include "support/scratch.hpp"

namespace engine {
namespace {

constexpr const char* HEADING = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";

TEST(DfOutput, TakesTheFourthFieldOfTheSecondLine) {
    struct Case {
        std::string output;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {std::string(HEADING) + "/dev/disk1s1 976490576 726490576 250000000 75% /\n", 256000000000ULL},
        {std::string(HEADING) + "   /dev/sda1   100  50  +7 50% /tmp\r\n", 7168},
        {std::string(HEADING) + "/dev/sda1 100 50 - 50% /\n", std::nullopt},
        {std::string(HEADING) + "/dev/sda1 100 50\n", std::nullopt},
        {std::string(HEADING), std::nullopt},
        {"", std::nullopt},
        {std::string(HEADING) + "a b c 18446744073709551615 x\n", std::nullopt},  // × 1024 overflows
        {std::string(HEADING) + "a b c 12x d e\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_df_available(c.output), c.bytes) << c.output;
}

TEST(UnsignedDecimal, AcceptsOnlyPlainDigitsWithinRange) {
    EXPECT_EQ(parse_unsigned_decimal("+123"), 123u);
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "12 MB", " 1", "18446744073709551616", "1e3", "++1"}) {
        EXPECT_FALSE(parse_unsigned_decimal(bad)) << bad;
    }
}

TEST(BytesNeeded, AddsTheReserveAndNeverWraps) {
    EXPECT_EQ(bytes_needed(0, 1400000000), 3547483648ULL);
    EXPECT_EQ(bytes_needed(734003200, 1400000000), 4281486848ULL);
    EXPECT_EQ(bytes_needed(UINT64_MAX - 1, 5), UINT64_MAX);
}

class DiskCheck : public ::testing::Test {
protected:
    std::string df_printing(const std::string& available) {
        return test_support::write_tool(folder / ("df-" + std::to_string(count++)),
                                        "printf 'Filesystem 1024-blocks Used Available Capacity Mounted on\\n"
                                        "/dev/disk1 1 1 " + available + " 1% /\\n'");
    }
    test_support::ScratchFolder folder;
    int count = 0;
};

TEST_F(DiskCheck, ReportsFreeAndNeededWhenThereIsRoom) {
    EXPECT_EQ(check_disk_space(folder.path(), 4281486848ULL, df_printing("250000000")),
              "238.4 GB free · 4.0 GB needed");
    // Exactly enough is enough.
    EXPECT_EQ(check_disk_space(folder.path(), 1024 * 1000, df_printing("1000")), "1000 KB free · 1000 KB needed");
}

TEST_F(DiskCheck, RefusesWhenTheDriveIsTooFull) {
    auto result = check_disk_space(folder.path(), 4281486848ULL, df_printing("3145728"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not enough room. Tessarine Studio needs about 4.0 GB free and this drive has 3.0 GB.");
    EXPECT_FALSE(check_disk_space(folder.path(), 1024 * 1000 + 1, df_printing("1000")));
}

TEST_F(DiskCheck, PassesWhenTheFreeSpaceIsUnknown) {
    auto unknown_line = "Free space unknown · 3.3 GB needed";
    EXPECT_EQ(check_disk_space(folder.path(), 3547483648ULL, df_printing("-")), unknown_line);
    EXPECT_EQ(check_disk_space(folder.path(), 3547483648ULL, (folder / "no-df").string()), unknown_line);
    auto silent = test_support::write_tool(folder / "df-silent", "exit 1");
    EXPECT_EQ(check_disk_space(folder.path(), 3547483648ULL, silent), unknown_line);
    // Not knowing is not "no room", however much the release asks for.
    EXPECT_EQ(check_disk_space(folder.path(), UINT64_MAX, silent), "Free space unknown · 17179869184.0 GB needed");
}

TEST_F(DiskCheck, GivesDfThePosixSwitchAndTheFolder) {
    auto log = folder / "args";
    auto df = test_support::write_tool(folder / "df-args", "printf '%s\\n' \"$@\" > '" + log.string() + "'");
    ASSERT_TRUE(check_disk_space(folder.path(), 1, df));
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "-Pk");
    EXPECT_EQ(second, folder.path().string());
}

}  // namespace
}  // namespace engine
