// NOTE: the C libraries show their extensions only to programs that ask:
// glibc its pipe2, macOS the spawn flag and action used below.
#if defined(__linux__) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#elif defined(__APPLE__) && !defined(_DARWIN_C_SOURCE)
#define _DARWIN_C_SOURCE
#endif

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

// A new pipe whose ends no child inherits unless it is given them.
Status open_pipe(int (&ends)[2]) {
#if defined(__APPLE__)
    // NOTE: macOS has no pipe2, so a child spawned on another thread between
    // these calls could inherit the ends; spawn below closes in every child
    // whatever it is not given, so none does.
    if (::pipe(ends) != 0) return failure(system_error_text(errno));
    if (::fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
        int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return failure(system_error_text(error));
    }
#else
    if (::pipe2(ends, O_CLOEXEC) != 0) return failure(system_error_text(errno));
#endif
    return {};
}

#if defined(__APPLE__)
// The child gets its standard streams and what `actions` gives it, nothing
// else: no descriptor that some library left open without close-on-exec.
int spawn_with_streams_only(pid_t& pid, const std::string& program, posix_spawn_file_actions_t* actions,
                            char* const argv[]) {
    posix_spawn_file_actions_t own_actions;
    if (actions == nullptr) {
        posix_spawn_file_actions_init(&own_actions);
        actions = &own_actions;
    }
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // NOTE: only an open one: asking to inherit a closed one fails the spawn.
        if (::fcntl(stream, F_GETFD) != -1) posix_spawn_file_actions_addinherit_np(actions, stream);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
    int error = posix_spawn(&pid, program.c_str(), actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (actions == &own_actions) posix_spawn_file_actions_destroy(&own_actions);
    return error;
}
#endif

// posix_spawn reports a failed exec as its own error, so "cannot be started"
// is known before any child output is read.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    posix_spawn_file_actions_t* actions) {
    auto argv = argv_for(program, arguments);
    pid_t pid = 0;
#if defined(__APPLE__)
    int error = spawn_with_streams_only(pid, program, actions, argv.data());
#else
    int error = posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
#endif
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
    if (auto opened = open_pipe(pipe_ends); !opened) return failure(opened.error());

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
