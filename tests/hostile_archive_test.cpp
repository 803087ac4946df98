// Archives that are correctly signed but describe things an application
// bundle must not bring along: what the archive asks for is not what lands in
// Applications, and a bundle that is not a real one never replaces the
// installed copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/install_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::InstallSandbox;
using test_support::ReleaseFixture;

// The detail expected when the archive holds a named pipe or a device node.
const std::string NOT_CLEAN = "The download did not unpack cleanly. Nothing was changed.";
const std::string NOT_THE_APPLICATION = "The download did not contain the application it should have.";
// The content of the installed Info.plist before each run. Finding it unchanged afterwards shows
// the old copy was not replaced.
const std::string OLDER_COPY = "the older copy";
const fs::path BUNDLE = "Tessarine Studio.app";

// Entries below `folder` (not followed) whose owner is not this user or that
// carry set-ID bits, as "path: reason".
std::vector<std::string> foreign_or_privileged(const fs::path& folder) {
    // Uses lstat so a link is judged as itself, and skips entries it cannot stat. Set-ID bits are
    // ignored on links, whose mode bits have no effect, and the iterator does not descend through
    // directory links.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0) continue;
        auto name = entry.path().lexically_relative(folder).string();
        if (status.st_uid != geteuid()) found.push_back(name + ": owner " + std::to_string(status.st_uid));
        if (!S_ISLNK(status.st_mode) && (status.st_mode & (S_ISUID | S_ISGID)) != 0) found.push_back(name + ": set-ID");
    }
    return found;
}

// Each case packs a correctly signed release shaped by its own callback and packing options,
// installs it over an older copy, then checks what reached Applications.
TEST(HostileArchiveTest, TheArchivesMetadataIsNotTrusted) {
    InstallSandbox sandbox;
    auto program = [](const fs::path& tree) { return tree / BUNDLE / "Contents/MacOS/studio"; };
    struct Case {
        const char* name;
        std::function<void(const fs::path& tree)> shape;
        std::string pack_options;
        std::optional<std::string> refusal;  // none: installed, as plain files of ours
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"a named pipe", [](const fs::path& tree) { ASSERT_EQ(mkfifo((tree / BUNDLE / "Contents/pipe").c_str(), 0666), 0); },
         "", NOT_CLEAN},
        {"a device node",
         [](const fs::path& tree) {
             // Making a character device needs root, hence needs_root on this row.
             ASSERT_EQ(mknod((tree / BUNDLE / "Contents/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         "", NOT_CLEAN, true},
        {"a set-user-ID program", [&](const fs::path& tree) { fs::permissions(program(tree), fs::perms(04755)); }, "",
         std::nullopt},
        {"a set-group-ID program", [&](const fs::path& tree) { fs::permissions(program(tree), fs::perms(02755)); }, "",
         std::nullopt},
        {"files of another user", nullptr, "--owner=65534 --group=65534", std::nullopt},
        {"the bundle a link to a folder beside it",
         [](const fs::path& tree) {
             // The bundle's name becomes a link to a sibling folder that holds the real contents.
             fs::rename(tree / BUNDLE, tree / "real.app");
             fs::create_directory_symlink("real.app", tree / BUNDLE);
         },
         "", NOT_THE_APPLICATION},
        {"Info.plist a link to a system file",
         [](const fs::path& tree) {
             fs::remove(tree / BUNDLE / "Contents/Info.plist");
             // The link points outside the archive, at a file of the system.
             fs::create_symlink("/etc/passwd", tree / BUNDLE / "Contents/Info.plist");
         },
         "", NOT_THE_APPLICATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) continue;  // only root can make it; the other rows still run
        ReleaseFixture release;
        release.shape = c.shape;
        release.pack_options = c.pack_options;
        release.publish(sandbox.server);
        // Every case starts with no working folder and one installed bundle holding only
        // OLDER_COPY.
        fs::remove_all(sandbox.working_folder());
        fs::remove_all(sandbox.applications);
        test_support::write_file(sandbox.bundle() / "Contents/Info.plist", OLDER_COPY);

        auto installed = sandbox.install();

        // Whatever the archive held, only the bundle's own name is left in Applications.
        EXPECT_EQ(test_support::folder_names(sandbox.applications), std::vector<std::string>{BUNDLE});
        if (c.refusal) {
            EXPECT_FALSE(installed);
            EXPECT_EQ(sandbox.final_record()["detail"], *c.refusal);
            EXPECT_EQ(test_support::read_file(sandbox.bundle() / "Contents/Info.plist"), OLDER_COPY);
            continue;
        }
        ASSERT_TRUE(installed) << sandbox.final_record().dump();
        // symlink_status does not follow a link, so the program must be a plain file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sandbox.bundle() / "Contents/MacOS/studio")));
        // Set-ID bits and foreign owners that the archive asked for must be gone.
        EXPECT_EQ(foreign_or_privileged(sandbox.bundle()), std::vector<std::string>{});
    }
}

}  // namespace
