#pragma once

// Verifying a published release as the setup program will meet it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace release {

struct VerifyRequest {
    std::filesystem::path manifest;                // a published latest.json
    std::string arch;                              // "aarch64" or "x86_64"
    std::optional<std::filesystem::path> archive;  // default: beside latest.json, named by the URL
    std::string public_key_text;                   // Base64 of the public-key file, as the setup program holds it
};

struct VerifiedRelease {
    std::string version;
    std::string platform_key;
    std::filesystem::path archive;
    std::uint64_t archive_bytes = 0;
};

// Checks a release the way the setup program will meet it: latest.json reads
// with the setup program's own reader, it has an entry for the platform, the
// archive's size agrees with `download_bytes` when that is set, the
// entry's signature verifies against the given key, and its trusted comment
// names no other version or platform than latest.json and `arch`.
[[nodiscard]] platform::Result<VerifiedRelease> verify_release(const VerifyRequest& request);

}  // namespace release
