/*
 * Runs helper programs with a fixed environment and reads their standard output. start_child
 * spawns the program with its output on a pipe. The caller then drains the pipe, and wait_for_exit
 * reaps the child. capture_output chains these three steps for programs whose whole output is
 * wanted. tool_environment builds the environment those calls are given.
 */
#include "release/child_process.hpp"

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace release {
namespace {

using platform::failure;
using platform::Result;

std::string utf8_locale() {
    // Each candidate is probed with newlocale and freed at once; all that matters is whether the
    // system has it.
    for (const char* name : {"C.UTF-8", "en_US.UTF-8"}) {
        if (locale_t probe = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
            ::freelocale(probe);
            return name;
        }
    }
    return "en_US.UTF-8";
}

// posix_spawn wants null-terminated arrays of char pointers. These point into `texts`, so they
// stay valid only while `texts` lives unchanged.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> tool_environment() {
    return {"PATH=/usr/bin:/bin", "COPYFILE_DISABLE=1", "LC_ALL=" + utf8_locale()};
}

Result<RunningChild> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment) {
    int pipe_ends[2];
    // O_CLOEXEC keeps both pipe ends out of any spawned program. The dup2 onto standard output
    // clears the flag on that copy only.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return failure(platform::system_error_text(errno));
    platform::FileDescriptor read_end(pipe_ends[0]);
    platform::FileDescriptor write_end(pipe_ends[1]);

    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    auto argv = pointers_to(argv_texts);
    auto envp = pointers_to(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    RunningChild child;
    const int error = ::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return failure(platform::system_error_text(error));
    // write_end is closed when this function returns, leaving the child as the only writer. The
    // reader then sees end of file once the child ends.
    child.output = std::move(read_end);
    return child;
}

platform::ExitStatus wait_for_exit(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return platform::ExitStatus{false, 0};
    }
    if (WIFEXITED(raw)) return platform::ExitStatus{true, WEXITSTATUS(raw)};
    // A child ended by a signal reports the signal number. A failed waitpid reports 0. Both count
    // as not having exited.
    return platform::ExitStatus{false, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

Result<std::string> capture_output(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment) {
    auto child = start_child(program, arguments, environment);
    if (!child) return failure(child.error());
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(child->output.get(), buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    // The read end is closed before waiting, so a child still writing gets a broken pipe rather
    // than blocking on a full pipe.
    child->output.reset();
    if (!wait_for_exit(child->pid).succeeded()) return failure("it ended with an error");
    return output;
}

}  // namespace release
