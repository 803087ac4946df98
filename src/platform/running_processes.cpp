#include "platform/running_processes.hpp"

#include "platform/process_list.hpp"

namespace platform {

namespace fs = std::filesystem;

Result<std::vector<pid_t>> processes_running_from(const fs::path& folder) {
    std::error_code error;
    auto real = fs::canonical(folder, error);
    if (error) return std::vector<pid_t>{};
    // NOTE: compared as a prefix ending in "/", so that "Studio.app" does not
    // also claim "Studio.app copy". An executable deleted since it started
    // still names its old place (here with " (deleted)" after it) and still counts.
    const auto prefix = real.string() + "/";
    auto pids = TRY(all_processes());
    std::vector<pid_t> found;
    for (auto pid : pids) {
        if (executable_of(pid).starts_with(prefix)) found.push_back(pid);
    }
    return found;
}

}  // namespace platform
