// Unpacking as the program does it (the archive inflated here, by each gzip
// decoder the build carries, and fed to `tar -xf -` through a pipe, with the
// growth watcher running) against the old way, `tar -xzf` running gzip, on the
// same archive. The sides take turns round by round, the first of each round
// rotating, so that every side sees the same load and follows every other.
//
//   unpack_bench ARCHIVE WORK_FOLDER [ROUNDS] [TAR]

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "payload/tree_size.hpp"
#include "payload/unpack.hpp"
#include "platform/gzip_decoder.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class CountingChannel : public engine::PageChannel {
public:
    void emit(std::string_view, const std::string&) noexcept override { ++records; }
    std::atomic<std::uint64_t> records{0};
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// NOTE: removing a tree of thousands of files and writing hundreds of
// megabytes leave the file system with work in flight; flushing it before
// each timed run keeps one side from paying for another's leftovers.
void clear(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    sync();
}

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

payload::ArchiveFile open_archive_file(const fs::path& archive) {
    auto file = payload::open_archive(AT_FDCWD, archive.string());
    if (!file) throw std::runtime_error("cannot open the archive: " + file.error().message());
    return std::move(*file);
}

// One timed unpacking: wall time, and the CPU time of this process (inflating
// and watching) and of its children (tar, and gzip under tar).
struct Run {
    double seconds = 0;
    double own_cpu = 0;
    double children_cpu = 0;
    double cpu() const { return own_cpu + children_cpu; }
};

template <class Unpack>
Run timed(Unpack unpack) {
    double own_before = cpu_seconds(RUSAGE_SELF);
    double children_before = cpu_seconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    unpack();
    Run run;
    run.seconds = seconds_since(start);
    run.own_cpu = cpu_seconds(RUSAGE_SELF) - own_before;
    run.children_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
    return run;
}

// The old way: tar runs gzip on the archive, which it reads as /dev/stdin
// (given "-", GNU tar would put a copying process of its own in between).
Run tar_xzf(const std::string& tar, const fs::path& archive, const fs::path& target) {
    clear(target);
    fs::create_directories(target);
    auto file = open_archive_file(archive);
    return timed([&] {
        auto status = platform::run_and_wait(
            tar, {"-xzf", "/dev/stdin", "--no-same-owner", "--no-same-permissions", "-C", target.string()},
            file.descriptor());
        if (!status || !status->succeeded()) throw std::runtime_error("tar -xzf failed");
    });
}

// Stages that add up to the unpacked size, so the watcher reports every cycle.
std::vector<engine::StageHint> stages_for(std::uint64_t unpacked) {
    return {{"renderer", "Unpacking the renderer", "", unpacked / 2},
            {"models", "Adding models", "", unpacked - unpacked / 2}};
}

// The same measure over std::filesystem, for comparison with tree_size's
// descriptor-relative walk.
std::uint64_t tree_size_by_path(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        auto kind = walk->symlink_status(error).type();
        if (!error && kind == fs::file_type::regular) {
            auto size = walk->file_size(error);
            if (!error) total += size;
        }
        error.clear();
    }
    return total;
}

template <class Walk>
double milliseconds_per_walk(Walk walk, const fs::path& folder) {
    constexpr int WALKS = 10;
    auto start = Clock::now();
    std::uint64_t sink = 0;
    for (int i = 0; i < WALKS; ++i) sink += walk(folder);
    if (sink == 0) fmt::print(stderr, "empty tree?\n");
    return seconds_since(start) * 1000.0 / WALKS;
}

struct Side {
    std::string name;
    std::vector<Run> runs;
    std::vector<double> seconds() const {
        std::vector<double> all;
        for (const auto& run : runs) all.push_back(run.seconds);
        return all;
    }
    double median_of(double Run::*field) const {
        std::vector<double> all;
        for (const auto& run : runs) all.push_back(run.*field);
        return median(all);
    }
    double median_cpu() const {
        std::vector<double> all;
        for (const auto& run : runs) all.push_back(run.cpu());
        return median(all);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(stderr, "usage: unpack_bench ARCHIVE WORK_FOLDER [ROUNDS] [TAR]\n");
        return 2;
    }
    fs::path archive = argv[1];
    fs::path work = argv[2];
    int rounds = argc > 3 ? std::stoi(argv[3]) : 9;
    std::string tar = argc > 4 ? argv[4] : "/usr/bin/tar";
    auto plain_target = work / "tar-xzf";
    auto staging = work / ".Tessarine Studio.installing";

    // Warm the page cache and learn the unpacked size once, untimed.
    tar_xzf(tar, archive, plain_target);
    auto unpacked = payload::tree_size(plain_target);
    if (tree_size_by_path(plain_target) != unpacked) fmt::print(stderr, "the two walks disagree\n");
    auto one_walker = [](const fs::path& folder) { return payload::tree_size(folder, 1); };
    auto every_walker = [](const fs::path& folder) { return payload::tree_size(folder); };
    fmt::print("one walk of the unpacked tree: tree_size by one walker {:.1f} ms, by {} walkers {:.1f} ms, "
               "std::filesystem walk {:.1f} ms\n",
               milliseconds_per_walk(one_walker, plain_target), payload::all_walkers(),
               milliseconds_per_walk(every_walker, plain_target),
               milliseconds_per_walk(tree_size_by_path, plain_target));
    engine::SetupHints hints{0, unpacked, stages_for(unpacked)};
    auto plan = engine::build_step_plan(hints, fs::file_size(archive));
    auto channel = std::make_shared<CountingChannel>();
    engine::ProgressReporter reporter(channel);
    std::atomic<bool> cancel{false};
    const engine::InstallSettings settings;

    auto inflaters = platform::built_inflaters();
    std::vector<Side> sides{{"tar -xzf", {}}};
    for (auto kind : inflaters) sides.push_back({fmt::format("ours {}", platform::inflater_name(kind)), {}});

    auto ours = [&](platform::InflaterKind kind) {
        clear(staging);
        fs::create_directories(staging);
        fs::permissions(staging, fs::perms::owner_all);
        auto file = open_archive_file(archive);
        return timed([&] {
            auto bundle =
                payload::unpack_archive({reporter, plan, cancel, settings}, file, staging, hints.stages, {tar, kind});
            if (!bundle) throw std::runtime_error("unpack_archive failed: " + bundle.error().message());
            if (bundle->bytes != unpacked) throw std::runtime_error("unpack_archive sized the bundle wrongly");
        });
    };
    auto run_side = [&](std::size_t side) {
        return side == 0 ? tar_xzf(tar, archive, plain_target) : ours(inflaters[side - 1]);
    };

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < sides.size(); ++turn) {
            auto side = (round + turn) % sides.size();
            sides[side].runs.push_back(run_side(side));
        }
        const auto& base = sides[0].runs.back();
        std::string line = fmt::format("round {:2}: {} {:.3f} s ({:.2f} s CPU)", round + 1, sides[0].name,
                                       base.seconds, base.cpu());
        for (std::size_t i = 1; i < sides.size(); ++i) {
            const auto& run = sides[i].runs.back();
            line += fmt::format("; {} {:.3f} s ({:.2f} s CPU), ratio {:.3f}", sides[i].name, run.seconds, run.cpu(),
                                run.seconds / base.seconds);
        }
        fmt::print("{}\n", line);
    }
    clear(plain_target);
    clear(staging);

    fmt::print("archive {} bytes, unpacked {} bytes of regular files, {} rounds, {} watcher reports in all\n",
               fs::file_size(archive), unpacked, rounds, channel->records.load());
    const auto& base = sides[0];
    fmt::print("{:>10}: median {:.3f} s; CPU median {:.2f} s (tar and gzip)\n", base.name,
               median(base.seconds()), base.median_cpu());
    for (std::size_t i = 1; i < sides.size(); ++i) {
        const auto& side = sides[i];
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            ratios.push_back(side.runs[round].seconds / base.runs[round].seconds);
        }
        fmt::print("{:>10}: median {:.3f} s; ratio of medians {:.3f}, median of round ratios {:.3f}, "
                   "rounds {:.3f}-{:.3f}; CPU median {:.2f} s (inflating and watching {:.2f} s, tar {:.2f} s), "
                   "{:.3f} of tar -xzf's\n",
                   side.name, median(side.seconds()), median(side.seconds()) / median(base.seconds()),
                   median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                   *std::max_element(ratios.begin(), ratios.end()), side.median_cpu(),
                   side.median_of(&Run::own_cpu), side.median_of(&Run::children_cpu),
                   side.median_cpu() / base.median_cpu());
    }
    return 0;
}
