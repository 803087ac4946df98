#include "platform/running_processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/running_copy.hpp"
#include "support/scratch.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool runs_from(const fs::path& folder, pid_t pid) {
    auto found = processes_running_from(folder);
    EXPECT_TRUE(found.has_value()) << found.error();
    return found && std::ranges::find(*found, pid) != found->end();
}

TEST(RunningProcesses, FindsAProcessWhoseExecutableLiesInsideTheFolder) {
    test_support::ScratchFolder scratch;
    auto bundle = scratch / "Applications" / "Tessarine Studio.app";
    test_support::RunningCopy running(bundle);
    fs::create_directories(scratch / "Applications" / "Tessarine Studio.app copy");
    fs::create_symlink(scratch / "Applications", scratch / "Link to Applications");

    struct Case {
        fs::path folder;
        bool found;
    };
    const Case cases[] = {
        {bundle, true},
        {bundle / "Contents", true},
        {scratch / "Applications", true},
        // Real paths are compared: a link to the folder leads to the same process.
        {scratch / "Link to Applications" / "Tessarine Studio.app", true},
        {bundle.string() + "/", true},
        // A name that only begins like the bundle's is another folder.
        {scratch / "Applications" / "Tessarine Studio.app copy", false},
        {bundle / "Contents" / "Resources", false},
    };
    for (const auto& c : cases) EXPECT_EQ(runs_from(c.folder, running.pid()), c.found) << c.folder;

    // Once it has ended it runs from nowhere.
    auto pid = running.pid();
    running.quit();
    EXPECT_FALSE(runs_from(bundle, pid));
}

TEST(RunningProcesses, AFolderThatDoesNotExistHoldsNone) {
    test_support::ScratchFolder scratch;
    auto found = processes_running_from(scratch / "missing" / "Tessarine Studio.app");
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace platform
