#include "payload/installed_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "support/install_sandbox.hpp"
#include "support/running_copy.hpp"
#include "support/scratch.hpp"

namespace payload {
namespace {

namespace fs = std::filesystem;

const std::string OPEN_MESSAGE = "Tessarine Studio is open. Quit it, then try again.";

std::string foreign_message(const fs::path& folder) {
    return "The copy of Tessarine Studio in " + folder.string() +
           " belongs to another user. Ask them (or an administrator) to update it or remove it, then try again.";
}

// Applications folders holding copies made by root, which only
// tests/as_ordinary_user.sh can make before it gives up root.
std::optional<fs::path> foreign_copies() {
    const char* folder = std::getenv("TESSARINE_TEST_FOREIGN_COPIES");
    if (folder == nullptr || geteuid() == 0) return std::nullopt;
    return fs::path(folder);
}

TEST(InstalledCopy, NoCopyOrThisUsersOwnMayBeReplaced) {
    test_support::ScratchFolder scratch;
    auto applications = scratch / "Applications";
    fs::create_directories(applications);
    EXPECT_TRUE(check_copy_replaceable(applications).has_value()) << "no copy at all";

    // Its own copy with folders it may not write to: it may give itself the bits back.
    auto framework = applications / "Tessarine Studio.app/Contents/Frameworks/Core.framework";
    test_support::write_file(framework / "Core", "core");
    for (const auto& folder : {framework, framework.parent_path(), applications / "Tessarine Studio.app"}) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    auto replaceable = check_copy_replaceable(applications);
    EXPECT_TRUE(replaceable.has_value()) << replaceable.error();
}

TEST(InstalledCopy, ACopyThatIsOpenIsNotReplaced) {
    test_support::ScratchFolder scratch;
    auto bundle = scratch / "Applications/Tessarine Studio.app";
    test_support::RunningCopy running(bundle);
    for (auto checked : {check_copy_not_open(bundle), check_copy_replaceable(bundle.parent_path())}) {
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), OPEN_MESSAGE);
    }
    running.quit();
    EXPECT_TRUE(check_copy_not_open(bundle).has_value());
}

TEST(InstalledCopy, AnotherUsersCopyIsTold) {
    auto copies = foreign_copies();
    if (!copies) GTEST_SKIP() << "needs copies made by root for an ordinary user (ctest as_ordinary_user)";
    struct Case {
        const char* folder;
        bool replaceable;
    };
    const Case cases[] = {
        {"root-copy", false},
        {"root-folder-inside", false},
        // Writable by all, but the sticky bit keeps it root's.
        {"sticky-folder", false},
        // Root's, but with every folder writable by all.
        {"root-copy-open-to-all", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto applications = *copies / c.folder;
        auto before = test_support::folder_names(applications);
        auto checked = check_copy_replaceable(applications);
        if (c.replaceable) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), foreign_message(applications));
        }
        EXPECT_EQ(test_support::folder_names(applications), before);
    }
}

// The whole run, as an ordinary user against root's copy in a folder the
// user may write to: it ends before anything is asked or downloaded, and
// leaves nothing, however often it is tried.
TEST(InstalledCopy, ARunAgainstAnotherUsersCopyEndsBeforeTheDownloadAndLeavesNothing) {
    auto copies = foreign_copies();
    if (!copies) GTEST_SKIP() << "needs copies made by root for an ordinary user (ctest as_ordinary_user)";
    test_support::InstallSandbox sandbox;
    test_support::ReleaseFixture release;
    release.publish(sandbox.server);
    sandbox.settings.system_applications = *copies / "root-copy-for-a-run";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_FALSE(sandbox.install());
        auto record = sandbox.final_record();
        EXPECT_EQ(record["title"], "Setup could not finish");
        EXPECT_EQ(record["detail"], foreign_message(sandbox.settings.system_applications));
        EXPECT_EQ(sandbox.server.requests(), std::vector<std::string>{});
        EXPECT_EQ(test_support::folder_names(sandbox.settings.system_applications),
                  std::vector<std::string>{"Tessarine Studio.app"});
        EXPECT_EQ(test_support::folder_names(sandbox.scratch / "tmp"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace payload
