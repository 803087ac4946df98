#pragma once

// The bytes of the regular files below a folder.

#include <cstdint>
#include <filesystem>

namespace payload {

// Total bytes of the regular files below `folder`; links are never followed,
// unreadable entries count 0.
std::uint64_t tree_size(const std::filesystem::path& folder);

// The same, walked by at most `walkers` threads (the calling one included).
std::uint64_t tree_size(const std::filesystem::path& folder, unsigned walkers);

// The walkers `tree_size` uses by default: one per core, up to a few.
unsigned all_walkers();

}  // namespace payload
