#pragma once

// The release channel, the platform key and the manifest's address.

#include <string>
#include <string_view>
#include <vector>

#include "engine/settings.hpp"

namespace engine {

// The channel after the first "--channel" that has a following argument;
// "stable" otherwise. `arguments` starts with the program path.
std::string release_channel(const std::vector<std::string>& arguments);

// The names below take the architecture ("aarch64" or "x86_64") that
// `InstallSettings::machine_arch` holds, probed once for the whole process.

// "darwin-" and the architecture: the manifest's key for this Mac's build,
// also named in the signed trusted comment of release archives.
std::string platform_key_for(std::string_view arch);
// "Mac · Apple Silicon" for "aarch64", "Mac · Intel" otherwise.
std::string platform_label_for(std::string_view arch);

// base/channel/darwin/arch/latest.json
std::string manifest_url(const InstallSettings& settings);

}  // namespace engine
