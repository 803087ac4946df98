/*
 * Runs the sysctl tool for the hw.optional.arm64 key, answering "aarch64" when its trimmed output
 * is exactly "1" and "x86_64" otherwise.
 */
#include "platform/machine_arch.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace platform {

std::string probe_machine_arch(const std::string& sysctl_tool) {
    auto probe = run_and_capture(sysctl_tool, {"-n", "hw.optional.arm64"});
    if (!probe) return "x86_64";
    auto text = decode_utf8_lossy(probe->standard_output);
    return trim(text) == "1" ? "aarch64" : "x86_64";
}

}  // namespace platform
