// Kill test: runs the real headless setup program over an installed older copy
// and kills it with SIGKILL at a random moment, many times in a row, checking
// after every kill that the final bundle path holds either the complete older
// copy or the complete new bundle. A last run, not killed, must then succeed
// and leave exactly one bundle and no hidden folders.
//
//   kill_test [--kills N] [--seed S] [--files F] [--file-kib K] [--rate BYTES_PER_S]
//             [--bias P] [--kill-group] [--no-exchange] [--signed] [--verbose]
//
// --kill-group kills tar with the setup program (as a power cut would); by
// default tar, orphaned, finishes on its own as after a force quit.
// --no-exchange preloads a library that makes the atomic exchange of two paths
// fail, so that placement falls back to its two renames.
// --signed runs the program built to require signed release information
// (tessarine-setup-signed) and publishes every manifest signed, listing the
// archive's parts, so that the archive is unpacked while it downloads.
//
// The seed fixes the chosen delays; which state a kill hits still depends on
// the machine's timing, so two runs with one seed are alike, not identical.
// Exit status: 0 no violation, 1 violations, 2 the test could not run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using test_support::ReleaseFixture;
using test_support::ReleaseServer;
using test_support::ScratchFolder;

const std::string BUNDLE = "Tessarine Studio.app";
const std::string MARKER = "Contents/Resources/older-copy.marker";
const std::string WORKING_FOLDER = "Tessarine Studio Setup";

struct Options {
    int kills = 20;
    unsigned seed = 1;
    int files = 240;
    int file_kib = 24;
    long rate = 8'000'000;  // archive bytes per second served; 0: as fast as the server can
    double bias = 0.5;    // share of kills timed from the end of the signature check
    bool kill_group = false;
    bool no_exchange = false;
    bool signed_manifests = false;
    bool verbose = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--kill-group") { options.kill_group = true; continue; }
        if (name == "--verbose") { options.verbose = true; continue; }
        if (name == "--no-exchange") { options.no_exchange = true; continue; }
        if (name == "--signed") { options.signed_manifests = true; continue; }
        if (i + 1 >= argc) return std::nullopt;
        std::string value = argv[++i];
        if (name == "--kills") options.kills = std::stoi(value);
        else if (name == "--seed") options.seed = static_cast<unsigned>(std::stoul(value));
        else if (name == "--files") options.files = std::stoi(value);
        else if (name == "--file-kib") options.file_kib = std::stoi(value);
        else if (name == "--rate") options.rate = std::stol(value);
        else if (name == "--bias") options.bias = std::stod(value);
        else return std::nullopt;
    }
    return options;
}

// Relative path of every entry under a folder, links not followed: regular
// files map to their size, every other kind to a marker that never matches.
using Tree = std::map<std::string, std::uintmax_t>;
constexpr std::uintmax_t NOT_A_FILE = static_cast<std::uintmax_t>(-1);

Tree scan_tree(const fs::path& root) {
    Tree tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        auto status = it->symlink_status();
        if (fs::is_directory(status)) continue;
        auto relative = fs::relative(it->path(), root).string();
        tree[relative] = fs::is_regular_file(status) ? it->file_size() : NOT_A_FILE;
    }
    return tree;
}

struct Release {
    std::string version;
    std::string archive_path;
    Tree files;
    nlohmann::json manifest;
};

// Publishes a release of many incompressible files, so that download, tar and
// the tree moves take a visible time. The older release carries the marker.
Release publish_release(const ReleaseServer& server, const std::string& version, int files, int file_kib,
                        bool with_marker) {
    ScratchFolder work;
    auto bundle = work / BUNDLE;
    std::size_t total = 0;
    for (int i = 0; i < files; ++i) {
        auto folder = i % 3 == 0 ? "Contents/Resources/models" : "Contents/Frameworks/renderer";
        auto size = static_cast<std::size_t>(file_kib) * 1024 + static_cast<std::size_t>(i % 7) * 100;
        test_support::write_file(bundle / fmt::format("{}/part-{:04}.bin", folder, i),
                                 ReleaseFixture::noise(size, static_cast<unsigned>(i + version.size() * 7919)));
        total += size;
    }
    test_support::write_file(bundle / "Contents/Info.plist", "<plist version=\"1.0\"><!-- " + version + " --></plist>\n");
    if (with_marker) test_support::write_file(bundle / MARKER, "older copy " + version + "\n");
    auto archive = work / "archive.tar.gz";
    test_support::run_shell("tar -czf " + test_support::quoted(archive) + " -C " + test_support::quoted(work.path()) +
                            " " + test_support::quoted(BUNDLE));
    const auto signature = test_support::archive_signature(archive, version);
    Release release{version, "/downloads/tessarine-studio-" + version + ".tar.gz", scan_tree(bundle), {}};
    server.put_file(release.archive_path, test_support::read_file(archive));
    release.manifest = {
        {"version", version},
        {"platforms",
         {{"darwin-x86_64",
           {{"signature", signature},
            {"url", server.url(release.archive_path)}}}}},
        {"setup",
         {{"download_bytes", 0},
          {"installed_bytes", total},
          {"stages",
           {{{"key", "renderer"}, {"title", "Unpacking the renderer"}, {"bytes", total * 2 / 3}},
            {{"key", "models"}, {"title", "Installing models"}, {"detail", "vision models"}, {"bytes", total / 3}}}}}}};
    // Signed release information lists the parts, so that the archive is
    // proven and unpacked part by part while it downloads.
    if (test_support::signs_manifests()) {
        release.manifest["platforms"]["darwin-x86_64"]["chunks"] = test_support::part_list(archive, 1 << 20);
    }
    ReleaseFixture::put_manifest(server, release.manifest);
    return release;
}

// One run of the setup program with its own HOME and TMPDIR, in a process
// group of its own so that the tar it starts can be told apart.
struct Environment {
    fs::path home;
    fs::path tmp;
    fs::path applications() const { return home / "Applications"; }
    fs::path final_bundle() const { return applications() / BUNDLE; }
    fs::path working_folder() const { return tmp / WORKING_FOLDER; }
};

struct Record {
    double at_ms;
    json value;
};

struct RunResult {
    bool killed = false;
    int exit_status = -1;
    std::vector<Record> records;
};

// When to kill: never, `delay_ms` after the start, or `delay_ms` after the
// record that ends the signature check (so inside unpacking and placement).
struct KillPlan {
    enum class From { never, start, verified } from = From::never;
    double delay_ms = 0;
};

bool ends_signature_check(const json& record) {
    return record.value("state", "") == "running" && record.value("detail", "").starts_with("Signed by");
}

// Waits for every process left in the run's group (the tar the killed setup
// program started keeps running on its own, as it would after a force quit).
void reap_group(pid_t group) {
    while (true) {
        int status = 0;
        if (waitpid(-group, &status, 0) < 0) {
            if (errno == EINTR) continue;
            break;
        }
    }
}

bool without_exchange = false;

RunResult run_setup(const Environment& environment, const KillPlan& plan, bool kill_group) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("HOME=") && !text.starts_with("TMPDIR=")) variables.emplace_back(text);
    }
    variables.push_back("HOME=" + environment.home.string());
    variables.push_back("TMPDIR=" + environment.tmp.string());
    if (without_exchange) variables.push_back("LD_PRELOAD=" KILL_TEST_NO_EXCHANGE_LIBRARY);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string binary = test_support::program_under_test();
    std::string install = "--install";
    char* argv[] = {binary.data(), install.data(), nullptr};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start the setup program: ") + std::strerror(spawned));
    }

    RunResult result;
    auto start = Clock::now();
    auto elapsed_ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    std::optional<double> kill_at;
    if (plan.from == KillPlan::From::start) kill_at = plan.delay_ms;
    std::string pending;
    bool open = true;
    while (open) {
        int wait_ms = -1;
        if (kill_at) wait_ms = std::max(0, static_cast<int>(*kill_at - elapsed_ms()));
        pollfd reading{fds[0], POLLIN, 0};
        int ready = poll(&reading, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            char chunk[4096];
            auto count = read(fds[0], chunk, sizeof chunk);
            if (count <= 0) {
                open = false;
            } else {
                pending.append(chunk, static_cast<std::size_t>(count));
                for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
                    auto line = pending.substr(0, newline);
                    pending.erase(0, newline + 1);
                    auto value = json::parse(line, nullptr, false);
                    result.records.push_back({elapsed_ms(), value});
                    if (plan.from == KillPlan::From::verified && !kill_at && ends_signature_check(value)) {
                        kill_at = elapsed_ms() + plan.delay_ms;
                    }
                }
            }
        }
        if (open && kill_at && elapsed_ms() >= *kill_at) {
            kill(kill_group ? -pid : pid, SIGKILL);
            result.killed = true;
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A kill that raced with a normal exit did not interrupt anything.
    if (result.killed && WIFEXITED(status)) result.killed = false;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    reap_group(pid);
    return result;
}

// The phase the run was in, as far as its last record tells.
std::string phase_of(const RunResult& run) {
    json steps;
    const json* last = nullptr;
    for (const auto& record : run.records) {
        if (record.value.contains("steps")) steps = record.value["steps"];
        last = &record.value;
    }
    if (last == nullptr) return "before the first record";
    auto state = last->value("state", "");
    if (state != "running") return state;
    auto step = last->value("step", std::uint64_t{0});
    if (!steps.is_array() || step >= steps.size()) return "unknown step";
    auto key = steps[step].value("key", "");
    // The watcher's first stage record comes a while after tar starts, so a
    // run that has passed the signature check is unpacking or placing.
    if (key == "verify" && ends_signature_check(*last)) return "unpack/placement";
    if (key == "renderer" || key == "models") return "unpack/placement";
    if (key == "shortcuts") return "after placement";
    return key;
}

enum class BundleState { absent, older, fresh, partial };

const char* name_of(BundleState state) {
    switch (state) {
        case BundleState::absent: return "absent";
        case BundleState::older: return "older copy";
        case BundleState::fresh: return "new bundle";
        case BundleState::partial: return "partial";
    }
    return "?";
}

BundleState bundle_state(const fs::path& bundle, const Release& older, const Release& fresh) {
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(bundle, ignored))) return BundleState::absent;
    auto tree = scan_tree(bundle);
    if (tree == older.files) return BundleState::older;
    if (tree == fresh.files) return BundleState::fresh;
    return BundleState::partial;
}

std::vector<std::string> hidden_entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

void put_older_copy(const fs::path& pristine, const Environment& environment) {
    fs::remove_all(environment.final_bundle());
    fs::copy(pristine, environment.final_bundle(), fs::copy_options::recursive);
}

double time_of(const RunResult& run, auto predicate) {
    for (const auto& record : run.records) {
        if (predicate(record.value)) return record.at_ms;
    }
    return -1;
}

struct Tally {
    int kills = 0;
    int finished_before_kill = 0;
    int violations = 0;
    std::map<std::string, int> per_phase;
    std::map<std::string, int> per_state;
};

void violation(Tally& tally, const std::string& text) {
    ++tally.violations;
    std::cout << "VIOLATION: " << text << "\n";
}

// A run that is not killed must install the new bundle and tidy up after
// itself and after every interrupted run before it.
void check_clean_install(Tally& tally, const std::string& label, const RunResult& run, const Environment& environment,
                         const Release& older, const Release& fresh) {
    if (run.exit_status != 0 || run.records.empty() || run.records.back().value.value("state", "") != "done") {
        auto last = run.records.empty() ? std::string("no record") : run.records.back().value.dump();
        violation(tally, fmt::format("{}: exit status {}, last record {}", label, run.exit_status, last));
    }
    auto state = bundle_state(environment.final_bundle(), older, fresh);
    if (state != BundleState::fresh) violation(tally, fmt::format("{}: final bundle is {}", label, name_of(state)));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(environment.applications())) {
        entries.push_back(entry.path().filename().string());
    }
    if (entries != std::vector<std::string>{BUNDLE}) {
        violation(tally, fmt::format("{}: Applications holds {}", label, json(entries).dump()));
    }
    std::error_code ignored;
    for (fs::directory_iterator it(environment.working_folder(), ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        auto name = it->path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".tar.gz")) {
            violation(tally, fmt::format("{}: working folder still holds {}", label, name));
        }
    }
}

int run_kill_test(const Options& options) {
    if (fs::exists("/Applications")) {
        std::cerr << "kill_test: /Applications exists on this machine; the setup program would install there. "
                     "Refusing to run.\n";
        return 2;
    }
    // Orphaned tar processes of killed runs come back to this process, which
    // waits for them before it looks at the disk.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    without_exchange = options.no_exchange;
    if (options.signed_manifests) test_support::release_signing() = test_support::ReleaseSigning::manifest_too;
    ScratchFolder scratch;
    ReleaseServer server{ReleaseServer::on_built_in_port()};
    Environment environment{scratch / "home", scratch / "tmp"};
    Environment calibration{scratch / "calibration-home", scratch / "calibration-tmp"};
    for (const auto& folder : {environment.home, environment.tmp, calibration.home, calibration.tmp}) {
        fs::create_directories(folder);
    }
    Tally tally;
    std::cout << "program: " << test_support::program_under_test() << "\n";

    // The older copy is installed by the program itself.
    auto older = publish_release(server, "1.0.0", options.files / 2, options.file_kib, true);
    auto first = run_setup(environment, {}, false);
    if (first.exit_status != 0 || bundle_state(environment.final_bundle(), older, older) != BundleState::older) {
        std::cerr << "kill_test: installing the older copy failed (exit status " << first.exit_status << ")\n";
        return 2;
    }
    auto pristine = scratch / "pristine-older-copy";
    fs::copy(environment.final_bundle(), pristine, fs::copy_options::recursive);

    auto fresh = publish_release(server, "2.0.0", options.files, options.file_kib, false);
    if (options.rate > 0) server.set_rule(fresh.archive_path, {{"rate", options.rate}});

    // A normal run over an older copy gives the range of the delays.
    fs::create_directories(calibration.applications());
    fs::copy(pristine, calibration.final_bundle(), fs::copy_options::recursive);
    auto normal = run_setup(calibration, {}, false);
    check_clean_install(tally, "normal run", normal, calibration, older, fresh);
    if (tally.violations > 0 || normal.records.empty()) return 1;
    double total_ms = normal.records.back().at_ms;
    double verified_ms = time_of(normal, ends_signature_check);
    double placement_window_ms = std::max(20.0, total_ms - verified_ms);
    double download_ms = time_of(normal, [](const json& record) { return record.value("step", 0) == 1; });
    if (options.verbose) {
        for (const auto& record : normal.records) std::cout << fmt::format("  {:6.0f} ms {}\n", record.at_ms, record.value.dump());
    }
    std::cout << fmt::format(
        "normal run: {:.0f} ms in all; first download record at {:.0f} ms, signature checked at {:.0f} ms\n",
        total_ms, download_ms, verified_ms);

    std::mt19937_64 generator(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Runs that end before their moment (a reused archive makes a run short)
    // are checked as clean installs and do not count; N is the number of kills.
    for (int i = 0; tally.kills < options.kills && i < options.kills * 4; ++i) {
        KillPlan plan;
        if (unit(generator) < options.bias) {
            plan = {KillPlan::From::verified, unit(generator) * placement_window_ms * 1.1};
        } else {
            plan = {KillPlan::From::start, unit(generator) * total_ms * 1.1};
            // After one complete download every later run would reuse the
            // archive; dropping it now and then puts kills into downloads too.
            if (unit(generator) < 0.5) fs::remove(environment.working_folder() / fs::path(fresh.archive_path).filename());
        }
        auto run = run_setup(environment, plan, options.kill_group);
        if (!run.killed) {
            ++tally.finished_before_kill;
            check_clean_install(tally, fmt::format("run {} (ended before its kill)", i + 1), run, environment, older,
                                fresh);
            put_older_copy(pristine, environment);
            continue;
        }
        ++tally.kills;
        auto phase = phase_of(run);
        ++tally.per_phase[phase];
        auto state = bundle_state(environment.final_bundle(), older, fresh);
        auto hidden = hidden_entries(environment.applications());
        ++tally.per_state[fmt::format("{}{}", name_of(state), hidden.empty() ? "" : " + " + json(hidden).dump())];
        if (options.verbose) {
            std::cout << fmt::format("run {}: killed {} {:.0f} ms, phase {}, final {}, hidden {}\n", i + 1,
                                     plan.from == KillPlan::From::start ? "from start" : "after verify",
                                     plan.delay_ms, phase, name_of(state), json(hidden).dump());
        }
        if (state == BundleState::absent || state == BundleState::partial) {
            violation(tally, fmt::format("run {} (killed in phase {}, seed {}): final bundle {}, hidden entries {}", i + 1,
                                         phase, options.seed, name_of(state), json(hidden).dump()));
        }
        // Every kill should again find an older copy to protect.
        if (state == BundleState::fresh) put_older_copy(pristine, environment);
    }

    auto last = run_setup(environment, {}, false);
    check_clean_install(tally, "run after the kills", last, environment, older, fresh);

    std::cout << fmt::format("kills: {} (seed {}), runs that ended before their kill: {}\n", tally.kills, options.seed,
                             tally.finished_before_kill);
    for (const auto& [phase, count] : tally.per_phase) std::cout << fmt::format("  phase {}: {}\n", phase, count);
    std::cout << "final bundle path right after the kill:\n";
    for (const auto& [state, count] : tally.per_state) std::cout << fmt::format("  {}: {}\n", state, count);
    std::cout << fmt::format("violations: {}\n", tally.violations);
    return tally.violations == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::cerr << "usage: kill_test [--kills N] [--seed S] [--files F] [--file-kib K] [--rate BYTES_PER_S] "
                     "[--bias P] [--kill-group] [--no-exchange] [--signed] [--verbose]\n";
        return 2;
    }
    try {
        return run_kill_test(*options);
    } catch (const std::exception& error) {
        std::cerr << "kill_test: " << error.what() << "\n";
        return 2;
    }
}
