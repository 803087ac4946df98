#include "platform/machine_arch.hpp"

#include <sys/sysctl.h>
#include <sys/types.h>

#include <cstddef>

namespace platform {

// Asked of the kernel in-process: no tool to start, so nothing of its can
// reach anyone's standard error.
std::string probe_machine_arch(const std::string&) {
    int arm64 = 0;
    std::size_t size = sizeof arm64;
    // NOTE: an Intel Mac has no such key (ENOENT); that, like 0, means Intel.
    // The key describes the Mac even when this program runs translated by
    // Rosetta, and the download must suit the Mac.
    if (::sysctlbyname("hw.optional.arm64", &arm64, &size, nullptr, 0) == 0 && arm64 == 1) return "aarch64";
    return "x86_64";
}

}  // namespace platform
