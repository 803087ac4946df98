#include "payload/placement.hpp"

// Placeholder until placement lands.
namespace payload {
platform::Result<std::filesystem::path> choose_applications_folder(const std::filesystem::path&) { return platform::failure("not built"); }
platform::Result<std::filesystem::path> install_bundle(engine::ProgressReporter&, const engine::StepPlan&, const std::filesystem::path&, const engine::SetupHints&, const std::atomic<bool>&, const engine::InstallSettings&) { return platform::failure("not built"); }
std::optional<std::filesystem::path> find_installed_bundle(const std::filesystem::path&) { return std::nullopt; }
}  // namespace payload
