#include "payload/placement.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "payload/run_lock.hpp"
#include "payload/unpack.hpp"
#include "platform/file_moves.hpp"

namespace payload {
namespace fs = std::filesystem;
namespace {

// Every name lies directly in the Applications folder, so every move is a
// rename within one folder.
struct BundlePaths {
    fs::path folder;
    fs::path final_bundle;
    fs::path staging;
    fs::path previous;
};

BundlePaths bundle_paths(const fs::path& folder) {
    return {folder, folder / BUNDLE_NAME, folder / fmt::format(".{}.installing", engine::PRODUCT_NAME),
            folder / fmt::format(".{}.previous", engine::PRODUCT_NAME)};
}

std::optional<fs::path> home_applications(const fs::path& home) {
    if (home.empty()) return std::nullopt;
    return home / "Applications";
}

bool exists_following_links(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool exists_at_all(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

std::string replace_failure(const BundlePaths& paths, const std::error_code& error) {
    return fmt::format("Could not replace the copy already in {}. {}", paths.folder.string(), error.message());
}

// NOTE: a run that ended between moving the older copy aside and moving the new
// bundle in leaves the user's only copy under the hidden older-copy name. It
// goes back as soon as the folder is ours; otherwise every run that fails
// before placement would leave Applications without a visible copy, and
// clearing the older-copy folder would delete it.
platform::Status restore_interrupted_replacement(const BundlePaths& paths, const BundleMoves& moves) {
    if (exists_following_links(paths.final_bundle) || !exists_at_all(paths.previous)) return {};
    if (auto error = moves.rename(paths.previous, paths.final_bundle)) {
        return platform::failure(replace_failure(paths, error));
    }
    return {};
}

platform::Result<fs::path> move_into_place(const BundlePaths& paths, const fs::path& unpacked,
                                           const BundleMoves& moves) {
    remove_tree(paths.previous);
    if (exists_following_links(paths.final_bundle)) {
        // One step where the system can: the final path never stands empty.
        // The older copy then lies in the staging folder and goes with it.
        if (!moves.exchange(unpacked, paths.final_bundle)) {
            remove_tree(paths.staging);
            return paths.final_bundle;
        }
        if (auto error = moves.rename(paths.final_bundle, paths.previous)) {
            return platform::failure(replace_failure(paths, error));
        }
    }
    if (auto error = moves.rename(unpacked, paths.final_bundle)) {
        if (exists_at_all(paths.previous)) (void)moves.rename(paths.previous, paths.final_bundle);
        remove_tree(paths.staging);
        return platform::failure(fmt::format("Could not move {} into {}. {}", engine::PRODUCT_NAME,
                                             paths.folder.string(), error.message()));
    }
    remove_tree(paths.previous);
    remove_tree(paths.staging);
    return paths.final_bundle;
}

}  // namespace

platform::Result<fs::path> choose_applications_folder(const fs::path& system_applications, const fs::path& home) {
    auto probe = system_applications / fmt::format(".{}.probe-{}", engine::PRODUCT_NAME, getpid());
    std::error_code error;
    // NOTE: an existing folder of the probe's name counts as "not writable";
    // create_directory reports that as success without creating anything.
    if (fs::create_directory(probe, error) && !error) {
        remove_tree(probe);
        return system_applications;
    }
    auto own = home_applications(home);
    if (!own) return platform::failure("Could not find your home folder.");
    fs::create_directories(*own, error);
    if (error) return platform::failure(fmt::format("Could not create {}. {}", own->string(), error.message()));
    return *own;
}

BundleMoves system_bundle_moves() { return {platform::rename_path, platform::exchange_paths}; }

platform::Result<ApplicationsFolder> claim_applications_folder(const fs::path& system_applications,
                                                               const fs::path& home, const BundleMoves& moves) {
    auto folder = choose_applications_folder(system_applications, home);
    if (!folder) return platform::failure(folder.error());
    auto lock_failure = fmt::format("Could not lock {} for this installation. ", folder->string());
    int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return platform::failure(lock_failure + platform::system_error_text(errno));
    auto claimed = lock_for_this_run(*folder, fd, lock_failure);
    if (!claimed) return platform::failure(claimed.error());
    if (auto restored = restore_interrupted_replacement(bundle_paths(*folder), moves); !restored) {
        return platform::failure(restored.error());
    }
    return claimed;
}

engine::StepResult<SizedBundle> install_bundle(engine::ProgressReporter& reporter, const engine::StepPlan& plan,
                                                const ArchiveFile& archive, const ApplicationsFolder& applications,
                                                const engine::SetupHints& hints, const std::atomic<bool>& cancel,
                                                const engine::InstallSettings& settings, const BundleMoves& moves) {
    auto paths = bundle_paths(applications.path());
    auto unpacked = unpack_archive(reporter, plan, archive, paths.staging, hints.stages, cancel, settings.tools.tar);
    if (!unpacked) return std::unexpected(unpacked.error());
    auto placed = move_into_place(paths, unpacked->path, moves);
    if (!placed) return platform::failure(placed.error());
    return SizedBundle{std::move(*placed), unpacked->bytes};
}

std::optional<fs::path> find_installed_bundle(const fs::path& system_applications, const fs::path& home) {
    std::vector<fs::path> candidates{system_applications};
    if (auto own = home_applications(home)) candidates.push_back(*own);
    for (const auto& folder : candidates) {
        auto bundle = folder / BUNDLE_NAME;
        if (has_bundle_info(bundle)) return bundle;
    }
    return std::nullopt;
}

}  // namespace payload
