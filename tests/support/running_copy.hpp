#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

// A real process whose executable lies inside `bundle`, as a running
// Tessarine Studio's does: a copy of /bin/sleep in Contents/MacOS, started
// at once, ended and reaped when this object goes.
class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& bundle) {
        auto executable = bundle / "Contents" / "MacOS" / "Tessarine Studio";
        std::filesystem::create_directories(executable.parent_path());
        std::filesystem::copy_file("/bin/sleep", executable, std::filesystem::copy_options::overwrite_existing);
        char name[] = "sleep";
        char seconds[] = "600";
        char* argv[] = {name, seconds, nullptr};
        char* envp[] = {nullptr};
        // NOTE: posix_spawn returns once the new program runs, so the process
        // already shows its new executable when the test goes on.
        if (posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, envp) != 0) {
            throw std::runtime_error("could not start " + executable.string());
        }
    }
    ~RunningCopy() { quit(); }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    pid_t pid() const { return pid_; }

    void quit() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace test_support
