#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"

namespace release {

// The whole environment the tools the release tool runs get, nothing
// inherited from the publisher's: PATH=/usr/bin:/bin, COPYFILE_DISABLE=1 (a
// Mac's bsdtar would otherwise add "._*" AppleDouble files of each file's
// metadata) and LC_ALL set to a UTF-8 locale this system has (C.UTF-8, else
// en_US.UTF-8, the one a Mac has), so that file names are read as UTF-8.
// NOTE: an inherited TAR_OPTIONS or POSIXLY_CORRECT would change what GNU
// tar writes, and with it the published archive's bytes.
std::vector<std::string> tool_environment();

// A started program whose standard output the caller reads.
struct RunningChild {
    pid_t pid = -1;
    platform::FileDescriptor output;  // the read end of its standard output
};

// Starts `program` (a path, not searched for) with `arguments` and exactly
// `environment` ("NAME=value" entries), standard input from /dev/null,
// standard output into a pipe, standard error inherited. The caller reads
// `output` to its end (or closes it) and then calls wait_for_exit.
[[nodiscard]] platform::Result<RunningChild> start_child(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         const std::vector<std::string>& environment);

// Waits until the child has ended.
platform::ExitStatus wait_for_exit(pid_t pid);

// Runs `program` to its end and returns what it wrote to standard output;
// fails when it cannot be started or does not end with status 0.
[[nodiscard]] platform::Result<std::string> capture_output(const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           const std::vector<std::string>& environment);

}  // namespace release
