#pragma once

// The processor family of this Mac.

#include <string>

namespace platform {

// The processor family of this Mac as release addresses name it: "aarch64"
// (Apple Silicon) or "x86_64" (Intel, and whatever cannot be told). Asked of
// the system anew on every call, so its caller asks once and keeps the answer.
//
// Here the question goes to the tool at `sysctl_tool`, run as
// `sysctl -n hw.optional.arm64`: exactly "1" once trimmed means Apple
// Silicon; anything else ("0", nothing at all, which is what an Intel Mac
// prints for a key it does not know) means Intel, and so does a tool that
// cannot be started. Neither its exit status nor its error output is looked
// at. A Mac build asks the kernel in-process instead (docs/mac.md).
std::string probe_machine_arch(const std::string& sysctl_tool);

}  // namespace platform
