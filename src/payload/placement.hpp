#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "engine/settings.hpp"
#include "platform/result.hpp"

namespace payload {

// `system_applications` when this process may create a folder in it, else
// HOME/Applications (created when missing).
[[nodiscard]] platform::Result<std::filesystem::path> choose_applications_folder(
    const std::filesystem::path& system_applications);

// Unpacks beside the final place and swaps the bundle in by renames, so the
// Applications folder never holds a half-installed copy. Result: the bundle's path.
[[nodiscard]] platform::Result<std::filesystem::path> install_bundle(
    engine::ProgressReporter& reporter, const engine::StepPlan& plan,
    const std::filesystem::path& archive, const engine::SetupHints& hints,
    const std::atomic<bool>& cancel, const engine::InstallSettings& settings);

// The installed bundle in `system_applications`, else in HOME/Applications;
// a bundle counts only with a regular Contents/Info.plist.
std::optional<std::filesystem::path> find_installed_bundle(
    const std::filesystem::path& system_applications = "/Applications");

}  // namespace payload
