#pragma once

// Folders, files and shell commands for the release tool's tests: the
// program's test support, under the names these tests use.

#include <string>

#include "platform/process.hpp"
#include "support/scratch.hpp"

namespace release::testing {

using TestFolder = test_support::ScratchFolder;
using test_support::quoted;
using test_support::read_file;
using test_support::write_file;

struct ShellResult {
    bool succeeded = false;
    std::string output;
};

// Runs a shell command line (for pipes into minisign's password prompt).
inline ShellResult shell(const std::string& command) {
    auto run = platform::run_and_capture("/bin/sh", {"-c", command});
    if (!run) return {false, run.error().message()};
    return {run->status.succeeded(), run->standard_output};
}

}  // namespace release::testing
