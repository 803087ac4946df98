#include "platform/running_processes.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#if defined(__APPLE__)
#include <libproc.h>
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

#if defined(__APPLE__)

// Every process the kernel has; the room asked for first is grown a little,
// for processes started between the two calls.
Result<std::vector<pid_t>> all_processes() {
    auto failed = [] { return failure("Could not list the running programs. " + system_error_text(errno)); };
    int bytes = ::proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
    if (bytes <= 0) return failed();
    std::vector<pid_t> pids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 64);
    bytes = ::proc_listpids(PROC_ALL_PIDS, 0, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    if (bytes <= 0) return failed();
    pids.resize(static_cast<std::size_t>(bytes) / sizeof(pid_t));
    std::erase_if(pids, [](pid_t pid) { return pid <= 0; });
    return pids;
}

// The path the process's executable was started from; empty when it has ended.
std::string executable_of(pid_t pid) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    int length = ::proc_pidpath(pid, path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

#else

constexpr const char* PROCESS_FOLDER = "/proc";

std::optional<pid_t> process_id(std::string_view name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

Result<std::vector<pid_t>> all_processes() {
    DIR* listing = ::opendir(PROCESS_FOLDER);
    if (listing == nullptr) return failure("Could not list the running programs. " + system_error_text(errno));
    std::vector<pid_t> pids;
    while (const dirent* entry = ::readdir(listing)) {
        if (auto pid = process_id(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(listing);
    return pids;
}

// The real path of the process's executable, as the kernel keeps it; empty
// when the process has ended or is not ours to inspect.
std::string executable_of(pid_t pid) {
    auto link = std::string(PROCESS_FOLDER) + "/" + std::to_string(pid) + "/exe";
    std::string target(PATH_MAX, '\0');
    auto length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

#endif

}  // namespace

Result<std::vector<pid_t>> processes_running_from(const fs::path& folder) {
    std::error_code error;
    auto real = fs::canonical(folder, error);
    if (error) return std::vector<pid_t>{};
    // NOTE: compared as a prefix ending in "/", so that "Studio.app" does not
    // also claim "Studio.app copy". An executable deleted since it started
    // still names its old place (here with " (deleted)" after it) and still counts.
    const auto prefix = real.string() + "/";
    auto pids = all_processes();
    if (!pids) return failure(pids.error());
    std::vector<pid_t> found;
    for (auto pid : *pids) {
        if (executable_of(pid).starts_with(prefix)) found.push_back(pid);
    }
    return found;
}

}  // namespace platform
