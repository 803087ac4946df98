#pragma once

// Verifying a published release as the setup program will meet it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace release {

struct VerifyRequest {
    std::filesystem::path manifest;                // a published latest.json
    std::string arch;                              // "aarch64" or "x86_64"
    std::string channel;                           // the channel whose address serves it
    std::optional<std::filesystem::path> archive;  // default: beside latest.json, named by the URL
    // Base64 texts of public-key files, as the setup program holds them.
    std::vector<std::string> public_key_texts;
};

// A passing signature of the release information.
struct ManifestSignerReport {
    std::string key_id;             // as minisign prints it
    std::uint64_t valid_until = 0;  // Unix seconds
};

struct VerifiedRelease {
    std::string version;
    std::string platform_key;
    std::filesystem::path archive;
    std::uint64_t archive_bytes = 0;
    std::string archive_key_id;  // the key whose signature of the archive was checked
    // Empty when latest.json is not signed.
    std::vector<ManifestSignerReport> manifest_signers;
};

// Checks a release the way the setup program will meet it, with the real
// clock: when latest.json carries a signed manifest, one of its signatures
// must pass as a setup program built with REQUIRED would check it (fresh,
// for this channel and platform, by one of the keys) and none may be valid
// for more than 90 days; the manifest (the signed one when there is one)
// reads with the setup program's own reader and has an entry for the
// platform; the archive's size agrees with `download_bytes` when that is
// set; the archive's signature verifies by a key that signed the release
// information (any of the keys when it is not signed), and its trusted
// comment names no other version, platform or channel. Keys with the same
// id are refused.
[[nodiscard]] platform::Result<VerifiedRelease> verify_release(const VerifyRequest& request);

}  // namespace release
