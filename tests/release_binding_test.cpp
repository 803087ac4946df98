#include "payload/release_binding.hpp"

#include <gtest/gtest.h>

namespace payload {
namespace {

TEST(ReleaseBinding, EveryFieldTheCommentNamesMustMatchTheRelease) {
    const ReleaseIdentity release{"2.0.1", "darwin-aarch64"};
    struct Case {
        const char* trusted_comment;
        const char* error;  // nullptr: bound to this release, or to nothing
    };
    const Case cases[] = {
        // What the release tool writes.
        {"timestamp:1700000000\tfile:studio-2.0.1.tar.gz\tversion:2.0.1\tplatform:darwin-aarch64\tprehashed", nullptr},
        {"timestamp:1700000000\tfile:studio-1.0.0.tar.gz\tversion:1.0.0\tplatform:darwin-aarch64\tprehashed",
         "signed for version 1.0.0, not 2.0.1"},
        {"version:2.0.1\tplatform:darwin-x86_64", "signed for platform darwin-x86_64, not darwin-aarch64"},
        // The version is checked first when both differ.
        {"platform:darwin-x86_64\tversion:1.0.0", "signed for version 1.0.0, not 2.0.1"},
        // Either field alone binds what it names.
        {"version:2.0.1", nullptr},
        {"platform:darwin-aarch64", nullptr},
        // Comments that name neither: minisign's own, free text, an earlier tool's.
        {"timestamp:1700000000\tfile:studio.tar.gz\thashed", nullptr},
        {"timestamp:1700000000\tfile:studio-2.0.1.tar.gz\tversion:2.0.1\tprehashed", nullptr},
        {"release 1.0.0 for Intel Macs", nullptr},
        {"", nullptr},
        // A name is only a name before a tab-separated field's first ":", exactly.
        {"file:archive.tar.gz version:1.0.0", nullptr},
        {"Version:1.0.0\t version:1.0.0\tversions:1.0.0\tfile:version:1.0.0", nullptr},
        {"version:2.0.1:beta", "signed for version 2.0.1:beta, not 2.0.1"},
        // Values are compared as they are: no trimming, no case folding.
        {"version: 2.0.1", "signed for version  2.0.1, not 2.0.1"},
        {"platform:Darwin-aarch64", "signed for platform Darwin-aarch64, not darwin-aarch64"},
        // Refused rather than guessed at: a field named twice, even alike, or empty.
        {"version:2.0.1\tversion:2.0.1", "signed with more than one version"},
        {"version:1.0.0\tversion:2.0.1", "signed with more than one version"},
        {"platform:darwin-aarch64\tfile:x\tplatform:darwin-x86_64", "signed with more than one platform"},
        {"version:\tplatform:darwin-aarch64", "signed for an empty version"},
        {"version:2.0.1\tplatform:", "signed for an empty platform"},
        {"version:2.0.1\t\t\tplatform:darwin-aarch64\t", nullptr},
    };
    for (const auto& c : cases) {
        auto bound = check_release_binding(c.trusted_comment, release);
        if (c.error) {
            ASSERT_FALSE(bound) << c.trusted_comment;
            EXPECT_EQ(bound.error(), c.error) << c.trusted_comment;
        } else {
            EXPECT_TRUE(bound) << c.trusted_comment << ": " << bound.error();
        }
    }
}

TEST(ReleaseBinding, AnEmptyManifestVersionIsNotMatchedByAnEmptyField) {
    auto bound = check_release_binding("version:", {"", "darwin-x86_64"});
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "signed for an empty version");
}

}  // namespace
}  // namespace payload
