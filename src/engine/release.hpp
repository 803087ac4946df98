#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/settings.hpp"

namespace engine {

// The channel after the first "--channel" that has a following argument;
// "stable" otherwise. `arguments` starts with the program path.
std::string release_channel(const std::vector<std::string>& arguments);

// "aarch64" when `sysctl -n hw.optional.arm64` prints 1, else "x86_64"
// (also when the probe cannot run). Runs the probe on every call.
std::string machine_arch(const std::string& sysctl_path);

// "darwin-" and the architecture: the manifest's key for this Mac's build,
// also named in the signed trusted comment of release archives.
std::string platform_key_for(std::string_view arch);
std::string platform_key(const std::string& sysctl_path);
std::string platform_label(const std::string& sysctl_path);

// base/channel/darwin/arch/latest.json
std::string manifest_url(const InstallSettings& settings);

}  // namespace engine
