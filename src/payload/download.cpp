#include "payload/download.hpp"

// Placeholder until the download engine lands.
namespace payload {
platform::Result<std::filesystem::path> create_working_folder() { return platform::failure("not built"); }
platform::Result<std::uint64_t> probe_download_length(const std::string&, std::uint64_t, const engine::InstallSettings&) { return platform::failure("not built"); }
std::string archive_name_from_url(std::string_view) { return {}; }
std::filesystem::path partial_path_for(const std::filesystem::path& archive) { return archive; }
bool reuse_existing_archive(engine::ProgressReporter&, const engine::StepPlan&, std::uint64_t, const std::filesystem::path&, std::uint64_t, const std::string&, const engine::InstallSettings&) { return false; }
platform::Status download_archive(engine::ProgressReporter&, const engine::StepPlan&, std::uint64_t, const std::string&, const std::filesystem::path&, std::uint64_t, const std::atomic<bool>&, const engine::InstallSettings&) { return platform::failure("not built"); }
}  // namespace payload
