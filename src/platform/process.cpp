// NOTE: macOS shows the spawn flag and action used below only to programs
// that ask for its extensions.
#if defined(__APPLE__) && !defined(_DARWIN_C_SOURCE)
#define _DARWIN_C_SOURCE
#endif

#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/descriptor_io.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/pipe.hpp"
#include "platform/signals.hpp"

namespace platform {
namespace {

#if defined(__APPLE__)
constexpr const char* UTF8_LOCALE = "en_US.UTF-8";
#else
constexpr const char* UTF8_LOCALE = "C.UTF-8";
#endif

// How often a wait that may be cut short looks whether it should be.
constexpr auto STOP_POLL = std::chrono::milliseconds(5);

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The signals this program blocks or ignores for itself go back to their
// defaults in the child.
void reset_signals(posix_spawnattr_t& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : IGNORED_SIGNALS) sigaddset(&defaults, signal);
    for (int signal : TERMINATION_SIGNALS) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
}

#if defined(__APPLE__)
// NOTE: macOS has no pipe2, so a descriptor could be without close-on-exec for
// a moment while another thread spawns; there the child gets only the
// descriptors it is given, and so needs its inherited streams named.
short spawn_flags() { return POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_CLOEXEC_DEFAULT; }

void inherit_if_open(posix_spawn_file_actions_t& actions, int stream) {
    // NOTE: asking to inherit a closed one would fail the spawn.
    if (::fcntl(stream, F_GETFD) != -1) posix_spawn_file_actions_addinherit_np(&actions, stream);
}
#else
short spawn_flags() { return POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF; }

// Every descriptor without close-on-exec is inherited here anyway.
void inherit_if_open(posix_spawn_file_actions_t&, int) {}
#endif

// posix_spawn reports a failed exec as its own error, so "cannot be started"
// is known before any child output is read.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    const ChildStreams& streams) {
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    auto argv = pointers_to(argv_texts);
    auto environment_texts = tool_environment();
    auto environment = pointers_to(environment_texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    } else {
        inherit_if_open(actions, STDIN_FILENO);
    }
    if (streams.output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (streams.error == ErrorOutput::discarded) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        inherit_if_open(actions, STDERR_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, spawn_flags());
    reset_signals(attributes);

    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return failure(system_error_text(error));
    return pid;
}

ExitStatus decode(int raw) {
    if (WIFEXITED(raw)) return ExitStatus{true, WEXITSTATUS(raw)};
    return ExitStatus{false, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

// Waits for `pid` (with `options`, e.g. WNOHANG); nothing while it runs.
std::optional<ExitStatus> reap(pid_t pid, int options) {
    int raw = 0;
    while (true) {
        pid_t reaped = ::waitpid(pid, &raw, options);
        if (reaped == pid) return decode(raw);
        if (reaped == 0) return std::nullopt;
        if (errno != EINTR) return ExitStatus{false, 0};
    }
}

}  // namespace

std::vector<std::string> tool_environment() {
    return {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", std::string("LC_ALL=") + UTF8_LOCALE, "COPYFILE_DISABLE=1"};
}

ChildProcess::~ChildProcess() { (void)stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        (void)stop();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::move(other.status_);
    }
    return *this;
}

ExitStatus ChildProcess::wait() {
    if (!status_ && pid_ > 0) status_ = reap(pid_, 0);
    return status_.value_or(ExitStatus{});
}

ExitStatus ChildProcess::wait_or_stop(const std::function<bool()>& stop_wanted) {
    while (!ended()) {
        if (stop_wanted()) return stop();
        std::this_thread::sleep_for(STOP_POLL);
    }
    return *status_;
}

std::optional<ExitStatus> ChildProcess::ended() {
    if (!status_ && pid_ > 0) status_ = reap(pid_, WNOHANG);
    return status_;
}

ExitStatus ChildProcess::stop() {
    if (!status_ && pid_ > 0 && !ended()) {
        ::kill(pid_, SIGKILL);
        status_ = reap(pid_, 0);
    }
    return status_.value_or(ExitStatus{});
}

Result<ChildProcess> start_program(const std::string& program, const std::vector<std::string>& arguments,
                                   const ChildStreams& streams) {
    auto pid = TRY(spawn(program, arguments, streams));
    return ChildProcess(pid);
}

Result<CapturedOutput> run_and_capture(const std::string& program, const std::vector<std::string>& arguments) {
    auto pipe = TRY(make_pipe());
    auto child = start_program(program, arguments, {.output = pipe.write.get(), .error = ErrorOutput::discarded});
    pipe.write.reset();
    if (!child) return failure(child.error());

    CapturedOutput output;
    char buffer[4096];
    for (;;) {
        auto count = read_some(pipe.read.get(), buffer);
        if (!count || *count == 0) break;
        output.standard_output.append(buffer, *count);
    }
    output.status = child->wait();
    return output;
}

Result<ExitStatus> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    auto child = TRY(start_program(program, arguments));
    return child.wait();
}

Result<ExitStatus> run_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                               int standard_input) {
    auto child = TRY(start_program(program, arguments, {.input = standard_input}));
    return child.wait();
}

Status start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    TRY(spawn(program, arguments, {}));
    // NOTE: the child is never reaped: callers start it just before the
    // setup program exits.
    return {};
}

}  // namespace platform
