#pragma once

// The Applications folder: its choice, its lock, and moving the bundle into it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "engine/settings.hpp"
#include "payload/archive_file.hpp"
#include "payload/run_context.hpp"
#include "payload/unpack.hpp"
#include "platform/durability.hpp"
#include "platform/locked_folder.hpp"
#include "platform/result.hpp"

namespace payload {

// `system_applications` when this process may create a folder in it, else
// `home`/Applications (created when missing); `home` empty: there is none.
[[nodiscard]] platform::Result<std::filesystem::path> choose_applications_folder(
    const std::filesystem::path& system_applications, const std::filesystem::path& home);

// A new, empty staging folder in `folder` (the Applications folder), private
// to this user and named ".Tessarine Studio.installing-" with a part unique to
// this run. Failure: "Could not create a folder in FOLDER. REASON".
[[nodiscard]] platform::Result<std::filesystem::path> create_staging_folder(const std::filesystem::path& folder);

// How install_bundle moves folders within the Applications folder: between
// names inside the folder open at `folder` (the one this run locked), so that
// every move reaches that folder whatever its path has come to lead to; and
// how it makes them durable. The shipped program uses the system's calls;
// tests substitute failing or recording ones.
using NameMove = std::function<platform::Status(int folder, const std::string& from, const std::string& to)>;
struct BundleMoves {
    NameMove rename;    // from, to
    NameMove exchange;  // swap two existing entries in one step, where the system can
    platform::Durability durability;
};
BundleMoves system_bundle_moves();

// The Applications folder of this run, locked against every other run that
// would install into it, whatever its temporary folder, until this object is
// gone: the staging and older-copy names beside the bundle are fixed.
using ApplicationsFolder = platform::LockedFolder;

// Chooses the Applications folder, locks it ("Another Tessarine Studio setup
// is already running. Let it finish, then try again." while another run holds
// it) and puts back an older copy that an interrupted run left under its
// hidden name, so that a run that fails before placement still leaves the
// copy visible. Then clears, as far as it can, what earlier runs left there:
// staging folders, and an older copy whose replacement is in place; what
// will not go is noted on standard error and left for a later run, and
// `stop`, once set, ends the clearing (the caller then sees it set).
[[nodiscard]] platform::Result<ApplicationsFolder> claim_applications_folder(
    const std::filesystem::path& system_applications, const std::filesystem::path& home,
    const std::atomic<bool>& stop, const BundleMoves& moves = system_bundle_moves());

// Unpacks `archive` beside the final place in the claimed folder and swaps
// the bundle in, so the Applications folder never holds a half-installed
// copy. An existing copy is exchanged with the new bundle in one step where
// the system can, else moved aside and restored if the new bundle cannot be
// moved in. Durable against a power loss: every unpacked file and folder is
// on the drive before the swap ("Could not save Tessarine Studio to the
// disk. REASON" otherwise, nothing changed), and the swap before the older
// copy is discarded (else the older copy stays, for a later run to remove). Result: the bundle's final path, and its size as measured once
// it was unpacked (the moves change nothing in it).
// A bundle unpacked into a staging folder beside its final place, not yet
// placed. The staging folder goes with it unless it is placed.
class StagedBundle {
public:
    StagedBundle(std::filesystem::path staging, SizedBundle unpacked)
        : staging_(std::move(staging)), unpacked_(std::move(unpacked)) {}
    ~StagedBundle();
    StagedBundle(StagedBundle&& other) noexcept;
    StagedBundle& operator=(StagedBundle&&) = delete;

private:
    friend platform::Result<SizedBundle> place_bundle(StagedBundle, const ApplicationsFolder&, const BundleMoves&);
    std::filesystem::path staging_;
    SizedBundle unpacked_;
};

// The first half of install_bundle: unpacks what `input` yields into a new
// staging folder in the claimed folder (see unpack_archive).
[[nodiscard]] platform::Result<StagedBundle> stage_bundle(const RunContext& run, const UnpackInput& input,
                                                          const ApplicationsFolder& applications,
                                                          const engine::SetupHints& hints,
                                                          const BundleMoves& moves = system_bundle_moves());

// The second half: swaps the staged bundle in, as install_bundle says.
[[nodiscard]] platform::Result<SizedBundle> place_bundle(StagedBundle staged, const ApplicationsFolder& applications,
                                                         const BundleMoves& moves = system_bundle_moves());

[[nodiscard]] platform::Result<SizedBundle> install_bundle(const RunContext& run, const ArchiveFile& archive,
                                                           const ApplicationsFolder& applications,
                                                           const engine::SetupHints& hints,
                                                           const BundleMoves& moves = system_bundle_moves());

// The installed bundle in `system_applications`, else in `home`/Applications;
// a bundle counts only with a regular Contents/Info.plist.
std::optional<std::filesystem::path> find_installed_bundle(const std::filesystem::path& system_applications,
                                                           const std::filesystem::path& home);

}  // namespace payload
