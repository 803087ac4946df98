/*
 * Tests the free-space check made before an install. parse_df_available reads the Available column
 * of `df -Pk` output as bytes, and bytes_needed adds the reserve to what a release asks for.
 * check_disk_space and check_install_space run a df program, compare its answer with the need, and
 * return a one-line summary or a refusal. The df program is passed in as a path, so the fixtures
 * write small shell scripts into a scratch folder that print canned output. Free space that cannot
 * be read passes instead of refusing.
 */
#include "engine/disk.hpp"

#include <gtest/gtest.h>

#include "support/scratch.hpp"

namespace engine {
namespace {

using platform::Result;

// The POSIX heading line, which the parser skips; each case appends one data line to it.
constexpr const char* HEADING = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";

// The column is found from the capacity field ending in "%", not by counting from the left. That
// is why spaces in a device name or mount point shift nothing. Available blocks are in KB:
// 250000000 × 1024 = 256000000000 bytes, and "+7" gives 7168. A line without a device name,
// without a capacity field, or with a non-numeric or overflowing count yields nullopt.
TEST(DfOutput, TakesTheAvailableColumnOfTheSecondLine) {
    struct Case {
        std::string line;  // the data line, after the heading
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"/dev/disk1s1 976490576 726490576 250000000 75% /\n", 256000000000ULL},
        {"   /dev/sda1   100  50  +7 50% /tmp\r\n", 7168},
        // The Mac's `df -Pk`, its system volume and an external one.
        {"/dev/disk3s1s1 482797652 10176644 234076384 5% /\n", 234076384ULL * 1024},
        {"/dev/disk4s2 1953480704 1023410176 930070528 53% /Volumes/Scratch Disk\n", 930070528ULL * 1024},
        // Spaces in the device's name shift no column: read from the capacity column.
        {"Scratch Disk 1000 1 999 1% /Volumes/Scratch Disk\n", 999 * 1024},
        {"My Scratch Disk Two 1000 1 999 1% /Volumes/My Scratch Disk Two\n", 999 * 1024},
        {"//me@nas.local/Photo 2024 3000 2000 1000 67% /Volumes/Photo 2024\n", 1000 * 1024},
        // Capacity-like fields in the mount point come after the real one.
        {"/dev/disk5 1000 500 400 56% /Volumes/50 60 70 80% full\n", 400 * 1024},
        {"map auto_home 0 0 0 100% /System/Volumes/Data/home\n", 0},
        {"/dev/sda1 100 50 - 50% /\n", std::nullopt},
        {"proc - - - - /proc\n", std::nullopt},
        {"/dev/sda1 100 50\n", std::nullopt},
        {"a b c 250000000\n", std::nullopt},  // no capacity column: not the POSIX shape
        {"100 50 7 50% /\n", std::nullopt},   // no device name
        {"", std::nullopt},
        {"a b c 18446744073709551615 1% x\n", std::nullopt},  // × 1024 overflows
        {"a b c 12x 5% e\n", std::nullopt},
        {"a b c 12 5 % e\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_df_available(HEADING + c.line), c.bytes) << c.line;
    // A heading with no data line, and empty output, are both unknown.
    EXPECT_EQ(parse_df_available(HEADING), std::nullopt);
    EXPECT_EQ(parse_df_available(""), std::nullopt);
}

// A single leading "+" is allowed. Any other sign, a space, an exponent, or a value above
// UINT64_MAX is refused.
TEST(UnsignedDecimal, AcceptsOnlyPlainDigitsWithinRange) {
    EXPECT_EQ(parse_unsigned_decimal("+123"), 123u);
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "12 MB", " 1", "18446744073709551616", "1e3", "++1"}) {
        EXPECT_FALSE(parse_unsigned_decimal(bad)) << bad;
    }
}

// The reserve is 2147483648 bytes: 0 + 1400000000 + 2147483648 = 3547483648, and 734003200 +
// 1400000000 + 2147483648 = 4281486848. A sum past UINT64_MAX stays at UINT64_MAX.
TEST(BytesNeeded, AddsTheReserveAndNeverWraps) {
    EXPECT_EQ(bytes_needed(0, 1400000000), 3547483648ULL);
    EXPECT_EQ(bytes_needed(734003200, 1400000000), 4281486848ULL);
    EXPECT_EQ(bytes_needed(UINT64_MAX - 1, 5), UINT64_MAX);
}

class DiskCheck : public ::testing::Test {
protected:
    // Writes a fresh script for each call; count keeps the names apart. "%%" is printf's escape
    // for a literal "%" in the capacity column.
    std::string df_printing(const std::string& available) {
        return test_support::write_tool(folder / ("df-" + std::to_string(count++)),
                                        "printf 'Filesystem 1024-blocks Used Available Capacity Mounted on\\n"
                                        "/dev/disk1 1 1 " + available + " 1%% /\\n'");
    }
    test_support::ScratchFolder folder;
    int count = 0;
};

TEST_F(DiskCheck, ReportsFreeAndNeededWhenThereIsRoom) {
    // 250000000 KB is 238.4 GB, and 4281486848 bytes rounds to 4.0 GB in the summary.
    EXPECT_EQ(check_disk_space(folder.path(), 4281486848ULL, df_printing("250000000")),
              "238.4 GB free · 4.0 GB needed");
    // Exactly enough is enough.
    EXPECT_EQ(check_disk_space(folder.path(), 1024 * 1000, df_printing("1000")), "1000 KB free · 1000 KB needed");
}

TEST_F(DiskCheck, RefusesWhenTheDriveIsTooFull) {
    // 3145728 KB is exactly 3.0 GB, short of the 4.0 GB needed.
    auto result = check_disk_space(folder.path(), 4281486848ULL, df_printing("3145728"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not enough room. Tessarine Studio needs about 4.0 GB free and this drive has 3.0 GB.");
    // One byte over the free space is refused, so the comparison is free ≥ needed.
    EXPECT_FALSE(check_disk_space(folder.path(), 1024 * 1000 + 1, df_printing("1000")));
}

TEST_F(DiskCheck, PassesWhenTheFreeSpaceIsUnknown) {
    auto unknown_line = "Free space unknown · 3.3 GB needed";
    // Three ways to get no reading: a "-" in the column, a df path that does not exist, and a df
    // that exits with failure. Each produces the same "unknown" summary.
    EXPECT_EQ(check_disk_space(folder.path(), 3547483648ULL, df_printing("-")), unknown_line);
    EXPECT_EQ(check_disk_space(folder.path(), 3547483648ULL, (folder / "no-df").string()), unknown_line);
    auto silent = test_support::write_tool(folder / "df-silent", "exit 1");
    EXPECT_EQ(check_disk_space(folder.path(), 3547483648ULL, silent), unknown_line);
    // Not knowing is not "no room", however much the release asks for.
    EXPECT_EQ(check_disk_space(folder.path(), UINT64_MAX, silent), "Free space unknown · 17179869184.0 GB needed");
}

// A df stand-in that answers for two drives: `working_blocks` for a folder
// under "working", `applications_blocks` for any other; "-" for unknown.
class TwoDrives : public DiskCheck {
protected:
    // The script switches on "$2", the folder, since the first argument is "-Pk". The working
    // drive's line carries spaces in both device name and mount point.
    std::string df_for(const std::string& working_blocks, const std::string& applications_blocks) {
        return test_support::write_tool(
            folder / ("df-two-" + std::to_string(count++)),
            "echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
            "case \"$2\" in\n"
            "  */working) echo \"Temp Disk 1 1 " + working_blocks + " 1% /Volumes/Temp Disk\" ;;\n"
            "  *) echo \"/dev/disk1 1 1 " + applications_blocks + " 1% /\" ;;\n"
            "esac");
    }
    // The first path is the download's drive and the second the application's, as the checks below
    // read them.
    InstallFolders folders{folder / "working", folder / "Applications"};
};

TEST_F(TwoDrives, EachDriveMustHoldWhatGoesThere) {
    constexpr std::uint64_t MB = 1024 * 1024;
    const auto working = folders.working.string();
    const auto applications = folders.applications.string();
    struct Case {
        const char* what;
        std::string working_blocks;
        std::string applications_blocks;
        std::uint64_t expected;
        Result<std::string> result;
    };
    // Exactly enough KB for the application drive: the reserve plus 100 MB, shown as 2.1 GB.
    const std::string reserve_and_100_mb = std::to_string((DISK_RESERVE + 100 * MB) / 1024);
    // In the separate case, the download's drive must hold the expected length. When that length
    // is 0, it must hold the reserve instead (2.0 GB). The application's drive must hold the
    // application plus the reserve. A drive one KB short is refused even though rounding shows
    // equal figures.
    const Case cases[] = {
        {"a small temporary drive holds the archive", "65536", reserve_and_100_mb, 64 * MB,
         "Download: 64 MB free · 64 MB needed — Applications: 2.1 GB free · 2.1 GB needed"},
        {"one kilobyte short for the archive", "65535", reserve_and_100_mb, 64 * MB,
         platform::failure("Not enough room. The download needs about 64 MB free in " + working +
                           " and that drive has 64 MB.")},
        {"the reserve stands in for an unknown length", "65536", reserve_and_100_mb, 0,
         platform::failure("Not enough room. The download needs about 2.0 GB free in " + working +
                           " and that drive has 64 MB.")},
        {"an unknown length on a drive with the reserve", std::to_string(DISK_RESERVE / 1024), reserve_and_100_mb, 0,
         "Download: 2.0 GB free · 2.0 GB needed — Applications: 2.1 GB free · 2.1 GB needed"},
        {"one kilobyte short for the application", "65536", std::to_string((DISK_RESERVE + 100 * MB) / 1024 - 1),
         64 * MB,
         platform::failure("Not enough room. Tessarine Studio needs about 2.1 GB free in " + applications +
                           " and that drive has 2.1 GB.")},
        {"unknown on both drives", "-", "-", 64 * MB,
         "Download: free space unknown · 64 MB needed — Applications: free space unknown · 2.1 GB needed"},
    };
    for (const auto& c : cases) {
        auto df = df_for(c.working_blocks, c.applications_blocks);
        EXPECT_EQ(check_install_space(folders, Drives::separate, c.expected, 100 * MB, df), c.result) << c.what;
    }
}

// On one drive nothing changes: the download, the application and the
// reserve must all fit on the working folder's drive.
TEST_F(TwoDrives, OnOneDriveTheWholeNeedIsCheckedOnce) {
    constexpr std::uint64_t MB = 1024 * 1024;
    // Shared: one reading of the working drive must cover 64 MB + 100 MB + reserve, shown as 2.2
    // GB. The applications answer is ignored, as the "1" and "999999999" values show.
    auto df = df_for(std::to_string((DISK_RESERVE + 164 * MB) / 1024), "1");
    EXPECT_EQ(check_install_space(folders, Drives::shared, 64 * MB, 100 * MB, df), "2.2 GB free · 2.2 GB needed");
    df = df_for(std::to_string((DISK_RESERVE + 164 * MB) / 1024 - 1), "999999999");
    EXPECT_EQ(check_install_space(folders, Drives::shared, 64 * MB, 100 * MB, df),
              platform::failure(
                  "Not enough room. Tessarine Studio needs about 2.2 GB free and this drive has 2.2 GB."));
}

// drives_of compares the file systems of the two folders, so both must exist first.
TEST_F(TwoDrives, FoldersOfOneFileSystemShareADrive) {
    std::filesystem::create_directories(folders.working);
    std::filesystem::create_directories(folders.applications);
    EXPECT_EQ(drives_of(folders), Drives::shared);
    // /proc is a file system of its own on every Linux.
    EXPECT_EQ(drives_of({folders.working, "/proc"}), Drives::separate);
    // A folder that cannot be looked at gets the one-drive check.
    EXPECT_EQ(drives_of({folders.working, folder / "missing"}), Drives::shared);
}

// The stub prints nothing to stdout, so free space is unknown and the check passes. Its log then
// shows the arguments one per line: "-Pk" first, then the folder.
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
