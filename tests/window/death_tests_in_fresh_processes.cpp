#include <gtest/gtest.h>

// NOTE: the web engine starts threads of its own before main, and each death
// test here starts a window, so its allocator and locks are used in the
// child. A child forked from this process, with those threads left behind,
// can wait for ever on a lock one of them held at that moment (seen once
// under load: a child spinning until the time limit). In the threadsafe style
// each death test runs in a freshly started copy of this program instead.
namespace {

class DeathTestsInFreshProcesses : public testing::Environment {
public:
    // When the tests start: at start-up gtest may not have made its flags yet.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[maybe_unused]] const auto* const registered = testing::AddGlobalTestEnvironment(new DeathTestsInFreshProcesses);

}  // namespace
