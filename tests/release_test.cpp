/*
 * Tests the functions that turn the program's arguments and the machine's architecture into
 * release names. release_channel takes the value after the first --channel switch, and
 * platform_key_for and platform_label_for map an architecture to a key and a label. manifest_url
 * joins the base, the channel, darwin and the architecture into the path of latest.json.
 */
#include "engine/release.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(ReleaseChannel, TakesTheArgumentAfterTheFirstChannelSwitch) {
    struct Case {
        std::vector<std::string> arguments;
        const char* channel;
    };
    // Only a separate --channel counts, and the first one wins. The next argument is taken as it
    // stands, even if it looks like a switch or is empty. With no next argument, or with
    // --channel=beta, the channel falls back to stable.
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
    // PrintToString puts the failing argument list into the failure message.
    for (const auto& c : cases) EXPECT_EQ(release_channel(c.arguments), c.channel) << ::testing::PrintToString(c.arguments);
}

TEST(PlatformNames, FollowTheArchitecture) {
    struct Case {
        const char* arch;
        const char* key;
        const char* label;
    };
    const Case cases[] = {
        {"aarch64", "darwin-aarch64", "Mac · Apple Silicon"},
        {"x86_64", "darwin-x86_64", "Mac · Intel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_key_for(c.arch), c.key);
        EXPECT_EQ(platform_label_for(c.arch), c.label);
    }

    // With machine_arch left at its default, the first URL names x86_64.
    InstallSettings settings;
    settings.release_server_base = "https://releases.example.com/studio";
    settings.arguments = {"setup", "--channel", "beta"};
    EXPECT_EQ(manifest_url(settings), "https://releases.example.com/studio/beta/darwin/x86_64/latest.json");
    settings.arguments = {"setup"};
    settings.machine_arch = "aarch64";
    EXPECT_EQ(manifest_url(settings), "https://releases.example.com/studio/stable/darwin/aarch64/latest.json");
}

}  // namespace
}  // namespace engine
