#include "shell/child_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace shell {
namespace {

namespace fs = std::filesystem;

// The parent's process id from /proc/PID/stat, whose second field (the
// command name in parentheses) may itself hold spaces and parentheses.
pid_t parent_of(const fs::path& process) {
    std::ifstream stat(process / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    // ") S PPID ..."
    auto fields = std::string_view(text).substr(name_end + 1);
    auto state = fields.find_first_not_of(' ');
    if (state == std::string_view::npos) return -1;
    try {
        return static_cast<pid_t>(std::stol(std::string(fields.substr(state + 1))));
    } catch (...) {
        return -1;
    }
}

void lower_threads(const fs::path& process, int nice) {
    std::error_code error;
    for (fs::directory_iterator task(process / "task", error), end; !error && task != end; task.increment(error)) {
        id_t thread = 0;
        try {
            thread = static_cast<id_t>(std::stoul(task->path().filename().string()));
        } catch (...) {
            continue;
        }
        // NOTE: getpriority may rightly answer -1; errno tells it apart.
        errno = 0;
        int current = getpriority(PRIO_PROCESS, thread);
        if (errno != 0 || current >= nice) continue;
        // A thread that has just ended is no failure.
        (void)setpriority(PRIO_PROCESS, thread, nice);
    }
}

}  // namespace

platform::Result<int> lower_children_priority(std::string_view executable, int nice) {
    std::error_code error;
    fs::directory_iterator process("/proc", error);
    if (error) return platform::failure("could not list /proc: " + error.message());
    const pid_t self = getpid();
    int found = 0;
    // NOTE: processes come and go while /proc is read; one that is gone by
    // the time it is looked at is simply not counted.
    for (fs::directory_iterator end; !error && process != end; process.increment(error)) {
        const auto name = process->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (parent_of(process->path()) != self) continue;
        std::error_code unreadable;
        auto program = fs::read_symlink(process->path() / "exe", unreadable);
        if (unreadable || program.filename() != executable) continue;
        lower_threads(process->path(), nice);
        ++found;
    }
    if (error) return platform::failure("could not list /proc: " + error.message());
    return found;
}

}  // namespace shell
