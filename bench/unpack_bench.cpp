// Unpacking with the growth watcher against a plain tar run of the same
// archive, alternated round by round so both see the same machine load.
//
//   unpack_bench ARCHIVE WORK_FOLDER [ROUNDS] [TAR]
//
// Both sides run the same tar with the same arguments, reading the archive on
// standard input; the only difference is
// everything unpack_archive adds (the watcher walking the tree every 400 ms,
// its reports, the bundle check).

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

// NOTE: removing 20,000 files and writing 150 MB leave the file system with
// work in flight; flushing it before each timed run keeps one side from paying
// for the other's leftovers.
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
    if (!file) throw std::runtime_error("cannot open the archive: " + file.error());
    return std::move(*file);
}

double plain_tar(const std::string& tar, const fs::path& archive, const fs::path& target) {
    clear(target);
    auto file = open_archive_file(archive);
    auto start = Clock::now();
    fs::create_directories(target);
    auto status = platform::run_and_wait(
        tar, {"-xzf", "/dev/stdin", "--no-same-owner", "--no-same-permissions", "-C", target.string()},
        file.descriptor());
    double elapsed = seconds_since(start);
    if (!status || !status->succeeded()) throw std::runtime_error("plain tar failed");
    return elapsed;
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
    auto plain_target = work / "plain";
    auto staging = work / ".Tessarine Studio.installing";

    // Warm the page cache and learn the unpacked size once, untimed.
    plain_tar(tar, archive, plain_target);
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

    std::vector<double> plain_times, watched_times, ratios;
    double tar_cpu = 0, watcher_cpu = 0;
    auto watched_run = [&] {
        clear(staging);
        fs::create_directories(staging);
        fs::permissions(staging, fs::perms::owner_all);
        double own_before = cpu_seconds(RUSAGE_SELF);
        double tar_before = cpu_seconds(RUSAGE_CHILDREN);
        auto start = Clock::now();
        auto bundle = payload::unpack_archive(reporter, plan, open_archive_file(archive), staging, hints.stages,
                                              cancel, {tar});
        double elapsed = seconds_since(start);
        if (!bundle) throw std::runtime_error("unpack_archive failed: " + bundle.error().message());
        watcher_cpu += cpu_seconds(RUSAGE_SELF) - own_before;
        tar_cpu += cpu_seconds(RUSAGE_CHILDREN) - tar_before;
        return elapsed;
    };
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first, so neither always follows the other.
        double plain = 0, watched = 0;
        if (round % 2 == 0) {
            plain = plain_tar(tar, archive, plain_target);
            watched = watched_run();
        } else {
            watched = watched_run();
            plain = plain_tar(tar, archive, plain_target);
        }
        plain_times.push_back(plain);
        watched_times.push_back(watched);
        ratios.push_back(watched / plain);
        fmt::print("round {:2}: plain tar {:.3f} s, with watcher {:.3f} s, ratio {:.3f}\n", round + 1, plain,
                   watched, watched / plain);
    }
    clear(plain_target);
    clear(staging);

    fmt::print("unpacked size {}, archive {}, {} watcher reports in all\n", engine::format_size(unpacked),
               engine::format_size(fs::file_size(archive)), channel->records.load());
    fmt::print("median plain tar {:.3f} s, median with watcher {:.3f} s, ratio of medians {:.3f}, "
               "median of round ratios {:.3f} (goal: at most 1.05)\n",
               median(plain_times), median(watched_times), median(watched_times) / median(plain_times),
               median(ratios));
    fmt::print("CPU while unpacking with the watcher: setup program {:.2f} s against tar and gzip {:.2f} s ({:.1f} %)\n",
               watcher_cpu, tar_cpu, 100.0 * watcher_cpu / tar_cpu);
    return 0;
}
