#include "payload/unpack.hpp"

// Placeholder until unpacking lands.
namespace payload {
std::uint64_t tree_size(const std::filesystem::path&) { return 0; }
platform::Result<std::filesystem::path> unpack_archive(const engine::ProgressReporter&, const engine::StepPlan&, const std::filesystem::path&, const std::filesystem::path&, const std::vector<engine::StageHint>&, const std::atomic<bool>&, const std::string&) { return platform::failure("not built"); }
}  // namespace payload
