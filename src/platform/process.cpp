#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

extern char** environ;

namespace platform {
namespace {

std::vector<char*> argv_for(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// posix_spawn reports a failed exec as its own error, so "cannot be started"
// is known before any child output is read.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    posix_spawn_file_actions_t* actions) {
    auto argv = argv_for(program, arguments);
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
    if (error != 0) return failure(system_error_text(error));
    return pid;
}

ExitStatus wait_for(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return ExitStatus{false, 0};
    }
    if (WIFEXITED(raw)) return ExitStatus{true, WEXITSTATUS(raw)};
    return ExitStatus{false, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

}  // namespace

Result<CapturedOutput> run_and_capture(const std::string& program,
                                       const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return failure(system_error_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    auto pid = spawn(program, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (!pid) {
        close(pipe_ends[0]);
        return failure(pid.error());
    }

    CapturedOutput output;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count > 0) {
            output.standard_output.append(buffer, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_ends[0]);
    output.status = wait_for(*pid);
    return output;
}

Result<ExitStatus> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    auto pid = spawn(program, arguments, nullptr);
    if (!pid) return failure(pid.error());
    return wait_for(*pid);
}

Result<ExitStatus> run_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                               int standard_input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, standard_input, STDIN_FILENO);
    auto pid = spawn(program, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return failure(pid.error());
    return wait_for(*pid);
}

Status start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    auto pid = spawn(program, arguments, nullptr);
    if (!pid) return failure(pid.error());
    // NOTE: the child is never reaped: callers start it just before the
    // setup program exits.
    return {};
}

}  // namespace platform
