/*
 * Checks that choose_run_mode picks headless mode only when some argument equals "--install"
 * exactly, wherever it stands: first, last, or even after "--channel", where it might look like
 * that option's value. "--install=yes", other letter case and a single dash leave it windowed.
 */
#include "app/run.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(RunMode, OnlyTheExactInstallSwitchRunsHeadless) {
    struct Case {
        std::vector<std::string> arguments;
        RunMode mode;
    };
    const Case cases[] = {
        {{"setup"}, RunMode::Windowed},
        {{"setup", "--install"}, RunMode::Headless},
        {{"setup", "--channel", "beta", "--install"}, RunMode::Headless},
        {{"setup", "--install", "--channel", "beta"}, RunMode::Headless},
        {{"setup", "--channel", "--install"}, RunMode::Headless},
        {{"setup", "--install=yes"}, RunMode::Windowed},
        {{"setup", "--INSTALL"}, RunMode::Windowed},
        {{"setup", "-install"}, RunMode::Windowed},
        {{"--install"}, RunMode::Headless},  // the program path takes part in the scan
    };
    for (const auto& c : cases) EXPECT_EQ(choose_run_mode(c.arguments), c.mode) << ::testing::PrintToString(c.arguments);
}

}  // namespace
}  // namespace app
