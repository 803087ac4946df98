#include "payload/release_binding.hpp"

#include <gtest/gtest.h>

namespace payload {
namespace {

TEST(ReleaseBinding, EveryFieldTheCommentNamesMustMatchTheRelease) {
    const ReleaseIdentity release{"2.0.1", "darwin-aarch64", "stable"};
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

TEST(ReleaseBinding, TheChannelIsBoundLikeVersionAndPlatformAndAManifestSignatureIsNoArchiveSignature) {
    const ReleaseIdentity release{"2.0.1", "darwin-aarch64", "stable"};
    ReleaseIdentity strict = release;
    strict.required = BindingFields::all_required;
    const std::string full = "timestamp:1\tversion:2.0.1\tplatform:darwin-aarch64\tchannel:stable\tkind:archive";
    struct Case {
        std::string trusted_comment;
        const char* error;         // where named
        const char* strict_error;  // all required
    };
    const Case cases[] = {
        {full, nullptr, nullptr},
        {"version:2.0.1\tplatform:darwin-aarch64\tchannel:beta", "signed for channel beta, not stable",
         "signed for channel beta, not stable"},
        // The version and the platform are named before the channel.
        {"channel:beta\tversion:1.0.0", "signed for version 1.0.0, not 2.0.1", "signed for version 1.0.0, not 2.0.1"},
        {"version:2.0.1\tplatform:darwin-aarch64", nullptr, "not signed for a channel"},
        {"version:2.0.1\tchannel:stable", nullptr, "not signed for a platform"},
        {"platform:darwin-aarch64\tchannel:stable", nullptr, "not signed for a version"},
        {"file:x\tprehashed", nullptr, "not signed for a version"},
        {full + "\tchannel:stable", "signed with more than one channel", "signed with more than one channel"},
        {"version:2.0.1\tchannel:", "signed for an empty channel", "signed for an empty channel"},
        // Release information's signature never passes as an archive's,
        // whatever else it names; an unknown kind binds nothing more.
        {"kind:manifest", "signed as release information, not as an archive",
         "signed as release information, not as an archive"},
        {"version:2.0.1\tplatform:darwin-aarch64\tchannel:stable\tkind:manifest",
         "signed as release information, not as an archive", "signed as release information, not as an archive"},
        {"version:2.0.1\tplatform:darwin-aarch64\tchannel:stable\tkind:other", nullptr, nullptr},
        {"kind:archive\tkind:archive", "signed with more than one kind", "signed with more than one kind"},
    };
    for (const auto& c : cases) {
        for (const auto& [identity, error] : {std::pair{release, c.error}, std::pair{strict, c.strict_error}}) {
            auto bound = check_release_binding(c.trusted_comment, identity);
            if (error) {
                ASSERT_FALSE(bound) << c.trusted_comment;
                EXPECT_EQ(bound.error(), error) << c.trusted_comment;
            } else {
                EXPECT_TRUE(bound) << c.trusted_comment << ": " << bound.error();
            }
        }
    }
}

TEST(ReleaseBinding, AnEmptyManifestVersionIsNotMatchedByAnEmptyField) {
    auto bound = check_release_binding("version:", {"", "darwin-x86_64", "stable"});
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "signed for an empty version");
}

}  // namespace
}  // namespace payload
