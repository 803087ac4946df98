#include "platform/running_processes.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>


namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* PROCESS_FOLDER = "/proc";

std::optional<pid_t> process_id(std::string_view name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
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

}  // namespace

Result<std::vector<pid_t>> processes_running_from(const fs::path& folder) {
    std::error_code error;
    auto real = fs::canonical(folder, error);
    if (error) return std::vector<pid_t>{};
    // NOTE: compared as a prefix ending in "/", so that "Studio.app" does not
    // also claim "Studio.app copy". An executable deleted since it started
    // still names its old place (with " (deleted)" after it) and still counts.
    const auto prefix = real.string() + "/";

    DIR* listing = ::opendir(PROCESS_FOLDER);
    if (listing == nullptr) {
        return failure("Could not list the running programs. " + system_error_text(errno));
    }
    std::vector<pid_t> found;
    while (const dirent* entry = ::readdir(listing)) {
        auto pid = process_id(entry->d_name);
        if (!pid) continue;
        if (executable_of(*pid).starts_with(prefix)) found.push_back(*pid);
    }
    ::closedir(listing);
    return found;
}

}  // namespace platform
