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
#include "platform/file_descriptor.hpp"
#include "platform/gzip_stream.hpp"
#include "platform/pipe.hpp"
#include "platform/process.hpp"
#include "platform/remove_tree.hpp"

namespace payload {
namespace fs = std::filesystem;
namespace {

using engine::BUNDLE_NAME;

constexpr const char* NOT_CLEAN = "The download did not unpack cleanly. Nothing was changed.";

// NOTE: tar gives the folder it unpacks into the mode of the archive's "./"
// entry (GNU tar does, bsdtar does not), and a release packed as
// `tar -C dist .` carries one: 0777 under umask 002 would let the group swap
// the bundle between its check and its move, 0555 would keep it from being
// moved out. So tar unpacks into a folder of its own inside the staging
// folder, which nothing in the archive can reach, and that folder is made
// this user's alone again once tar has ended, before anything is checked.
constexpr const char* TAR_FOLDER = "unpacked";

// Room for tar to read large pieces while the next are being inflated.
constexpr std::size_t PIPE_BYTES = 1 << 20;

// NOTE: GNU tar and bsdtar both know every switch. tar reads the plain tar
// stream on its standard input in records of 128 KiB (256 blocks) rather than
// its default 10 KiB, which halves the switches between it and the inflater.
// --no-same-owner and --no-same-permissions are what an ordinary user gets
// anyway, and keep a run as root from giving files the archive's owners or
// set-ID bits.
std::vector<std::string> tar_arguments(const fs::path& folder) {
    return {"-xf", "-", "-b", "256", "--no-same-owner", "--no-same-permissions", "-C", folder.string()};
}

// The folder tar unpacked into, once tar has ended, from one walk of it: the bundle is
// checked as it is sized, and whatever lies beside it (nothing, for a genuine
// release) is sized too, so that the watcher's last report counts it all.
struct FinishedTree {
    std::uint64_t staging_bytes = 0;
    BundleSurvey bundle;
};

FinishedTree survey_finished_tree(const fs::path& folder, const platform::Durability* durability) {
    auto bundle = survey_unpacked_bundle(folder / BUNDLE_NAME, all_walkers(), durability);
    std::uint64_t beside = 0;
    if (platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd.is_open()) {
        beside = walk_tree(std::move(fd), {.walkers = all_walkers(), .leave_out = BUNDLE_NAME}).bytes;
    }
    return {bundle.bytes + beside, std::move(bundle)};
}

// Hands tar the plain stream. Once tar stops reading (after its end-of-
// archive marker, or because it failed) the rest is still decoded, unsent,
// so that a bad trailer is caught all the same, unless tar has failed. A
// cancellation is seen between pieces and while tar is too busy to read.
class TarFeed {
public:
    TarFeed(platform::ChildProcess& tar, int pipe, const std::atomic<bool>& cancel)
        : tar_(tar), pipe_(pipe), cancel_(cancel) {}

    void deliver(std::span<const char> plain) {
        if (tar_stopped_reading_) return;
        auto written = platform::write_all_to_pipe(pipe_, plain, [this] { return still_wanted(); });
        tar_stopped_reading_ = !written || *written != platform::PipeWrite::written;
    }

    bool worth_going_on() {
        if (!still_wanted()) return false;
        if (!tar_stopped_reading_) return true;
        auto ended = tar_.ended();
        return !ended || ended->succeeded();
    }

private:
    bool still_wanted() const { return !cancel_.load(std::memory_order_relaxed); }

    platform::ChildProcess& tar_;
    int pipe_;
    const std::atomic<bool>& cancel_;
    bool tar_stopped_reading_ = false;
};

platform::Status make_private(const fs::path& folder) {
    platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open() || ::fchmod(fd.get(), 0700) != 0) return platform::failure(platform::system_error_text(errno));
    return {};
}

struct TarRun {
    platform::Status decoded;
    platform::ExitStatus tar;
    FinishedTree tree;
};

// Starts tar on one end of a pipe, unpacking into `folder`, and inflates the
// archive into the other.
platform::Result<TarRun> inflate_into_tar(const RunContext& context, const UnpackInput& input,
                                          const fs::path& folder, const std::vector<engine::StageHint>& stages,
                                          const UnpackTools& tools) {
    const auto& cancel = context.cancel;
    auto pipe = TRY(platform::make_wide_pipe(PIPE_BYTES));
    platform::ignore_broken_pipe_signal();
    auto tar = TRY(platform::start_program(tools.tar, tar_arguments(folder), {.input = pipe.read.get()}));
    pipe.read.reset();

    GrowthWatcher watcher({context.reporter.stages(context.plan), folder, stages, stage_total(stages), input.gate});
    TarFeed feed(tar, pipe.write.get(), cancel);
    auto decoder = platform::make_gzip_decoder(tools.inflater);
    auto decoded = platform::inflate_gzip(
        input.source, *decoder,
        {.deliver = [&](std::span<const char> plain) { feed.deliver(plain); },
         .keep_going = [&] { return feed.worth_going_on(); }});
    // The end of the stream tells tar that the archive is complete; after a
    // failure or a cancellation, nothing it made is wanted.
    pipe.write.reset();
    auto status = decoded ? tar.wait_or_stop([&] { return cancel.load(); }) : tar.stop();

    // The walks while tar ran end first, so that the last one has every core.
    watcher.stop();
    TRY(make_private(folder));
    // What a cancelled or failed unpacking made is removed whole: it is
    // neither walked nor reported, so no record follows a cancel.
    if (cancel.load() || !decoded || !status.succeeded()) return TarRun{std::move(decoded), status, {}};
    auto tree = survey_finished_tree(folder, tools.durability);
    if (input.gate == nullptr || input.gate->wait()) watcher.report_finished(tree.staging_bytes);
    return TarRun{std::move(decoded), status, std::move(tree)};
}

// The fixed text, then why: the decoder's reason, or how tar ended when the
// whole archive reached it (after a decoding failure tar is stopped by us).
std::string not_clean(const TarRun& run) {
    if (!run.decoded) return fmt::format("{} ({})", NOT_CLEAN, run.decoded.error().message());
    if (!run.tar.exited) return fmt::format("{} (tar was ended by signal {})", NOT_CLEAN, run.tar.code);
    return fmt::format("{} (tar exited with status {})", NOT_CLEAN, run.tar.code);
}

}  // namespace

platform::Result<SizedBundle> unpack_archive(const RunContext& context, const ArchiveFile& archive,
                                             const fs::path& staging, const std::vector<engine::StageHint>& stages,
                                             const UnpackTools& tools) {
    auto input = whole_archive(archive);
    if (!input) {
        (void)platform::remove_tree(staging);
        return platform::failure(input.error());
    }
    return unpack_archive(context, *input, staging, stages, tools);
}

platform::Result<UnpackInput> whole_archive(const ArchiveFile& archive) {
    if (auto rewound = archive.rewind(); !rewound) {
        return platform::failure(fmt::format("Could not unpack the download. {}", rewound.error()));
    }
    return UnpackInput{platform::file_source(archive.descriptor()), nullptr};
}

platform::Result<SizedBundle> unpack_archive(const RunContext& context, const UnpackInput& input,
                                             const fs::path& staging, const std::vector<engine::StageHint>& stages,
                                             const UnpackTools& tools) {
    const auto& cancel = context.cancel;
    auto failed = [&](platform::Result<SizedBundle> outcome) {
        // Nothing better can be done on the way out: a staging folder that
        // stays is swept by the next run that claims the folder.
        (void)platform::remove_tree(staging);
        return outcome;
    };
    const auto unpacked = staging / TAR_FOLDER;
    if (::mkdir(unpacked.c_str(), 0700) != 0) {
        return failed(platform::failure(fmt::format("Could not create a folder in {}. {}", staging.string(),
                                                    platform::system_error_text(errno))));
    }
    auto run = inflate_into_tar(context, input, unpacked, stages, tools);
    if (cancel.load()) return failed(platform::cancelled());
    if (!run) return failed(platform::failure(fmt::format("Could not unpack the download. {}", run.error())));
    if (!run->decoded || !run->tar.succeeded()) return failed(platform::failure(not_clean(*run)));
    if (const auto& verdict = run->tree.bundle.verdict; !verdict) return failed(platform::failure(verdict.error()));
    return SizedBundle{unpacked / BUNDLE_NAME, run->tree.bundle.bytes};
}

}  // namespace payload
