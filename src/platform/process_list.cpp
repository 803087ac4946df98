/*
 * Lists running processes by scanning /proc for entries whose names are whole positive numbers. It
 * finds each process's executable by reading the symbolic link /proc/PID/exe. The ids from
 * all_processes are the ones executable_of is then asked about.
 */
#include "platform/process_list.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

namespace platform {
namespace {

constexpr const char* PROCESS_FOLDER = "/proc";

std::optional<pid_t> process_id(std::string_view name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Rejects names such as "self", "12a" or "0": the parse must consume the whole name and give a
    // positive id.
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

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

// The kernel keeps the executable's real path behind /proc/PID/exe.
std::string executable_of(pid_t pid) {
    auto link = std::string(PROCESS_FOLDER) + "/" + std::to_string(pid) + "/exe";
    // PATH_MAX bytes are offered, and readlink writes no terminating null, so the string is cut to
    // the length it returns.
    std::string target(PATH_MAX, '\0');
    auto length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

}  // namespace platform
