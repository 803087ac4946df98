#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/scratch.hpp"

namespace platform {
namespace {

// Sends this process's standard error to `file` while it lives.
class ErrorOutputInto {
public:
    explicit ErrorOutputInto(const std::filesystem::path& file) : saved_(::dup(STDERR_FILENO)) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~ErrorOutputInto() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    ErrorOutputInto(const ErrorOutputInto&) = delete;
    ErrorOutputInto& operator=(const ErrorOutputInto&) = delete;

private:
    int saved_;
};

std::string contents_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ChildErrorOutput, ACapturedProgramsComplaintReachesNobodyAndOthersReachUs) {
    test_support::ScratchFolder folder;
    // What sysctl prints on an Intel Mac, which has no such key.
    const auto tool = test_support::write_tool(
        folder / "sysctl", "echo \"sysctl: unknown oid 'hw.optional.arm64'\" >&2; echo 0");
    const auto ours = folder / "our-standard-error";
    {
        ErrorOutputInto redirect(ours);
        auto captured = run_and_capture(tool, {"-n", "hw.optional.arm64"});
        ASSERT_TRUE(captured) << captured.error();
        EXPECT_EQ(captured->standard_output, "0\n");
    }
    EXPECT_EQ(contents_of(ours), "") << "a captured program's standard error";

    // Programs that are not asked for an answer, tar among them, still
    // report their trouble where ours goes.
    {
        ErrorOutputInto redirect(ours);
        auto waited = run_and_wait(tool, {});
        ASSERT_TRUE(waited) << waited.error();
    }
    EXPECT_EQ(contents_of(ours), "sysctl: unknown oid 'hw.optional.arm64'\n");
}

}  // namespace
}  // namespace platform
