/*
 * Checks make_wide_pipe and write_all_to_pipe, which carry data to tar: which kind of descriptor
 * pair this build gets, that every byte of a body several times the requested width arrives in
 * order at a reader thread, and that writing after the reader has closed ends with
 * PipeWrite::reader_gone rather than an error.
 */
#include "platform/pipe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace platform {
namespace {

// The Mac's pipes cannot grow, so it feeds tar through a pair of sockets;
// a build with TESSARINE_SOCKET_PAIR_PIPE does the same here.
#if defined(TESSARINE_SOCKET_PAIR_PIPE) || !defined(__linux__)
constexpr bool SOCKET_PAIR_EXPECTED = true;
#else
constexpr bool SOCKET_PAIR_EXPECTED = false;
#endif

constexpr std::size_t WIDTH = 1024 * 1024;

bool is_socket(const FileDescriptor& end) {
    struct stat status {};
    // A failing fstat counts as not a socket.
    return ::fstat(end.get(), &status) == 0 && S_ISSOCK(status.st_mode);
}

TEST(WidePipe, IsTheKindThisBuildFeedsTarWith) {
    auto pipe = make_wide_pipe(WIDTH);
    ASSERT_TRUE(pipe) << pipe.error();
    EXPECT_EQ(is_socket(pipe->read), SOCKET_PAIR_EXPECTED);
    EXPECT_EQ(is_socket(pipe->write), SOCKET_PAIR_EXPECTED);
}

TEST(WidePipe, CarriesEveryByteInOrderThenSeesTheReaderGo) {
    ignore_broken_pipe_signal();
    auto pipe = make_wide_pipe(WIDTH);
    ASSERT_TRUE(pipe) << pipe.error();
    // 3 × WIDTH + 7 bytes exceed the width several times, so the writer must wait for the reader
    // to drain. The values repeat every 251 bytes, so a lost or doubled chunk changes the
    // comparison.
    std::string sent(3 * WIDTH + 7, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31 % 251);

    std::string received;
    std::thread reader([&] {
        char buffer[64 * 1024];
        ssize_t count;
        while ((count = ::read(pipe->read.get(), buffer, sizeof buffer)) > 0) received.append(buffer, count);
    });
    auto written = write_all_to_pipe(pipe->write.get(), sent, [] { return true; });
    // Closing the write end makes the reader's read return 0; without it, join would wait forever.
    pipe->write.reset();
    reader.join();
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, PipeWrite::written);
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived";

    auto again = make_wide_pipe(WIDTH);
    ASSERT_TRUE(again) << again.error();
    // The read end is closed before anything is written, so the first write already finds no
    // reader.
    again->read.reset();
    auto lost = write_all_to_pipe(again->write.get(), std::string(16, 'x'), [] { return true; });
    ASSERT_TRUE(lost) << lost.error();
    EXPECT_EQ(*lost, PipeWrite::reader_gone);
}

}  // namespace
}  // namespace platform
