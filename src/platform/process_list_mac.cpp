/*
 * Gets every process id and each process's executable path by asking the kernel through libproc.
 */
#include "platform/process_list.hpp"

#include <libproc.h>

#include <algorithm>
#include <cerrno>

namespace platform {

// The room asked for first is grown a little, for processes started between
// the two calls.
Result<std::vector<pid_t>> all_processes() {
    auto failed = [] { return failure("Could not list the running programs. " + system_error_text(errno)); };
    int bytes = ::proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
    if (bytes <= 0) return failed();
    // proc_listpids reports bytes, and 64 spare slots are added; with 4-byte ids, 1600 bytes gives
    // 400 + 64 = 464 slots. The second call's byte count then trims the vector to what was filled.
    std::vector<pid_t> pids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 64);
    bytes = ::proc_listpids(PROC_ALL_PIDS, 0, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    if (bytes <= 0) return failed();
    pids.resize(static_cast<std::size_t>(bytes) / sizeof(pid_t));
    std::erase_if(pids, [](pid_t pid) { return pid <= 0; });
    return pids;
}

std::string executable_of(pid_t pid) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    int length = ::proc_pidpath(pid, path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace platform
