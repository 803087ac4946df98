#include "payload/unpack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "payload/growth_watcher.hpp"
#include "payload/tree_size.hpp"
#include "payload/tree_walk.hpp"
#include "payload/unpacked_bundle.hpp"
#include "platform/process.hpp"

namespace payload {
namespace fs = std::filesystem;
namespace {

// NOTE: private to this user while tar fills it: until the unpacked bundle
// has been checked, nobody else may reach what the archive put there.
platform::Status recreate_staging(const fs::path& staging) {
    remove_tree(staging);
    auto creation_failure = [&](const std::string& reason) {
        return platform::failure(
            fmt::format("Could not create a folder in {}. {}", staging.parent_path().string(), reason));
    };
    std::error_code error;
    fs::create_directories(staging.parent_path(), error);
    if (error) return creation_failure(error.message());
    if (::mkdir(staging.c_str(), 0700) != 0) return creation_failure(platform::system_error_text(errno));
    return {};
}

// The staging folder once tar has ended, from one walk of it: the bundle is
// checked as it is sized, and whatever lies beside it (nothing, for a genuine
// release) is sized too, so that the watcher's last report counts it all.
struct FinishedTree {
    std::uint64_t staging_bytes = 0;
    BundleSurvey bundle;
};

FinishedTree survey_finished_tree(const fs::path& staging) {
    auto bundle = survey_unpacked_bundle(staging / BUNDLE_NAME, all_walkers());
    std::uint64_t beside = 0;
    if (int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        beside = walk_tree(fd, {.walkers = all_walkers(), .leave_out = BUNDLE_NAME}).bytes;
    }
    return {bundle.bytes + beside, std::move(bundle)};
}

struct TarRun {
    platform::Result<platform::ExitStatus> status;
    FinishedTree tree;
};

// Runs tar while the watcher reports, then measures the finished tree for the
// watcher's last report, whatever tar did. The archive must first be rewound;
// when it cannot be, neither tar nor the watcher runs.
platform::Result<TarRun> run_tar_watched(const engine::ProgressReporter& reporter, const engine::StepPlan& plan,
                                         const ArchiveFile& archive, const fs::path& staging,
                                         const std::vector<engine::StageHint>& stages, const std::string& tar_path) {
    if (auto rewound = archive.rewind(); !rewound) return platform::failure(rewound.error());
    GrowthWatcher watcher({reporter.sink(), staging, stages, plan, stage_total(stages)});
    // NOTE: the archive is tar's standard input, named as /dev/stdin rather
    // than "-": given "-", GNU tar puts a process of its own between the input
    // and gzip that copies it in 10 KiB pieces, which more than doubles the
    // cost of unpacking; given a name for the same open file, gzip reads it
    // directly. Either way tar reads the file that was verified, never a path
    // in the working folder. GNU tar and bsdtar both know the two switches;
    // they are what an ordinary user gets anyway, and keep a run as root from
    // giving files the archive's owners or set-ID bits.
    auto status = platform::run_and_wait(
        tar_path, {"-xzf", "/dev/stdin", "--no-same-owner", "--no-same-permissions", "-C", staging.string()},
        archive.descriptor());
    // The walks while tar ran end first, so that the last one has every core.
    watcher.stop();
    auto tree = survey_finished_tree(staging);
    watcher.report_finished(tree.staging_bytes);
    return TarRun{std::move(status), std::move(tree)};
}

}  // namespace

bool has_bundle_info(const fs::path& bundle) {
    std::error_code ignored;
    return fs::is_regular_file(bundle / "Contents" / "Info.plist", ignored);
}

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

engine::StepResult<SizedBundle> unpack_archive(const engine::ProgressReporter& reporter,
                                                const engine::StepPlan& plan, const ArchiveFile& archive,
                                                const fs::path& staging,
                                                const std::vector<engine::StageHint>& stages,
                                                const std::atomic<bool>& cancel, const std::string& tar_path) {
    if (auto created = recreate_staging(staging); !created) return platform::failure(created.error());

    auto run = run_tar_watched(reporter, plan, archive, staging, stages, tar_path);

    if (cancel.load()) {
        remove_tree(staging);
        return engine::cancelled();
    }
    if (!run) return platform::failure(fmt::format("Could not unpack the download. {}", run.error()));
    if (!run->status) return platform::failure(fmt::format("Could not unpack the download. {}", run->status.error()));
    if (!run->status->succeeded()) {
        remove_tree(staging);
        return platform::failure("The download did not unpack cleanly. Nothing was changed.");
    }
    if (const auto& verdict = run->tree.bundle.verdict; !verdict) {
        remove_tree(staging);
        return platform::failure(verdict.error());
    }
    return SizedBundle{staging / BUNDLE_NAME, run->tree.bundle.bytes};
}

}  // namespace payload
