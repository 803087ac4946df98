#include "payload/placement.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "payload/run_lock.hpp"
#include "payload/unpack.hpp"
#include "platform/file_moves.hpp"
#include "platform/remove_tree.hpp"

namespace payload {
namespace fs = std::filesystem;
namespace {

// Every name lies directly in the Applications folder, so every move is a
// rename within one folder.
struct BundlePaths {
    fs::path folder;
    fs::path final_bundle;
    fs::path previous;
};

BundlePaths bundle_paths(const fs::path& folder) {
    return {folder, folder / BUNDLE_NAME, folder / fmt::format(".{}.previous", engine::PRODUCT_NAME)};
}

// Staging folders are named with this and a part unique to their run, so
// that one an earlier run could not remove never stands in a later run's way.
std::string staging_prefix() { return fmt::format(".{}.installing", engine::PRODUCT_NAME); }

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

// Removes an older copy that is no longer wanted. One that will not go is
// moved under a staging name instead, so that the older-copy name is free
// for the next replacement and a later run tries again to remove it.
void discard_previous(const BundlePaths& paths) {
    if (!exists_at_all(paths.previous)) return;
    auto error = platform::remove_tree(paths.previous);
    if (!error) return;
    if (auto aside = create_staging_folder(paths.folder)) (void)platform::rename_path(paths.previous, *aside);
}

// What earlier runs could not remove: their staging folders, and an older
// copy left once its replacement was in place. Best effort: what still
// will not go stays under names no run depends on.
void sweep_leftovers(const BundlePaths& paths) {
    std::error_code error;
    std::vector<fs::path> staging_folders;
    for (const auto& entry : fs::directory_iterator(paths.folder, error)) {
        if (entry.path().filename().string().starts_with(staging_prefix())) staging_folders.push_back(entry.path());
    }
    for (const auto& folder : staging_folders) remove_tree(folder);
    if (exists_following_links(paths.final_bundle)) discard_previous(paths);
}

platform::Result<fs::path> move_into_place(const BundlePaths& paths, const fs::path& staging, const fs::path& unpacked,
                                           const BundleMoves& moves) {
    discard_previous(paths);
    if (exists_following_links(paths.final_bundle)) {
        // One step where the system can: the final path never stands empty.
        // The older copy then lies in the staging folder and goes with it.
        if (!moves.exchange(unpacked, paths.final_bundle)) {
            remove_tree(staging);
            return paths.final_bundle;
        }
        if (auto error = moves.rename(paths.final_bundle, paths.previous)) {
            remove_tree(staging);
            return platform::failure(replace_failure(paths, error));
        }
    }
    if (auto error = moves.rename(unpacked, paths.final_bundle)) {
        if (exists_at_all(paths.previous)) (void)moves.rename(paths.previous, paths.final_bundle);
        remove_tree(staging);
        return platform::failure(fmt::format("Could not move {} into {}. {}", engine::PRODUCT_NAME,
                                             paths.folder.string(), error.message()));
    }
    discard_previous(paths);
    remove_tree(staging);
    return paths.final_bundle;
}

}  // namespace

platform::Result<fs::path> create_staging_folder(const fs::path& folder) {
    auto pattern = (folder / (staging_prefix() + "-XXXXXX")).string();
    // NOTE: mkdtemp makes the folder private to this user (0700) whatever the
    // umask: until the unpacked bundle has been checked, nobody else may
    // reach what the archive put there.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return platform::failure(
            fmt::format("Could not create a folder in {}. {}", folder.string(), platform::system_error_text(errno)));
    }
    return fs::path(pattern);
}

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
    auto paths = bundle_paths(*folder);
    if (auto restored = restore_interrupted_replacement(paths, moves); !restored) {
        return platform::failure(restored.error());
    }
    sweep_leftovers(paths);
    return claimed;
}

engine::StepResult<SizedBundle> install_bundle(engine::ProgressReporter& reporter, const engine::StepPlan& plan,
                                                const ArchiveFile& archive, const ApplicationsFolder& applications,
                                                const engine::SetupHints& hints, const std::atomic<bool>& cancel,
                                                const engine::InstallSettings& settings, const BundleMoves& moves) {
    auto paths = bundle_paths(applications.path());
    auto staging = create_staging_folder(paths.folder);
    if (!staging) return platform::failure(staging.error());
    auto unpacked = unpack_archive(reporter, plan, archive, *staging, hints.stages, cancel,
                                   {settings.tools.tar, settings.inflater});
    if (!unpacked) return std::unexpected(unpacked.error());
    auto placed = move_into_place(paths, *staging, unpacked->path, moves);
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
