/*
 * Checks the progress text of publishing: packing_line's wording, sizes and percentage, and how
 * TerminalProgress redraws one terminal line and closes it. The terminal is a memory stream that
 * is read back only after the progress object is destroyed, so anything written on destruction is
 * included.
 */
#include "release/publish_progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace release {
namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

TEST(PackingLine, ShowsBytesOfTheTotalNeverPastAll) {
    struct Case {
        std::uint64_t done;
        std::uint64_t expected;
        std::string line;
    };
    // 312 of 522 MB is 59.77% and shows as 59, and one byte short of 522 MB still shows 99, so the
    // percentage is cut down, not rounded. Sizes show at least 1 KB, even for 0 bytes.
    const Case cases[] = {
        {0, 10240, "packing and compressing: 1 KB of 10 KB (0%)"},
        {312 * MIB, 522 * MIB, "packing and compressing: 312 MB of 522 MB (59%)"},
        {512 * MIB, 1024 * MIB, "packing and compressing: 512 MB of 1.0 GB (50%)"},
        {522 * MIB - 1, 522 * MIB, "packing and compressing: 522 MB of 522 MB (99%)"},
        {522 * MIB, 522 * MIB, "packing and compressing: 522 MB of 522 MB (100%)"},
        // An estimate that was low: the total grows with what was packed.
        {600 * MIB, 522 * MIB, "packing and compressing: 600 MB of 600 MB (100%)"},
        {0, 0, "packing and compressing: 1 KB of 1 KB (0%)"},
    };
    for (const auto& c : cases) EXPECT_EQ(packing_line(c.done, c.expected), c.line);
}

// What a TerminalProgress wrote, after it has gone.
template <class Use>
std::string terminal_output(Use use) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream grows a malloc'd buffer that is readable only after fclose, and the buffer is
    // freed once it has been copied.
    std::FILE* terminal = open_memstream(&buffer, &size);
    {
        // The inner block ends the object's life before fclose, so what it writes as it goes is
        // captured.
        TerminalProgress progress(terminal);
        use(progress);
    }
    std::fclose(terminal);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(TerminalProgress, RedrawsOneLineThenSignsOnItsOwn) {
    const auto output = terminal_output([](TerminalProgress& progress) {
        progress.packing(2 * MIB, 10 * MIB);
        progress.packed(10 * MIB);
        progress.signing();
    });
    // Each redraw starts with a carriage return and ESC [K, which clear the line before writing.
    // packed ends the line, and signing gets a line of its own.
    EXPECT_EQ(output,
              "\r\x1b[Kpacking and compressing: 2 MB of 10 MB (20%)"
              "\r\x1b[Kpacking and compressing: 10 MB of 10 MB (100%)\n"
              "signing the archive\n");
}

TEST(TerminalProgress, EndsALineLeftOpenSoThatAFailureStartsOnItsOwn) {
    const auto output = terminal_output([](TerminalProgress& progress) { progress.packing(2 * MIB, 10 * MIB); });
    EXPECT_EQ(output, "\r\x1b[Kpacking and compressing: 2 MB of 10 MB (20%)\n");
}

}  // namespace
}  // namespace release
