/*
 * Runs each built gzip decoder over gzip files written to a scratch folder. inflate_gzip_file
 * reads the descriptor and hands the plain text out in pieces through a deliver callback, asking
 * keep_going whether to continue. The tests check that it decodes whole members one after another
 * and keeps each piece small. They also check that it fails with a telling reason on changed, cut
 * or trailing bytes, and that it stops when asked.
 */
#include "platform/gzip_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/gzip.hpp"
#include "support/scratch.hpp"

namespace platform {
namespace {

using test_support::flipped;
using test_support::gzip_member;
using test_support::ScratchFolder;
using test_support::write_file;

// The fixed seed makes the bytes the same on every run, and random bytes barely compress, so the
// file stays about as large as its plain text.
std::string noise(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

struct Inflated {
    Status status;
    std::string plain;
    std::size_t largest_piece = 0;
};

class GzipStream : public ::testing::TestWithParam<InflaterKind> {
protected:
    // Builds a decoder of the kind under test and collects the joined output, the final status and
    // the largest piece delivered.
    Inflated inflate(const std::string& file_bytes, std::function<bool()> keep_going = nullptr) {
        auto path = scratch / "archive.gz";
        write_file(path, file_bytes);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        auto decoder = make_gzip_decoder(GetParam());
        Inflated result;
        result.status = inflate_gzip_file(fd, *decoder,
                                          {.deliver =
                                               [&](std::span<const char> piece) {
                                                   result.plain.append(piece.data(), piece.size());
                                                   // The largest single piece is what bounds the memory
                                                   // the decoder needs, and the first test checks it.
                                                   result.largest_piece = std::max(result.largest_piece, piece.size());
                                               },
                                           .keep_going = std::move(keep_going)});
        ::close(fd);
        return result;
    }

    ScratchFolder scratch;
};

TEST_P(GzipStream, DecodesWholeMembersOneAfterAnother) {
    // 3 << 20 is 3 MiB.
    const auto first = noise(3 << 20);              // more than one read of the file
    // 40 << 20 is 40 MiB of one byte, which compresses to very little.
    const std::string second(40 << 20, 'z');        // tiny on disk, far larger than any buffer
    struct Case {
        const char* name;
        std::string file;
        std::string plain;
    };
    const Case cases[] = {
        {"one member", gzip_member(first), first},
        {"two members", gzip_member(first) + gzip_member(second), first + second},
        {"an empty member between", gzip_member("a") + gzip_member("") + gzip_member("b"), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = inflate(c.file);
        ASSERT_TRUE(result.status.has_value()) << result.status.error();
        // Compared with EXPECT_TRUE so a mismatch does not print megabytes of text.
        EXPECT_TRUE(result.plain == c.plain);
        // The memory it takes does not grow with the archive.
        EXPECT_LE(result.largest_piece, 1u << 20);
    }
}

TEST_P(GzipStream, FailsOnAnythingButWholeSoundMembers) {
    const auto plain = noise(200'000);
    const auto member = gzip_member(plain);
    const auto size = member.size();
    struct Case {
        const char* name;
        std::string file;
        std::string reason;  // what the failure says, in part
    };
    const Case cases[] = {
        {"a changed byte in the compressed data", flipped(member, size / 2, 0x10), "not sound"},
        {"a changed CRC-32", flipped(member, size - 6), "not sound"},
        {"a changed length", flipped(member, size - 1), "not sound"},
        {"cut within the data", member.substr(0, size / 2), "ends within a member"},
        {"cut within the trailer", member.substr(0, size - 3), "ends within a member"},
        {"data after the last member", member + "garbage", "data follows the last gzip member"},
        {"zeros after the last member", member + std::string(10, '\0'), "data follows the last gzip member"},
        {"one byte after the last member", member + "\x1f", "data follows the last gzip member"},
        {"a second member cut short", member + member.substr(0, 20), "ends within a member"},
        {"nothing at all", "", "the file is empty"},
        {"not gzip", "plain text, not compressed", "not gzip data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = inflate(c.file);
        ASSERT_FALSE(result.status.has_value());
        EXPECT_NE(result.status.error().message().find(c.reason), std::string::npos) << result.status.error();
    }
}

TEST_P(GzipStream, StopsWhenAskedTo) {
    int asked = 0;
    // keep_going answers true twice, then false on the third call; 4 MiB of noise gives enough
    // pieces for three calls.
    auto result = inflate(gzip_member(noise(4 << 20)), [&] { return ++asked < 3; });
    ASSERT_FALSE(result.status.has_value());
    EXPECT_EQ(result.status.error(), "stopped");
    EXPECT_EQ(asked, 3);
}

// One instantiation per decoder built in; names are mapped to "isal" or "zlib" because test
// parameter names may not hold a hyphen.
INSTANTIATE_TEST_SUITE_P(EveryBuiltDecoder, GzipStream, ::testing::ValuesIn(built_inflaters()),
                         [](const auto& info) { return std::string(inflater_name(info.param) == "ISA-L" ? "isal" : "zlib"); });

}  // namespace
}  // namespace platform
