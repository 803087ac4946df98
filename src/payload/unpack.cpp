#include "payload/unpack.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "payload/growth_watcher.hpp"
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

// Stops the watcher and waits for it however the tar run ends, so no
// watcher outlives the unpacking it measures.
class WatcherStopper {
public:
    WatcherStopper(std::shared_ptr<StopSignal> stop, platform::Result<std::thread>& watcher)
        : stop_(std::move(stop)), watcher_(watcher) {}
    WatcherStopper(const WatcherStopper&) = delete;
    WatcherStopper& operator=(const WatcherStopper&) = delete;
    ~WatcherStopper() {
        stop_->stop();
        if (watcher_ && watcher_->joinable()) watcher_->join();
    }

private:
    std::shared_ptr<StopSignal> stop_;
    platform::Result<std::thread>& watcher_;
};

// Runs tar while the watcher reports. Without a watcher (no thread to be had)
// tar simply runs unobserved.
platform::Result<platform::ExitStatus> run_tar_watched(const engine::ProgressReporter& reporter,
                                                       const engine::StepPlan& plan, const ArchiveFile& archive,
                                                       const fs::path& staging,
                                                       const std::vector<engine::StageHint>& stages,
                                                       const std::string& tar_path) {
    if (auto rewound = archive.rewind(); !rewound) return platform::failure(rewound.error());
    auto stop = std::make_shared<StopSignal>();
    auto watcher = spawn_growth_watcher({reporter.sink(), staging, stages, plan, stage_total(stages), stop});
    WatcherStopper stopper(stop, watcher);
    // NOTE: both GNU tar and bsdtar take "-" as standard input and both know
    // these two switches; they are what an ordinary user gets anyway, and keep
    // a run as root from giving files the archive's owners or set-ID bits.
    return platform::run_and_wait(
        tar_path, {"-xzf", "-", "--no-same-owner", "--no-same-permissions", "-C", staging.string()},
        archive.descriptor());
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

platform::Result<fs::path> unpack_archive(const engine::ProgressReporter& reporter, const engine::StepPlan& plan,
                                          const ArchiveFile& archive, const fs::path& staging,
                                          const std::vector<engine::StageHint>& stages,
                                          const std::atomic<bool>& cancel, const std::string& tar_path) {
    if (auto created = recreate_staging(staging); !created) return platform::failure(created.error());

    auto status = run_tar_watched(reporter, plan, archive, staging, stages, tar_path);

    if (cancel.load()) {
        remove_tree(staging);
        return platform::failure("cancelled");
    }
    if (!status) return platform::failure(fmt::format("Could not unpack the download. {}", status.error()));
    if (!status->succeeded()) {
        remove_tree(staging);
        return platform::failure("The download did not unpack cleanly. Nothing was changed.");
    }

    auto bundle = staging / BUNDLE_NAME;
    if (auto checked = check_unpacked_bundle(bundle); !checked) {
        remove_tree(staging);
        return platform::failure(checked.error());
    }
    return bundle;
}

}  // namespace payload
