#include "engine/release.hpp"

#include <gtest/gtest.h>

#include "support/scratch.hpp"

namespace engine {
namespace {

TEST(ReleaseChannel, TakesTheArgumentAfterTheFirstChannelSwitch) {
    struct Case {
        std::vector<std::string> arguments;
        const char* channel;
    };
    const Case cases[] = {
        {{"setup"}, "stable"},
        {{"setup", "--channel", "beta"}, "beta"},
        {{"setup", "--channel", "beta", "--channel", "rc"}, "beta"},
        {{"setup", "--channel"}, "stable"},
        {{"setup", "--channel=beta"}, "stable"},
        {{"setup", "--channel", "--install"}, "--install"},
        {{"setup", "--install", "--channel", ""}, ""},
        {{"--channel", "x"}, "stable"},  // the program path is never a switch
    };
    for (const auto& c : cases) EXPECT_EQ(release_channel(c.arguments), c.channel) << ::testing::PrintToString(c.arguments);
}

TEST(MachineArch, ReadsTheArmProbeAndFallsBackToIntel) {
    test_support::ScratchFolder folder;
    struct Case {
        const char* script;
        const char* arch;
    };
    const Case cases[] = {
        {"printf '1\\n'", "aarch64"},
        {"printf '  1 \\n'; exit 3", "aarch64"},  // exit status is not looked at
        {"printf '0\\n'", "x86_64"},
        {"echo 'unknown oid' >&2; exit 1", "x86_64"},
        {"printf '11'", "x86_64"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto tool = test_support::write_tool(folder / ("sysctl" + std::to_string(n++)), c.script);
        EXPECT_EQ(machine_arch(tool), c.arch) << c.script;
    }
    EXPECT_EQ(machine_arch((folder / "missing").string()), "x86_64");
}

TEST(PlatformNames, FollowTheArchitecture) {
    test_support::ScratchFolder folder;
    auto arm = test_support::write_tool(folder / "arm", "echo 1");
    auto intel = test_support::write_tool(folder / "intel", "echo 0");
    EXPECT_EQ(platform_key(arm), "darwin-aarch64");
    EXPECT_EQ(platform_key(intel), "darwin-x86_64");
    EXPECT_EQ(platform_label(arm), "Mac · Apple Silicon");
    EXPECT_EQ(platform_label(intel), "Mac · Intel");

    InstallSettings settings;
    settings.release_server_base = "https://releases.example.com/studio";
    settings.tools.sysctl = intel;
    settings.arguments = {"setup", "--channel", "beta"};
    EXPECT_EQ(manifest_url(settings), "https://releases.example.com/studio/beta/darwin/x86_64/latest.json");
    settings.arguments = {"setup"};
    settings.tools.sysctl = arm;
    EXPECT_EQ(manifest_url(settings), "https://releases.example.com/studio/stable/darwin/aarch64/latest.json");
}

}  // namespace
}  // namespace engine
