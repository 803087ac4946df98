#include "payload/placement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "payload/installed_copy.hpp"
#include "payload/run_lock.hpp"
#include "payload/unpack.hpp"
#include "payload/unpacked_bundle.hpp"
#include "platform/descriptor_io.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_moves.hpp"
#include "platform/remove_tree.hpp"

namespace payload {
namespace fs = std::filesystem;
namespace {

using engine::BUNDLE_NAME;

// Every name lies directly in the Applications folder, so every move is a
// rename within one folder, made relative to the folder this run locked.
struct BundleNames {
    int folder = -1;     // the locked Applications folder
    fs::path path;       // where it was when it was chosen, for messages and new folders
    std::string final_bundle = BUNDLE_NAME;
    std::string previous = fmt::format(".{}.previous", engine::PRODUCT_NAME);
};

BundleNames bundle_names(const ApplicationsFolder& folder) { return {folder.descriptor(), folder.path()}; }

// Staging folders are named with this and a part unique to their run, so
// that one an earlier run could not remove never stands in a later run's way.
std::string staging_prefix() { return fmt::format(".{}.installing", engine::PRODUCT_NAME); }

std::optional<fs::path> home_applications(const fs::path& home) {
    if (home.empty()) return std::nullopt;
    return home / "Applications";
}

bool exists_following_links(const BundleNames& names, const std::string& name) {
    struct stat status {};
    return ::fstatat(names.folder, name.c_str(), &status, 0) == 0;
}

bool exists_at_all(const BundleNames& names, const std::string& name) {
    struct stat status {};
    return ::fstatat(names.folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

platform::Error replace_failure(const BundleNames& names, const platform::Error& error) {
    return {fmt::format("Could not replace the copy already in {}. {}", names.path.string(), error.message()),
            error.code()};
}

// NOTE: a run that ended between moving the older copy aside and moving the new
// bundle in leaves the user's only copy under the hidden older-copy name. It
// goes back as soon as the folder is ours; otherwise every run that fails
// before placement would leave Applications without a visible copy, and
// clearing the older-copy folder would delete it.
platform::Status restore_interrupted_replacement(const BundleNames& names, const BundleMoves& moves) {
    if (exists_following_links(names, names.final_bundle) || !exists_at_all(names, names.previous)) return {};
    if (auto moved = moves.rename(names.folder, names.previous, names.final_bundle); !moved) {
        return platform::failure(replace_failure(names, moved.error()));
    }
    return {};
}

// Removals here name what stays by its whole path, for the note below.
platform::TreeRemovalOptions removal_options(const BundleNames& names, const std::atomic<bool>* stop) {
    return {.stop = stop, .unlink_at = {}, .shown_in = names.path};
}

// NOTE: standard output carries the progress records, so what a clear-up
// leaves behind is noted on standard error, for whoever reads the log.
void note_leftover(const platform::Error& leftover) {
    if (leftover.is_cancelled()) return;
    fmt::print(stderr, "Could not remove {}. A later run will try again.\n", leftover.message());
}

// Removes a tree in the Applications folder, noting what stays. Removal is
// bounded, so a tree that will not go never holds up the run; a stop request,
// when one is given, ends it.
void remove_noting_leftover(const BundleNames& names, const std::string& name,
                            const std::atomic<bool>* stop = nullptr) {
    if (auto removed = platform::remove_tree_at(names.folder, name, removal_options(names, stop)); !removed) {
        note_leftover(removed.error());
    }
}

// Removes an older copy that is no longer wanted. One that will not go is
// moved under a staging name instead, so that the older-copy name is free
// for the next replacement and a later run tries again to remove it.
void discard_previous(const BundleNames& names, const std::atomic<bool>* stop = nullptr) {
    if (!exists_at_all(names, names.previous)) return;
    auto removed = platform::remove_tree_at(names.folder, names.previous, removal_options(names, stop));
    if (removed) return;
    note_leftover(removed.error());
    if (auto aside = create_staging_folder(names.path)) {
        (void)platform::rename_in_folder(names.folder, names.previous, aside->filename().string());
    }
}

// What earlier runs could not remove: their staging folders, and an older
// copy left once its replacement was in place. Best effort: what still
// will not go stays under names no run depends on. A stop request ends it.
void sweep_leftovers(const BundleNames& names, const std::atomic<bool>& stop) {
    std::vector<std::string> staging_folders;
    auto copy = platform::duplicate(names.folder);
    if (DIR* listing = copy ? ::fdopendir(copy->get()) : nullptr) {
        copy->release();  // the listing owns it now
        while (const dirent* entry = ::readdir(listing)) {
            if (std::string_view(entry->d_name).starts_with(staging_prefix())) staging_folders.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    for (const auto& name : staging_folders) {
        if (stop.load()) return;
        remove_noting_leftover(names, name, &stop);
    }
    if (!stop.load() && exists_following_links(names, names.final_bundle)) discard_previous(names, &stop);
}

// Everything below `name` that was handed over to the drive, and the
// entries of that folder, are on the drive's permanent storage.
platform::Status settle(const BundleNames& names, const std::string& name, const BundleMoves& moves) {
    platform::FileDescriptor fd(::openat(names.folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open()) return platform::status_of({errno, std::generic_category()});
    return moves.durability.settle(fd.get());
}

// The moves in the Applications folder are on the drive. Until then, the
// older copy is the one a power loss would leave visible, so it stays.
bool moves_settled(const BundleNames& names, const BundleMoves& moves) {
    return moves.durability.settle(names.folder).has_value();
}

// `unpacked_bundle`: the bundle, below `staging`, its files handed over to
// the drive.
platform::Result<fs::path> move_into_place(const BundleNames& names, const fs::path& staging,
                                           const fs::path& unpacked_bundle, const BundleMoves& moves) {
    const auto staging_name = staging.filename().string();
    const auto unpacked = unpacked_bundle.lexically_relative(names.path).string();
    // NOTE: a rename reaches the drive before the data of the files it moves
    // may; after a power loss the bundle would be there with empty files.
    if (auto settled = settle(names, staging_name, moves); !settled) {
        remove_noting_leftover(names, staging_name);
        return platform::failure(
            fmt::format("Could not save {} to the disk. {}", engine::PRODUCT_NAME, settled.error().message()),
            settled.error().code());
    }
    discard_previous(names);
    // NOTE: asked again at the last moment: the application may have been
    // opened while the archive was downloaded and unpacked.
    if (auto closed = check_copy_not_open(names.path / names.final_bundle); !closed) {
        remove_noting_leftover(names, staging_name);
        return platform::failure(closed.error());
    }
    if (exists_following_links(names, names.final_bundle)) {
        // One step where the system can: the final path never stands empty.
        // The older copy then lies in the staging folder and goes with it.
        if (moves.exchange(names.folder, unpacked, names.final_bundle)) {
            if (moves_settled(names, moves)) remove_noting_leftover(names, staging_name);
            return names.path / names.final_bundle;
        }
        if (auto moved = moves.rename(names.folder, names.final_bundle, names.previous); !moved) {
            remove_noting_leftover(names, staging_name);
            return platform::failure(replace_failure(names, moved.error()));
        }
    }
    if (auto moved = moves.rename(names.folder, unpacked, names.final_bundle); !moved) {
        if (exists_at_all(names, names.previous)) (void)moves.rename(names.folder, names.previous, names.final_bundle);
        remove_noting_leftover(names, staging_name);
        return platform::failure(fmt::format("Could not move {} into {}. {}", engine::PRODUCT_NAME,
                                             names.path.string(), moved.error().message()),
                                 moved.error().code());
    }
    if (!moves_settled(names, moves)) return names.path / names.final_bundle;
    discard_previous(names);
    remove_noting_leftover(names, staging_name);
    return names.path / names.final_bundle;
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
        // A probe that will not go stands in no later run's way.
        (void)platform::remove_tree(probe);
        return system_applications;
    }
    auto own = home_applications(home);
    if (!own) return platform::failure("Could not find your home folder.");
    fs::create_directories(*own, error);
    if (error) return platform::failure(fmt::format("Could not create {}. {}", own->string(), error.message()));
    return *own;
}

BundleMoves system_bundle_moves() {
    return {platform::rename_in_folder, platform::exchange_in_folder, platform::system_durability()};
}

platform::Result<ApplicationsFolder> claim_applications_folder(const fs::path& system_applications,
                                                               const fs::path& home, const std::atomic<bool>& stop,
                                                               const BundleMoves& moves) {
    auto folder = TRY(choose_applications_folder(system_applications, home));
    auto lock_failure = fmt::format("Could not lock {} for this installation. ", folder.string());
    platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return platform::system_failure(lock_failure, errno);
    auto claimed = TRY(lock_for_this_run(folder, std::move(fd), lock_failure));
    auto names = bundle_names(claimed);
    TRY(restore_interrupted_replacement(names, moves));
    sweep_leftovers(names, stop);
    return claimed;
}

StagedBundle::~StagedBundle() {
    // Never placed: nothing better can be done on the way out, and a staging
    // folder that stays is swept by the next run that claims the folder.
    if (!staging_.empty()) (void)platform::remove_tree(staging_);
}

StagedBundle::StagedBundle(StagedBundle&& other) noexcept
    : staging_(std::exchange(other.staging_, {})), unpacked_(std::move(other.unpacked_)) {}

platform::Result<StagedBundle> stage_bundle(const RunContext& run, const UnpackInput& input,
                                            const ApplicationsFolder& applications, const engine::SetupHints& hints,
                                            const BundleMoves& moves) {
    auto staging = TRY(create_staging_folder(bundle_names(applications).path));
    auto unpacked = TRY(unpack_archive(run, input, staging, hints.stages,
                                       {run.settings.tools.tar, run.settings.inflater, &moves.durability}));
    return StagedBundle(std::move(staging), std::move(unpacked));
}

platform::Result<SizedBundle> place_bundle(StagedBundle staged, const ApplicationsFolder& applications,
                                           const BundleMoves& moves) {
    // From here on the moves own the staging folder, and remove it on every path.
    auto staging = std::exchange(staged.staging_, {});
    auto placed = TRY(move_into_place(bundle_names(applications), staging, staged.unpacked_.path, moves));
    return SizedBundle{std::move(placed), staged.unpacked_.bytes};
}

platform::Result<SizedBundle> install_bundle(const RunContext& run, const ArchiveFile& archive,
                                             const ApplicationsFolder& applications, const engine::SetupHints& hints,
                                             const BundleMoves& moves) {
    auto staged = TRY(stage_bundle(run, TRY(whole_archive(archive)), applications, hints, moves));
    return place_bundle(std::move(staged), applications, moves);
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
