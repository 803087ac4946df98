#include "platform/machine_arch.hpp"

#include <gtest/gtest.h>

#include "support/scratch.hpp"

namespace platform {
namespace {

TEST(MachineArch, ReadsTheArmProbeAndFallsBackToIntel) {
    test_support::ScratchFolder folder;
    struct Case {
        const char* script;  // nullptr: no tool at that path
        const char* arch;
    };
    const Case cases[] = {
        {"[ \"$*\" = '-n hw.optional.arm64' ] && printf '1\\n'", "aarch64"},  // only when asked for that key
        {"printf '  1 \\n'; exit 3", "aarch64"},  // exit status is not looked at
        {"printf '0\\n'", "x86_64"},
        {"echo 'unknown oid' >&2; exit 1", "x86_64"},  // an Intel Mac prints nothing
        {"printf '11'", "x86_64"},
        {nullptr, "x86_64"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto tool = folder / ("sysctl" + std::to_string(n++));
        if (c.script != nullptr) test_support::write_tool(tool, c.script);
        EXPECT_EQ(probe_machine_arch(tool), c.arch) << (c.script ? c.script : "missing tool");
    }
}

}  // namespace
}  // namespace platform
