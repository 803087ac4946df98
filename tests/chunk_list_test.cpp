// The archive's signed list of parts: read, checked against the bytes as they
// come, and the frontier that the unpacking never reads past.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "payload/chunk_list.hpp"
#include "payload/verified_frontier.hpp"
#include "platform/descriptor_io.hpp"
#include "support/release_fixture.hpp"
#include "support/scratch.hpp"

namespace {

using payload::ChunkChecker;
using payload::ChunkList;
using payload::read_chunk_list;

// 1 << 20 is an int, 1048576, and it is widened to 64 bits here, so products such as 64 * MIB are
// computed without overflow.
constexpr std::uint64_t MIB = 1 << 20;

// Returns the unkeyed 32-byte BLAKE2b digest as 64 lowercase hex digits; the refusal cases below
// build malformed digests from it.
std::string hex_digest(std::string_view bytes) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    // 65 bytes: 64 digits and the terminating NUL that sodium_bin2hex writes.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// The hints for `bytes` cut into parts of `size`.
engine::ChunkHints hints_for(std::string_view bytes, std::uint64_t size) {
    engine::ChunkHints hints{size, {}};
    // The last part takes whatever is left: 2 MiB + 100 bytes in parts of 1 MiB gives three
    // digests, the third over 100 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += size) hints.blake2b.push_back(hex_digest(bytes.substr(at, size)));
    return hints;
}

TEST(ReadChunkList, TakesOnlyASoundList) {
    const auto digest = hex_digest("x");
    const struct {
        const char* what;
        engine::ChunkHints hints;
        std::string refusal;  // empty: read
    } cases[] = {
        {"1 MiB parts", {MIB, {digest}}, ""},
        {"64 MiB parts", {64 * MIB, {digest, digest}}, ""},
        {"128 MiB parts", {128 * MIB, {digest}},
         "the signed release information lists parts of 134217728 bytes, not a power of two from 1 MiB to 64 MiB"},
        {"512 KiB parts", {MIB / 2, {digest}},
         "the signed release information lists parts of 524288 bytes, not a power of two from 1 MiB to 64 MiB"},
        {"3 MiB parts", {3 * MIB, {digest}},
         "the signed release information lists parts of 3145728 bytes, not a power of two from 1 MiB to 64 MiB"},
        {"no size", {0, {digest}},
         "the signed release information lists parts of 0 bytes, not a power of two from 1 MiB to 64 MiB"},
        {"no parts", {MIB, {}}, "the signed release information lists no parts"},
        {"capitals", {MIB, {digest, "AB" + digest.substr(2)}},
         "the signed release information lists a malformed digest for part 2"},
        {"one digit short", {MIB, {digest.substr(1)}}, "the signed release information lists a malformed digest for part 1"},
        {"one digit long", {MIB, {digest + "0"}}, "the signed release information lists a malformed digest for part 1"},
        {"not hexadecimal", {MIB, {digest, digest, "zz" + digest.substr(2)}},
         "the signed release information lists a malformed digest for part 3"},
    };
    // A case with an empty refusal must be read; any other must fail with exactly that message, in
    // which part numbers count from 1.
    for (const auto& c : cases) {
        auto list = read_chunk_list(c.hints);
        if (c.refusal.empty()) {
            EXPECT_TRUE(list.has_value()) << c.what << ": " << list.error();
        } else {
            ASSERT_FALSE(list.has_value()) << c.what;
            EXPECT_EQ(list.error().message(), c.refusal) << c.what;
        }
    }
}

TEST(ChunkList, CoversOnlyLengthsWhoseLastPartIsNeitherEmptyNorLong) {
    // Three parts of 1 MiB cover lengths from 2 MiB + 1 up to 3 MiB. At 2 MiB the third part would
    // be empty, past 3 MiB it would be longer than a part, and at 0 every part is empty.
    const ChunkList three{MIB, std::vector<payload::Blake2b256>(3)};
    for (auto [length, covered] : {std::pair{2 * MIB, false}, {2 * MIB + 1, true}, {3 * MIB - 1, true},
                                   {3 * MIB, true}, {3 * MIB + 1, false}, {std::uint64_t{0}, false}}) {
        EXPECT_EQ(three.covers(length), covered) << length;
    }
}

class CheckedStream : public ::testing::Test {
protected:
    // Three parts: two whole, the last 100 bytes.
    std::string bytes = test_support::ReleaseFixture::noise(2 * MIB + 100, 3);
    // The list comes from the bytes' own hints, so the unchanged stream is expected to match it.
    ChunkList list = read_chunk_list(hints_for(bytes, MIB)).value();

    // Feeds `stream` in pieces of `piece` bytes; the proven count after each piece.
    static platform::Result<std::vector<std::uint64_t>> feed(ChunkChecker& checker, std::string_view stream,
                                                             std::size_t piece) {
        std::vector<std::uint64_t> proven;
        // After each piece, this records how many bytes add reports as proven; substr clips the
        // final piece to what remains.
        for (std::size_t at = 0; at < stream.size(); at += piece) proven.push_back(TRY(checker.add(stream.substr(at, piece))));
        return proven;
    }
};

// Whole parts are proven as soon as their last byte is in, the last part
// only at the end, whatever the pieces the bytes come in.
TEST_F(CheckedStream, ProvesEachPartAsItsLastByteComes) {
    // The piece sizes are aligned to parts, smaller than a part, one byte short of a part, and
    // larger than the whole stream.
    for (std::size_t piece : {std::size_t{MIB}, std::size_t{4096}, std::size_t{MIB - 1}, std::size_t{3 * MIB}}) {
        ChunkChecker checker(list);
        auto proven = feed(checker, bytes, piece);
        ASSERT_TRUE(proven.has_value()) << piece << ": " << proven.error();
        for (std::size_t i = 0; i < proven->size(); ++i) {
            // The expected count is the bytes fed so far, rounded down to whole parts and capped
            // at 2 MiB, since the short last part waits for finish. With pieces of MiB - 1, the
            // second piece brings 2 MiB - 2 bytes, so 1 MiB is proven.
            const auto fed = std::min<std::uint64_t>((i + 1) * piece, bytes.size());
            EXPECT_EQ((*proven)[i], std::min<std::uint64_t>(fed / MIB * MIB, 2 * MIB)) << piece << " piece " << i;
        }
        auto length = checker.finish();
        ASSERT_TRUE(length.has_value()) << length.error();
        EXPECT_EQ(*length, bytes.size());
    }
}

TEST_F(CheckedStream, RefusesAChangedPartTheMomentItEnds) {
    for (std::size_t part : {0u, 1u}) {
        auto changed = bytes;
        // One bit is flipped 7 bytes into part 0 or part 1, and the feed stops one byte before
        // that part ends, so nothing may be refused yet.
        changed[part * MIB + 7] ^= 1;
        ChunkChecker checker(list);
        auto before = feed(checker, std::string_view(changed).substr(0, (part + 1) * MIB - 1), 4096);
        ASSERT_TRUE(before.has_value()) << "refused before the part ended";
        // That part's last byte alone must bring the refusal, and the message numbers the part
        // from 1.
        auto last_byte = checker.add(std::string_view(changed).substr((part + 1) * MIB - 1, 1));
        ASSERT_FALSE(last_byte.has_value());
        EXPECT_EQ(last_byte.error().message(),
                  "part " + std::to_string(part + 1) + " of 3 does not match the signed release information");
    }
    auto changed = bytes;
    // The short last part can only be checked at finish, so every add succeeds and the refusal
    // comes from finish.
    changed.back() ^= 1;
    ChunkChecker checker(list);
    ASSERT_TRUE(feed(checker, changed, MIB).has_value());
    auto length = checker.finish();
    ASSERT_FALSE(length.has_value());
    EXPECT_EQ(length.error().message(), "part 3 of 3 does not match the signed release information");
}

TEST_F(CheckedStream, RefusesALengthTheListDoesNotCover) {
    const std::string refusal = "its length does not match the 3 parts the signed release information lists";
    {
        SCOPED_TRACE("a byte past a last part of full size");
        // These 3 MiB fill all three parts exactly, so one more byte can belong to no part and add
        // refuses it at once.
        auto full = test_support::ReleaseFixture::noise(3 * MIB, 4);
        auto full_list = read_chunk_list(hints_for(full, MIB)).value();
        ChunkChecker checker(full_list);
        ASSERT_TRUE(feed(checker, full, MIB).has_value());
        auto past = checker.add("x");
        ASSERT_FALSE(past.has_value());
        EXPECT_EQ(past.error().message(), refusal);
    }
    // These lengths leave the last part empty (2 MiB) or leave parts missing (MiB + 5 and 0).
    // Every add accepts them, and only finish refuses.
    for (std::size_t length : {std::size_t{2 * MIB}, std::size_t{MIB + 5}, std::size_t{0}}) {
        SCOPED_TRACE(length);
        ChunkChecker checker(list);
        ASSERT_TRUE(feed(checker, std::string_view(bytes).substr(0, length), 4096).has_value());
        auto ended = checker.finish();
        ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(ended.error().message(), refusal);
    }
}

TEST_F(CheckedStream, ChecksAWholeFile) {
    test_support::ScratchFolder scratch;
    test_support::write_file(scratch / "archive", bytes);
    // The second check reads through this same descriptor and must see the bit flipped at MIB + 1,
    // inside part 2.
    platform::FileDescriptor file(::open((scratch / "archive").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(payload::check_chunks_of_file(file.get(), list));
    // The hints are computed back from the file and must equal the ones the test built from the
    // bytes.
    auto hints = payload::chunk_hints_of_file(file.get(), MIB);
    ASSERT_TRUE(hints.has_value()) << hints.error();
    EXPECT_EQ(hints->blake2b, hints_for(bytes, MIB).blake2b);
    auto changed = bytes;
    changed[MIB + 1] ^= 1;
    test_support::write_file(scratch / "archive", changed);
    auto refused = payload::check_chunks_of_file(file.get(), list);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "part 2 of 3 does not match the signed release information");
}

class Frontier : public ::testing::Test {
protected:
    void SetUp() override {
        // 100 bytes of 'a' followed by 100 of 'b', so a read past the first 100 bytes would show a
        // 'b'.
        test_support::write_file(scratch / "partial", std::string(100, 'a') + std::string(100, 'b'));
        file.reset(::open((scratch / "partial").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(frontier.attach(file.get()));
    }

    test_support::ScratchFolder scratch;
    platform::FileDescriptor file;
    // The frontier below keeps a reference to cancel, so cancel is declared first: it is built
    // before the frontier and destroyed after it.
    std::atomic<bool> cancel{false};
    payload::VerifiedFrontier frontier{cancel};
};

// The file holds 200 bytes; the reader sees only the 100 proven, then the end.
TEST_F(Frontier, TheReaderNeverGetsPastWhatIsProven) {
    // Only the first 100 bytes are proven, although the 300-byte buffer could hold all 200.
    frontier.advance(100);
    // The download may close its own descriptor at any time.
    file.reset();
    char buffer[300];
    auto first = frontier.read(buffer);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(std::string(buffer, *first), std::string(100, 'a'));
    // Ending with an empty status marks the stream as finished, and the next read returns 0
    // instead of waiting.
    frontier.end({});
    auto end = frontier.read(buffer);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, 0u);
}

// A reader waiting for the next part learns at once why none will come.
TEST_F(Frontier, AWaitingReaderIsWokenByTheRefusalOrTheCancel) {
    platform::Result<std::size_t> read = 0;
    std::thread reader([&] {
        char buffer[10];
        read = frontier.read(buffer);
    });
    // Nothing was ever advanced, so whether the reader is already blocked or has not yet called
    // read, it must get this refusal.
    frontier.end(platform::failure("part 1 of 3 does not match the signed release information"));
    reader.join();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "part 1 of 3 does not match the signed release information");

    std::atomic<bool> cancelled{false};
    payload::VerifiedFrontier waiting(cancelled);
    std::thread second([&] {
        char buffer[10];
        read = waiting.read(buffer);
    });
    // Only the flag is set, with no call on the frontier, and the waiting reader must still wake
    // and report a cancellation.
    cancelled = true;
    second.join();
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().is_cancelled());
}

}  // namespace
