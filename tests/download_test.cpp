#include "payload/download.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <random>
#include <regex>
#include <thread>

#include "payload/archive_name.hpp"
#include "payload/file_digest.hpp"
#include "payload/transfer_rate.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"
#include "support/small_drive.hpp"

namespace payload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::RecordingChannel;
using test_support::ReleaseServer;
using test_support::write_file;

constexpr const char* ARCHIVE_PATH = "/studio/releases/studio-2.1.0.tar.gz";
constexpr std::uint64_t DOWNLOAD_STEP = 1;

std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Everything in the open file from its first byte.
std::string read_whole(int descriptor) {
    std::string bytes;
    char buffer[65536];
    for (off_t offset = 0;;) {
        auto count = pread(descriptor, buffer, sizeof buffer, offset);
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

// Step 0 "prepare" and step 1 "download", equal weights: the download's
// fraction f shows as a percentage of 50 + 50 f.
engine::StepPlan two_step_plan() {
    return {{{"prepare", "Preparing", 1}, {"download", "Downloading Tessarine Studio", 1}}, 2};
}

double fraction_of(const nlohmann::ordered_json& record) { return record["pct"].get<double>() / 50.0 - 1.0; }

// Caps the size of every file this process writes while it lives: a write
// past `bytes` fails with "File too large" instead of reaching the disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = saved_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// ---------------------------------------------------------------- pure rules

TEST(ArchiveName, IsTheDecodedLastSegmentOrTheFallback) {
    struct Case {
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        {"https://cdn.example.com/studio/studio-2.1.0.tar.gz", "studio-2.1.0.tar.gz"},
        {"https://cdn.example.com/studio/", "Tessarine Studio.app.tar.gz"},
        {"https://cdn.example.com/%41pp.tar.gz", "App.tar.gz"},
        {"https://cdn.example.com/%zz.tar.gz", "%zz.tar.gz"},
        {"https://cdn.example.com/..%2Fx", "Tessarine Studio.app.tar.gz"},
        {"https://cdn.example.com/%2e%2E", "Tessarine Studio.app.tar.gz"},
        {"https://cdn.example.com/.", "Tessarine Studio.app.tar.gz"},
        {"https://cdn.example.com/a%00b.tar.gz", "Tessarine Studio.app.tar.gz"},
        {"https://cdn.example.com/%C3%A9t%C3%A9.tar.gz", "\u00e9t\u00e9.tar.gz"},
        {"https://cdn.example.com/%ff%41.tar.gz", "%ff%41.tar.gz"},  // not UTF-8: left undecoded
        {"https://cdn.example.com/a.tar.gz?token=1#x", "a.tar.gz?token=1#x"},
        {"https://cdn.example.com/50%", "50%"},
        {"https://cdn.example.com/%4", "%4"},
        {"https://cdn.example.com/%%41", "%A"},
        {"studio.tar.gz", "studio.tar.gz"},
        {"", "Tessarine Studio.app.tar.gz"},
        // Names that would not show as written in a message: controls, separators, invisible formatting.
        {"https://cdn.example.com/studio%0A.tar.gz", "Tessarine Studio.app.tar.gz"},      // line feed
        {"https://cdn.example.com/studio%0D.tar.gz", "Tessarine Studio.app.tar.gz"},      // carriage return
        {"https://cdn.example.com/studio%09.tar.gz", "Tessarine Studio.app.tar.gz"},      // tab
        {"https://cdn.example.com/%1B%5B31mstudio.tar.gz", "Tessarine Studio.app.tar.gz"},  // escape
        {"https://cdn.example.com/studio%7F.tar.gz", "Tessarine Studio.app.tar.gz"},      // DEL
        {"https://cdn.example.com/studio%C2%85.tar.gz", "Tessarine Studio.app.tar.gz"},   // NEL, a C1 control
        {"https://cdn.example.com/studio%C2%9B.tar.gz", "Tessarine Studio.app.tar.gz"},   // CSI, a C1 control
        {"https://cdn.example.com/studio\x9b.tar.gz", "Tessarine Studio.app.tar.gz"},    // raw C1 byte
        {"https://cdn.example.com/studio%E2%80%AEzg.rat.tar.gz", "Tessarine Studio.app.tar.gz"},  // RLO
        {"https://cdn.example.com/studio%E2%81%A6.tar.gz", "Tessarine Studio.app.tar.gz"},  // LRI
        {"https://cdn.example.com/studio%E2%80%8B.tar.gz", "Tessarine Studio.app.tar.gz"},  // zero-width space
        {"https://cdn.example.com/studio%E2%80%A8.tar.gz", "Tessarine Studio.app.tar.gz"},  // line separator
        {"https://cdn.example.com/%EF%BB%BFstudio.tar.gz", "Tessarine Studio.app.tar.gz"},  // byte order mark
        {"https://cdn.example.com/studio%C2%AD.tar.gz", "Tessarine Studio.app.tar.gz"},   // soft hyphen
        {"https://cdn.example.com/studio%F3%A0%80%81.tar.gz", "Tessarine Studio.app.tar.gz"},  // tag character
        {"https://cdn.example.com/studio\x7f.tar.gz", "Tessarine Studio.app.tar.gz"},    // raw DEL
        // Visible characters either side of those ranges stay.
        {"https://cdn.example.com/studio%C2%A0%E2%80%94%E2%80%A7.tar.gz", "studio\u00a0\u2014\u2027.tar.gz"},
        {"https://cdn.example.com/studio\xa0.tar.gz", "studio\xa0.tar.gz"},  // raw Latin-1 byte, not a control
    };
    for (const auto& c : cases) EXPECT_EQ(archive_name_from_url(c.url), c.name) << c.url;
}

// A folder entry holds 255 bytes of name: the archive's and its partial
// file's ("….part") must both fit, else the fallback name is taken.
TEST(ArchiveName, TakesTheFallbackForNamesTooLongForAFolderEntry) {
    const std::string fallback = "Tessarine Studio.app.tar.gz";
    auto long_name = [](std::size_t bytes, const std::string& ending) {
        return std::string(bytes - ending.size(), 'a') + ending;
    };
    struct Case {
        std::string segment;
        std::string name;
    };
    const Case cases[] = {
        // ".gz" becomes ".part": the partial name is 2 bytes longer.
        {long_name(253, ".tar.gz"), long_name(253, ".tar.gz")},
        {long_name(254, ".tar.gz"), fallback},
        // No "." at all: ".part" is added.
        {long_name(250, ""), long_name(250, "")},
        {long_name(251, ""), fallback},
        // An extension as long as "part": the archive's own length decides.
        {long_name(255, ".tar.zstd"), long_name(255, ".tar.zstd")},
        {long_name(256, ".tar.zstd"), fallback},
        // A longer one: the partial name is shorter.
        {long_name(255, ".tar.bzip2"), long_name(255, ".tar.bzip2")},
        {long_name(256, ".tar.bzip2"), fallback},
        // The decoded name counts, not the escaped one: 750 bytes decode to 250.
        {[] {
             std::string escaped;
             for (int i = 0; i < 243; ++i) escaped += "%41";
             return escaped + ".tar.gz";
         }(),
         std::string(243, 'A') + ".tar.gz"},
        // A signed CDN address: the query is part of the last segment.
        {"studio-2.1.0.tar.gz?Expires=1767225600&Signature=" + std::string(300, 'Q') + "&Key-Pair-Id=K2", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment.size());
        EXPECT_EQ(archive_name_from_url("https://cdn.example.com/studio/" + c.segment), c.name);
    }
}

TEST(PartialPath, ReplacesOnlyTheLastExtension) {
    struct Case {
        const char* archive;
        const char* partial;
    };
    const Case cases[] = {
        {"/tmp/w/studio-2.1.0.tar.gz", "/tmp/w/studio-2.1.0.tar.part"},
        {"/tmp/w/archive", "/tmp/w/archive.part"},
        {"/tmp/w/Tessarine Studio.app.tar.gz", "/tmp/w/Tessarine Studio.app.tar.part"},
        {"/tmp/w.d/archive", "/tmp/w.d/archive.part"},
        {"/tmp/w/trailing.", "/tmp/w/trailing.part"},
    };
    for (const auto& c : cases) EXPECT_EQ(partial_path_for(c.archive), fs::path(c.partial)) << c.archive;
}

TEST(TimeLeft, FollowsTheThresholds) {
    constexpr double SPEED = 1024.0 * 1024.0;  // one MiB a second: R = t MiB
    constexpr std::uint64_t MIB = 1024 * 1024;
    struct Case {
        double speed;
        std::uint64_t remaining;
        const char* text;
    };
    const Case cases[] = {
        {SPEED, 0, "a few seconds"},
        {SPEED, 20 * MIB, "a few seconds"},
        {SPEED, 21 * MIB - 1, "a few seconds"},  // 20.99 s truncates to 20
        {SPEED, 21 * MIB, "under a minute"},
        {SPEED, 90 * MIB, "under a minute"},
        {SPEED, 91 * MIB, "about 2 minutes"},
        {SPEED, 120 * MIB, "about 2 minutes"},
        {SPEED, 121 * MIB, "about 3 minutes"},
        {SPEED, 5400 * MIB, "about 90 minutes"},
        {SPEED, 5401 * MIB, "about 2 hours"},
        {SPEED, 7200 * MIB, "about 2 hours"},
        {SPEED, 7201 * MIB, "about 3 hours"},
        {1024.0, 20 * 1024, "a few seconds"},
        {1024.0, 21 * 1024, "under a minute"},
        {1023.999, 0, "a moment"},
        {1023.999, 1ULL << 40, "a moment"},
        {0.0, 5, "a moment"},
        {1024.0, UINT64_MAX, "about 5003999585968 hours"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_left_text(c.speed, c.remaining), c.text) << c.speed << " B/s, " << c.remaining << " B";
    }
}

TEST(SpeedText, SwitchesToMegabytesAtOneMebibyte) {
    struct Case {
        double speed;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0 KB/s"},
        {511.0, "0 KB/s"},
        {512.0, "0 KB/s"},  // exactly half: to the even digit
        {1536.0, "2 KB/s"},
        {2560.0, "2 KB/s"},
        {1048575.0, "1024 KB/s"},
        {1048576.0, "1.0 MB/s"},
        {1.25 * 1048576.0, "1.2 MB/s"},
        {12.34 * 1048576.0, "12.3 MB/s"},
        {1500.0 * 1048576.0, "1500.0 MB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(speed_text(c.speed), c.text) << c.speed;
}

TEST(SpeedWindow, ExactlyThreeSecondsContinuesAndOneNanosecondMoreRestarts) {
    TransferClock::time_point start{};
    SpeedWindow kept(start, 0);
    EXPECT_DOUBLE_EQ(kept.sample(start + 3s, 3'000'000), 1'000'000.0);
    EXPECT_EQ(kept.start(), start);
    // Still measured from the original start.
    EXPECT_DOUBLE_EQ(kept.sample(start + 3s, 6'000'000), 2'000'000.0);

    SpeedWindow restarted(start, 0);
    auto later = start + 3s + 1ns;
    // The report that restarts the window still uses the old window.
    EXPECT_NEAR(restarted.sample(later, 3'000'000), 1'000'000.0, 0.001);
    EXPECT_EQ(restarted.start(), later);
    // The next report counts from the restart only.
    EXPECT_DOUBLE_EQ(restarted.sample(later + 1s, 3'500'000), 500'000.0);
}

TEST(SpeedWindow, CountsAtLeastOneMillisecond) {
    TransferClock::time_point start{};
    SpeedWindow window(start, 1000);
    EXPECT_DOUBLE_EQ(window.sample(start, 2000), 1'000'000.0);
    EXPECT_DOUBLE_EQ(window.sample(start + 500us, 2000), 1'000'000.0);
}

// ---------------------------------------------------------------- working folder

// The scratch folder stands in for the temporary folder.
class WorkingFolderTest : public ::testing::Test {
protected:
    test_support::ScratchFolder folder;
};

TEST_F(WorkingFolderTest, IsMadeInTheTemporaryFolderAndKeptWithItsContents) {
    {
        // Private to this user whatever the umask, so that the next run accepts it.
        auto previous_mask = umask(0);
        auto made = create_working_folder(folder.path());
        umask(previous_mask);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->path(), folder.path() / "Tessarine Studio Setup");
        struct stat status {};
        ASSERT_EQ(stat(made->path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        write_file(made->path() / "left.tar.gz", "earlier");
    }  // its lock ends here
    auto again = create_working_folder(folder.path());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_file(again->path() / "left.tar.gz"), "earlier");
}

// The temporary folder comes from the environment: a failure names the
// folder, so that the user can find what is wrong with it.
TEST_F(WorkingFolderTest, FailsNamingTheFolder) {
    const auto in_the_way = folder / "Tessarine Studio Setup";
    struct Case {
        const char* what;
        fs::path temporary;
        std::function<void()> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"no temporary folder", folder / "missing", [] {},
         "Could not create a working folder. The temporary folder " + (folder / "missing").string() +
             " does not exist."},
        {"a file as the temporary folder", folder / "a-file", [&] { write_file(folder / "a-file", "x"); },
         "Could not create a working folder. The temporary folder " + (folder / "a-file").string() +
             " is not a folder."},
        {"an empty name", fs::path(), [] {},
         "Could not create a working folder. The temporary folder is set to an empty name (check TMPDIR)."},
        {"a file in the working folder's place", folder.path(), [&] { write_file(in_the_way, "in the way"); },
         "Could not create a working folder. " + in_the_way.string() + " is not a folder."},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto made = create_working_folder(c.temporary);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error(), c.error) << c.what;
    }
}

TEST_F(WorkingFolderTest, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason) {
    if (geteuid() == 0) GTEST_SKIP() << "root may create a folder anywhere";
    fs::create_directory(folder / "closed");
    fs::permissions(folder / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    auto made = create_working_folder(folder / "closed");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Could not create a working folder. " +
                                (folder / "closed/Tessarine Studio Setup").string() + ": " +
                                std::make_error_code(std::errc::permission_denied).message());
}

// ---------------------------------------------------------------- against the server

class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() : page(std::make_shared<RecordingChannel>()), reporter(page), plan(two_step_plan()) {
        settings.ca_bundle = server.ca_bundle();
        settings.timeouts.connect = 10s;
        archive = folder.path() / "studio-2.1.0.tar.gz";
    }

    // The archive's name inside the working folder.
    std::string archive_name() const { return archive.lexically_relative(folder.path()).string(); }

    platform::Result<ArchiveFile> download(std::uint64_t expected, const std::string& path = ARCHIVE_PATH) {
        return download_archive(run(), http, server.url(path), {working, archive_name()}, expected);
    }

    RunContext run() { return {reporter, plan, cancel, settings}; }

    std::optional<ArchiveFile> reuse(std::uint64_t expected, const std::string& signature) {
        return reuse_existing_archive(run(), {working, archive_name()}, expected, {signature, ""},
                                      ReleaseIdentity{"2.1.0", "darwin-x86_64", "stable"});
    }

    ReleaseServer server;
    platform::HttpClient http;
    test_support::ScratchFolder folder;
    WorkingFolder working{folder.path(), platform::FileDescriptor(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
    std::shared_ptr<RecordingChannel> page;
    engine::ProgressReporter reporter;
    engine::StepPlan plan;
    engine::InstallSettings settings;
    std::atomic<bool> cancel{false};
    fs::path archive;
};

TEST_F(DownloadTest, ProbeReadsAStrictContentLengthElseTheFallback) {
    server.put_file(ARCHIVE_PATH, "12345");
    struct Case {
        nlohmann::json header;  // the HEAD's content-length; null: none sent
        std::uint64_t fallback;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"5", 999, 5},
        {"+123", 999, 123},
        {"0", 999, 0},
        {"18446744073709551615", 999, 18446744073709551615ULL},
        {"18446744073709551616", 999, 999},
        {"-1", 999, 999},
        {"", 999, 999},
        {"+", 999, 999},
        {"12 MB", 999, 999},
        {"0x10", 999, 999},
        {nullptr, 999, 999},
        {nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        server.set_rule(ARCHIVE_PATH, {{"head_content_length", c.header}});
        auto length = probe_download_length(http, server.url(ARCHIVE_PATH), c.fallback, cancel, settings);
        ASSERT_TRUE(length) << c.header << ": " << length.error();
        EXPECT_EQ(*length, c.expected) << c.header;
    }
}

TEST_F(DownloadTest, ProbeFailsWhenTheServerRefusesHead) {
    server.put_file(ARCHIVE_PATH, "12345");
    server.set_rule(ARCHIVE_PATH, {{"head_status", 405}});
    auto length = probe_download_length(http, server.url(ARCHIVE_PATH), 5, cancel, settings);
    ASSERT_FALSE(length);
    EXPECT_EQ(length.error(),
              "Could not reach the download. HTTP status 405 Method Not Allowed for " + server.url(ARCHIVE_PATH));
}

TEST_F(DownloadTest, StoresTheBodyAtTheArchivePathReplacingAnOlderFile) {
    auto bytes = random_bytes(5 * 1024 * 1024 + 3, 11);
    server.put_file(ARCHIVE_PATH, bytes);
    write_file(archive, "an older archive");
    auto done = download(bytes.size());
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(read_file(archive) == bytes);
    EXPECT_FALSE(fs::exists(partial_path_for(archive)));
    // What comes back is the file that received the bytes, whatever the name
    // holds afterwards.
    write_file(folder / "swapped", "not the download");
    fs::rename(folder / "swapped", archive);
    EXPECT_TRUE(read_whole(done->descriptor()) == bytes);
}

// The digest the signature check relies on is taken from the bytes as they
// are written: it must be the digest of the file, however the body arrived.
TEST_F(DownloadTest, TheDigestTakenWhileWritingIsTheFilesOwn) {
    struct Case {
        const char* name;
        std::size_t length;
        nlohmann::json rule;
    };
    const Case cases[] = {
        {"fast, round the digest's buffers many times", 9 * 1024 * 1024 + 5, nlohmann::json::object()},
        {"in small pieces", 150'000, {{"rate", 300'000}}},
        {"chunked framing", 3 * 1024 * 1024, {{"chunked", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.put_file(ARCHIVE_PATH, random_bytes(c.length, 24));
        server.set_rule(ARCHIVE_PATH, c.rule);
        auto done = download(c.length);
        ASSERT_TRUE(done) << done.error();
        auto taken = done->written_digest();
        ASSERT_TRUE(taken.has_value());
        auto read_back = blake2b512_of_descriptor(done->descriptor());
        ASSERT_TRUE(read_back) << read_back.error();
        EXPECT_EQ(*taken, *read_back);
    }
}

TEST_F(DownloadTest, OneByteMoreOrLessThanExpectedDeletesThePartialFile) {
    auto bytes = random_bytes(3 * 1024 * 1024, 12);
    server.put_file(ARCHIVE_PATH, bytes);
    write_file(archive, "an older archive");
    struct Case {
        std::uint64_t expected;
        const char* message;
    };
    const Case cases[] = {
        {bytes.size() + 1,
         "The download stopped early — 3 MB of 3 MB arrived. Check the connection and try again."},
        // One byte more is stopped as it arrives, with a message of its own.
        {bytes.size() - 1,
         "The download was larger than announced — more than 3 MB arrived. Check the connection and try again."},
        {1 << 30, "The download stopped early — 3 MB of 1.0 GB arrived. Check the connection and try again."},
        {1000 * 1024,
         "The download was larger than announced — more than 1000 KB arrived. Check the connection and try again."},
    };
    for (const auto& c : cases) {
        auto done = download(c.expected);
        ASSERT_FALSE(done) << c.expected;
        EXPECT_EQ(done.error(), c.message);
        EXPECT_FALSE(fs::exists(partial_path_for(archive)));
        EXPECT_EQ(read_file(archive), "an older archive");
    }
}

TEST_F(DownloadTest, AnUnknownLengthAcceptsAnyBodyAndReportsTheShortForm) {
    auto bytes = random_bytes(100'000, 13);
    server.put_file(ARCHIVE_PATH, bytes);
    server.set_rule(ARCHIVE_PATH, {{"rate", 100'000}});  // about a second: several reports
    auto done = download(0);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(read_file(archive) == bytes);

    auto records = page->records();
    ASSERT_FALSE(records.empty());
    const std::regex short_form(R"(\d+ KB · \d+ KB/s)");
    for (const auto& record : records) {
        EXPECT_EQ(record["step"], DOWNLOAD_STEP);
        EXPECT_EQ(record["title"], "Downloading Tessarine Studio");
        EXPECT_TRUE(std::regex_match(record["detail"].get<std::string>(), short_form)) << record["detail"];
        EXPECT_DOUBLE_EQ(fraction_of(record), 0.0);
    }
}

TEST_F(DownloadTest, AKnownLengthReportsReceivedSpeedAndTimeLeft) {
    auto bytes = random_bytes(100'000, 14);
    server.put_file(ARCHIVE_PATH, bytes);
    server.set_rule(ARCHIVE_PATH, {{"rate", 100'000}});
    auto done = download(bytes.size());
    ASSERT_TRUE(done) << done.error();

    auto records = page->records();
    ASSERT_FALSE(records.empty());
    const std::regex long_form(R"((\d+) KB of 98 KB · \d+ KB/s · (a few seconds|a moment) left)");
    double previous = 0;
    for (const auto& record : records) {
        std::smatch parts;
        auto detail = record["detail"].get<std::string>();
        ASSERT_TRUE(std::regex_match(detail, parts, long_form)) << detail;
        auto fraction = fraction_of(record);
        EXPECT_GT(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
        EXPECT_GE(fraction, previous);
        previous = fraction;
        // The fraction is the received count shown, as exactly as the KB rounding allows.
        EXPECT_NEAR(fraction * bytes.size() / 1024.0, std::stod(parts[1]), 0.5 + 1e-9);
    }
}

TEST_F(DownloadTest, AFastTransferSendsNoReport) {
    auto bytes = random_bytes(8'000, 15);  // arrives with the first read
    server.put_file(ARCHIVE_PATH, bytes);
    auto done = download(bytes.size());
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(page->records().empty());
}

// The request itself sees the flag before the server has answered: like any
// download that does not start, it creates no partial file and leaves the
// folder as it was.
TEST_F(DownloadTest, CancelBeforeTheServerAnswersCreatesNoPartialFile) {
    server.put_file(ARCHIVE_PATH, random_bytes(100'000, 16));
    write_file(archive, "an older archive");
    write_file(partial_path_for(archive), "left by an earlier run");
    cancel = true;
    auto done = download(100'000);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().is_cancelled());
    EXPECT_EQ(read_file(partial_path_for(archive)), "left by an earlier run");
    EXPECT_EQ(read_file(archive), "an older archive");
    EXPECT_TRUE(page->records().empty());
}

TEST_F(DownloadTest, CancelDuringTheTransferStopsAtTheNextChunk) {
    server.put_file(ARCHIVE_PATH, random_bytes(200'000, 17));
    // Half the body, then nothing more until the cancellation is in.
    server.set_rule(ARCHIVE_PATH, {{"hold_after", 100'000}});
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        auto partial = partial_path_for(archive);
        std::error_code unknown;
        while (!finished && !(fs::file_size(partial, unknown) > 0 && !unknown)) std::this_thread::sleep_for(5ms);
        cancel = true;
        server.clear_rules();
    });
    auto done = download(200'000);
    finished = true;
    canceller.join();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().is_cancelled());
    EXPECT_FALSE(fs::exists(partial_path_for(archive)));
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(DownloadTest, ARequestThatFailsCreatesNoPartialFile) {
    auto done = download(100, "/studio/releases/missing.tar.gz");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "The download would not start. HTTP status 404 Not Found for " +
                                server.url("/studio/releases/missing.tar.gz"));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(DownloadTest, AnUncreatablePartialFileIsATemporaryFolderFailure) {
    server.put_file(ARCHIVE_PATH, "12345");
    archive = folder.path() / "gone" / "studio-2.1.0.tar.gz";
    auto done = download(5);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Could not write to the temporary folder. " +
                                std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Nothing resumes a partial download, so a transfer that fails removes what
// it wrote; the older archive stays as it was.
TEST_F(DownloadTest, EveryFailedTransferRemovesThePartialFile) {
    const auto url = server.url(ARCHIVE_PATH);
    server.put_file(ARCHIVE_PATH, random_bytes(600'000, 18));
    struct Case {
        const char* what;
        nlohmann::json rule;
        std::string error;  // exact, or a prefix when it ends with "…"
    };
    const Case cases[] = {
        {"connection reset mid-body", {{"reset_after", 300'000}}, "The download was interrupted. …"},
        {"body cut inside its chunks", {{"chunked", true}, {"reset_after", 300'000}},
         "The download was interrupted. …"},
        {"fewer bytes than the response announced", {{"body_delta", -1000}},
         "The download was interrupted. transfer closed with 1000 bytes remaining to read"},
        {"a stall longer than the read limit", {{"stall_after", 100'000}, {"stall_ms", 20'000}},
         "The download was interrupted. Operation timed out: no data arrived for 300 ms from " + url},
        // 20 bytes a second: no read ever waits as long as the limit.
        {"a trickle below 1 KB/s for the read limit", {{"rate", 20}},
         "The download was interrupted. Operation too slow: below 1 KB/s for 300 ms from " + url},
    };
    settings.timeouts.download_read = 300ms;
    write_file(archive, "an older archive");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.set_rule(ARCHIVE_PATH, c.rule);
        auto done = download(600'000);
        ASSERT_FALSE(done);
        if (c.error.ends_with("…")) {
            EXPECT_TRUE(done.error().message().starts_with(c.error.substr(0, c.error.size() - 3))) << done.error();
        } else {
            EXPECT_EQ(done.error(), c.error);
        }
        EXPECT_FALSE(fs::exists(partial_path_for(archive)));
        EXPECT_EQ(read_file(archive), "an older archive");
    }
}

// No archive is empty: an empty body, or a reply cut before its first body
// byte, is a download that stopped, not one to check the signature of; and
// when nothing arrived, the message says so rather than "1 KB".
TEST_F(DownloadTest, AnEmptyOrCutReplyStoppedEarly) {
    struct Case {
        const char* what;
        std::string file;
        nlohmann::json rule;
        std::uint64_t expected;
        std::string error;
    };
    const std::string nothing = "The download stopped early — 0 bytes arrived. Check the connection and try again.";
    const std::string nothing_of_542_kb =
        "The download stopped early — 0 bytes of 542 KB arrived. Check the connection and try again.";
    const Case cases[] = {
        {"an empty body, no length known", "", nlohmann::json::object(), 0, nothing},
        {"cut inside its headers, no length known", random_bytes(1000, 30), {{"cut_headers", true}}, 0, nothing},
        {"an empty body where 542 KB were announced", "", nlohmann::json::object(), 555'000, nothing_of_542_kb},
        {"cut inside its headers, 542 KB announced", random_bytes(1000, 30), {{"cut_headers", true}}, 555'000,
         nothing_of_542_kb},
        {"one byte where 542 KB were announced", "x", nlohmann::json::object(), 555'000,
         "The download stopped early — 1 KB of 542 KB arrived. Check the connection and try again."},
    };
    write_file(archive, "an older archive");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.put_file(ARCHIVE_PATH, c.file);
        server.set_rule(ARCHIVE_PATH, c.rule);
        auto done = download(c.expected);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.error);
        EXPECT_FALSE(fs::exists(partial_path_for(archive)));
        EXPECT_EQ(read_file(archive), "an older archive");
    }
}

TEST_F(DownloadTest, AWriteFailureRemovesThePartialFile) {
    server.put_file(ARCHIVE_PATH, random_bytes(300'000, 25));
    write_file(archive, "an older archive");
    auto done = [&] {
        FileSizeLimit limit(100'000);
        return download(300'000);
    }();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Could not write the download to disk. " +
                                std::make_error_code(std::errc::file_too_large).message());
    EXPECT_FALSE(fs::exists(partial_path_for(archive)));
    EXPECT_EQ(read_file(archive), "an older archive");
}

// On a drive that fills up, the partial file must not keep it full.
TEST_F(DownloadTest, ADownloadThatFillsTheDriveGivesTheRoomBack) {
    test_support::SmallDrive drive(folder / "drive", 256 * 1024);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    auto free_bytes = [&] {
        struct statvfs status {};
        EXPECT_EQ(statvfs(drive.path().c_str(), &status), 0);
        return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    };
    const auto free_before = free_bytes();
    server.put_file(ARCHIVE_PATH, random_bytes(1024 * 1024, 26));
    WorkingFolder on_drive{drive.path(), platform::FileDescriptor(open(drive.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
    const std::string name = "studio-2.1.0.tar.gz";
    auto done = download_archive(run(), http, server.url(ARCHIVE_PATH), {on_drive, name}, 1024 * 1024);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Could not write the download to disk. " +
                                std::make_error_code(std::errc::no_space_on_device).message());
    EXPECT_TRUE(fs::is_empty(drive.path()));
    EXPECT_EQ(free_bytes(), free_before);
}

// A server that stalls must not hold a cancelled download for the whole read
// limit: the request itself watches the flag while it waits.
TEST_F(DownloadTest, ACancelWhileTheServerHoldsTheReplyEndsTheDownload) {
    server.put_file(ARCHIVE_PATH, random_bytes(200'000, 27));
    settings.timeouts.download_read = 60s;  // far beyond the test's own run
    struct Case {
        const char* what;
        nlohmann::json rule;
        std::function<bool()> waiting;  // true once the download waits for the server
    };
    const Case cases[] = {
        {"before the headers", {{"hold_headers", true}},
         [&] {
             auto requests = server.requests();
             return std::find(requests.begin(), requests.end(), "GET " + std::string(ARCHIVE_PATH)) != requests.end();
         }},
        {"in the middle of the body", {{"hold_after", 100'000}},
         [&] {
             std::error_code unknown;
             return fs::file_size(partial_path_for(archive), unknown) == 100'000 && !unknown;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cancel = false;
        server.set_rule(ARCHIVE_PATH, c.rule);
        std::atomic<bool> finished{false};
        std::thread canceller([&] {
            while (!finished && !c.waiting()) std::this_thread::sleep_for(5ms);
            cancel = true;
        });
        auto done = download(200'000);
        finished = true;
        canceller.join();
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().is_cancelled()) << done.error();
        EXPECT_FALSE(fs::exists(partial_path_for(archive)));
        EXPECT_FALSE(fs::exists(archive));
    }
}

TEST_F(DownloadTest, ProbeStopsWhenCancelledWhileTheServerHoldsIt) {
    server.put_file(ARCHIVE_PATH, "12345");
    server.set_rule(ARCHIVE_PATH, {{"hold_headers", true}});
    settings.timeouts.request_overall = 60s;  // far beyond the test's own run
    std::thread canceller([&] {
        while (server.requests().empty()) std::this_thread::sleep_for(5ms);
        cancel = true;
    });
    auto length = probe_download_length(http, server.url(ARCHIVE_PATH), 5, cancel, settings);
    canceller.join();
    ASSERT_FALSE(length);
    EXPECT_EQ(length.error(), "Could not reach the download. Cancelled while waiting for " + server.url(ARCHIVE_PATH));
}

TEST_F(DownloadTest, ABodyLargerThanAllowedStopsBeforeItsExcessIsWritten) {
    const auto bytes = random_bytes(300'000, 21);
    server.put_file(ARCHIVE_PATH, bytes);
    write_file(archive, "an older archive");
    // Chunked, so no framing ends the body: a gigabyte of filler follows the file.
    server.set_rule(ARCHIVE_PATH, {{"chunked", true}, {"body_delta", 1 << 30}});
    settings.unknown_length_download_limit = 1024 * 1024;
    struct Case {
        std::uint64_t expected;
        std::uint64_t most;  // the most the partial file may ever hold
        const char* message;
    };
    const Case cases[] = {
        {bytes.size(), bytes.size(),
         "The download was larger than announced — more than 293 KB arrived. Check the connection and try again."},
        // No length known: the limit set aside for such a download.
        {0, 1024 * 1024,
         "The download was larger than announced — more than 1 MB arrived. Check the connection and try again."},
    };
    for (const auto& c : cases) {
        auto done = [&] {
            // Writing one byte past `most` fails here instead of reaching the disk.
            FileSizeLimit limit(c.most);
            return download(c.expected);
        }();
        ASSERT_FALSE(done) << c.expected;
        EXPECT_EQ(done.error(), c.message);
        EXPECT_FALSE(fs::exists(partial_path_for(archive)));
        EXPECT_EQ(read_file(archive), "an older archive");
    }
}

TEST_F(DownloadTest, ASteadyTransferAboveTheMinimumRateIsNotCutShort) {
    // About three seconds at 100 KB/s, checked every second against 1 KB/s.
    auto bytes = random_bytes(300'000, 23);
    server.put_file(ARCHIVE_PATH, bytes);
    server.set_rule(ARCHIVE_PATH, {{"rate", 100'000}});
    settings.timeouts.download_read = 1s;
    auto done = download(bytes.size());
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(read_file(archive) == bytes);
}

TEST_F(DownloadTest, ARenameFailureRemovesThePartialFile) {
    auto bytes = random_bytes(10'000, 20);
    server.put_file(ARCHIVE_PATH, bytes);
    fs::create_directories(archive / "in the way");
    auto done = download(bytes.size());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(),
              "Could not finalise the download. " + std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_FALSE(fs::exists(partial_path_for(archive)));
    EXPECT_TRUE(fs::exists(archive / "in the way"));
}

TEST_F(DownloadTest, ReuseDeclinesWithoutReportingWhenTheArchiveCannotBeKept) {
    // No file; a named pipe (declined at once, not waited on); a file of
    // another size; a file of the right size whose signature does not verify.
    // The file stays in every case.
    EXPECT_FALSE(reuse(5, "c2lnbmF0dXJl"));
    ASSERT_EQ(mkfifo(archive.c_str(), 0600), 0);
    EXPECT_FALSE(reuse(0, "c2lnbmF0dXJl"));
    fs::remove(archive);
    write_file(archive, "1234");
    EXPECT_FALSE(reuse(5, "c2lnbmF0dXJl"));
    write_file(archive, "12345");
    EXPECT_FALSE(reuse(5, "c2lnbmF0dXJl"));
    EXPECT_EQ(read_file(archive), "12345");
    EXPECT_TRUE(page->records().empty());
}

}  // namespace
}  // namespace payload
